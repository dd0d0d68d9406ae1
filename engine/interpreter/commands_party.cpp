// The download (260), party (270), shake (280), scroll (281) and effect (290) commands.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/code_page_conversion.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/scene_commands.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_character.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/screen_mask.h"
#include "engine/interpreter/download_job.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/core/error_box.h"
#include "engine/interpreter/event_location.h"
#include "engine/core/text_codes.h"

namespace {

bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

constexpr int kPartySize = 6;

// Party member k (0 the player, 1..5 the followers), or null.
Game_Character* Member(int k) {
  if (k == 0) return &g_Player;
  const size_t follower = static_cast<size_t>(k - 1);
  return k > 0 && follower < g_Player.followers.size() ? &g_Player.followers[follower] : nullptr;
}

// A missing member gives the same empty name as one without a graphic, so the loops over the party
// need no test of their own. The name is returned as a copy and stays valid while graphics are
// being moved.
std::string MemberGraphic(int k) {
  const Game_Character* c = Member(k);
  return c != nullptr ? c->graphicName : std::string();
}

// A place without a member is passed over silently.
void SetMemberGraphic(int k, const std::string& name) {
  if (Game_Character* c = Member(k)) c->SetCharacterGraphic(name);
}

}  // namespace

// Prepares the address, the optional post data and the target file, then hands them to
// StartDownload. Each way out returns true, so a refused or failed start shows an error box and
// the event runs on.
bool Game_CommandRunner::RunDownloadCommand() {
  // The runner's own map, not the current one: a map event's list runs on after its transfer.
  auto expand = [&](const std::string& text) {
    return EscapeCodeExpander(eventId, commonEventId, mapId, true, false, nullptr, nullptr, false, text);
  };
  const int32_t a1 = Arg(1), a2 = Arg(2);
  // A command with fewer than four arguments carries no options. The bits that keep text as UTF-8
  // (0x2, 0x20, 0x100) count only when the game data is UTF-8 itself.
  const int32_t options = Command().arguments.size() >= 4 ? Arg(3) : 0;
  const bool utf8 = IsGameDataUtf8() != 0;
  std::string url = expand(StringArg(0));
  // These two result values ask for the address to be opened in the browser instead of downloaded.
  // The prefix test is case-sensitive, and anything else gets the error box.
  if (a2 == -4 || a2 == -1) {
    if (BeginsWith(url, "http://") || BeginsWith(url, "https://")) {
      g_OpenUrlInBrowser(url);
    } else {
      ErrorBox(true, LocalizeUtf8("【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。"), url,
               GetErrorLocationText());
    }
    return true;
  }
  const std::string locale = CurrentDataLocaleName();
  // The code page conversion must come before the URL encoding below, since the encoding works on
  // the bytes that are to be sent.
  if (!((options & 0x2) != 0 && utf8)) url = ConvertUtf8ToCodePage(locale, url);
  if ((options & 0x4) != 0) {
    const size_t question = url.find('?');
    // What stands up to and including the first "?" is kept as it is: in "a/b?x y" just "x y" is
    // encoded.
    if (question != std::string::npos) url = url.substr(0, question + 1) + EncodeUrlText(url.substr(question + 1));
  }
  // The option alone is not enough: without a third string there is no post data and the request
  // is made as a plain one.
  const bool post = (options & 0x10) != 0 && Command().strings.size() >= 3;
  std::string postData;
  if (post) {
    postData = ConvertCodesToEscapes(expand(StringArg(2)));
    if (!((options & 0x20) != 0 && utf8)) postData = ConvertUtf8ToCodePage(locale, postData);
    if ((options & 0x40) != 0) postData = EncodeUrlText(postData);
  }
  const bool convertAnswer = !((options & 0x100) != 0 && utf8);
  const std::string target = ConvertCodesToEscapes(expand(StringArg(1)));
  // The target is tested after expansion, because a code or variable can put any path into it. On
  // refusal nothing is started.
  if (!IsSafeGamePath(target, 1)) {
    ErrorBox(true, LocalizeUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), target,
             GetErrorLocationText());
    return true;
  }
  int32_t resultId = a2;
  // An id relative to the running common event is turned into one that carries the event's number,
  // since StartDownload is not given that number separately. In common event 12, 1600005 becomes
  // 15000000 + 1200 + 5 = 15001205.
  if (resultId >= 1600000 && resultId <= 1699999) {
    resultId = static_cast<int32_t>(15000000LL + 100LL * commonEventId + resultId % 100);
  }
  // The serial is passed on only if bit 0x2 asks for waiting; 0 stands for no waiting runner.
  const uint64_t waiting = (a1 & 0x2) != 0 ? serial : 0;
  if (!StartDownload(url, target, (a1 & 0x1) != 0, resultId, waiting, post, postData, convertAnswer)) {
    ErrorBox(true, LocalizeUtf8("前のインターネット接続が未終了です、以下のURLに接続できませんでした"), StringArg(0), "");
  }
  return true;
}

// Bits 0-3 choose the operation: 0 empties a place, 1 inserts a graphic, 2 replaces one, 3 removes
// by name, and 4 leads to the whole-party operations chosen by bits 4-7. Membership is held just
// in the graphics: an empty name is an empty place.
bool Game_CommandRunner::RunPartyCommand() {
  const int32_t a1 = Arg(1);
  const int16_t shadow = g_ScreenState.playerSetting36;
  // Done before any operation, even one that then ends in an error. The resize makes sure that
  // byte 0 exists before it is written.
  for (Game_Character& f : g_Player.followers) {
    f.cachedShadowNumber = -1;
    if (f.optionBytes.empty()) f.optionBytes.resize(1);
    f.optionBytes[0] = static_cast<uint8_t>(shadow & 0xFF);
  }
  const int operation = Bits(a1, 0, 4);
  if (operation <= 3) {
    int32_t m = 0;
    if (operation <= 2) {
      m = GetIntForRunner(Arg(2));
      // Places count from 1 in the command and from 0 in Member. Both limits are tested before any
      // graphic is changed.
      if (m < 1) {
        ErrorBox(true, LocalizeUtf8("キャラ操作エラー：「0」人目以下の値が指定されました"),
                 LocalizeUtf8("この指定は「1」人目以上でなければなりません"), GetErrorLocationText());
        return true;
      }
      if (m > kPartySize) {
        ErrorBox(true, LocalizeUtf8("キャラ操作エラー：「7」人目以上の値が指定されました"),
                 LocalizeUtf8("この指定は「6」人目以下でなければなりません"), GetErrorLocationText());
        return true;
      }
    }
    std::string name;
    if (operation >= 1) {
      // With bit 8 clear the name is the command's own string, otherwise it is read through the id
      // in argument 3.
      if (Bits(a1, 8, 1) == 0) {
        name = StringArg(0);
      } else {
        name = GetStringForRunner(Arg(3));
        // If argument 3 itself gives no string, its number value is taken as the id of the string.
        if (name == "<<ERROR>>") name = GetStringForRunner(GetIntForRunner(Arg(3)));
      }
      // Names are brought to single backslashes before they are stored, so the comparison by name
      // in operation 3 also works for paths.
      name = PlainBackslashes(name);
    }
    const int k = m - 1;
    switch (operation) {
      // This leaves a gap; the places behind it do not move up until the packing operation below
      // is used.
      case 0: SetMemberGraphic(k, ""); break;
      case 1:
        // Runs from the back so that each graphic is copied before its place is overwritten.
        // Inserting N at place 2 of A, B, C gives A, N, B, C; with six members the last one drops
        // out.
        for (int i = kPartySize - 1; i > k; --i) SetMemberGraphic(i, MemberGraphic(i - 1));
        SetMemberGraphic(k, name);
        break;
      case 2: SetMemberGraphic(k, name); break;
      case 3:
        // Every member with this graphic is emptied, the player included, not just the first
        // match.
        for (int i = 0; i < kPartySize; ++i) {
          if (MemberGraphic(i) == name) SetMemberGraphic(i, "");
        }
        break;
      default: break;
    }
    return true;
  }
  if (operation != 4) return true;
  Game_ScreenState& s = g_ScreenState;
  switch (Bits(a1, 4, 4)) {
    case 0: {
      // The graphics are collected before any is set, as setting them during the search would
      // overwrite names not yet read. A, empty, B becomes A, B, empty.
      std::vector<std::string> present;
      for (int i = 0; i < kPartySize; ++i) {
        if (!MemberGraphic(i).empty()) present.push_back(MemberGraphic(i));
      }
      for (int i = 0; i < kPartySize; ++i) {
        SetMemberGraphic(i, static_cast<size_t>(i) < present.size() ? present[static_cast<size_t>(i)] : std::string());
      }
      break;
    }
    case 1:
      for (int i = 0; i < kPartySize; ++i) SetMemberGraphic(i, "");
      break;
    case 2: g_Player.ResetFollowers(); break;
    case 3:
      g_Player.hold = 1;
      g_Player.heldStep = 0;
      break;
    case 4:
      g_Player.hold = 0;
      g_Player.heldStep = 0;
      break;
    case 5: case 6:
      for (int i = 0; i < kPartySize; ++i) {
        // 5 hides the party through its opacity and 6 shows it fully; the graphics stay, so the
        // members keep their places.
        if (Game_Character* c = Member(i)) c->opacity = Bits(a1, 4, 4) == 5 ? 0 : 255;
      }
      break;
    case 7:
      // Case 8 reads this list back by position, so the empty places must be stored as well. Each
      // save replaces the one before.
      s.eventStrings.clear();
      for (int i = 0; i < kPartySize; ++i) s.eventStrings.push_back(MemberGraphic(i));
      break;
    case 8:
      for (int i = 0; i < kPartySize; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Places without a stored name are emptied, so restoring with nothing saved clears the
        // whole party.
        SetMemberGraphic(i, k < s.eventStrings.size() ? s.eventStrings[k] : std::string());
      }
      break;
    case 9: s.followersShown = 1; break;
    case 10: s.followersShown = 0; break;
    default: break;
  }
  return true;
}

bool Game_CommandRunner::RunShakeCommand() {
  const int32_t a1 = Arg(1);
  // Modes 0 and 1 start a shake with the two values from bits 0-7 and the third argument; mode 2
  // stops it; other modes do nothing.
  const int32_t mode = Bits(a1, 8, 4);
  if (mode == 0 || mode == 1) {
    g_MapState.StartMapShake(Bits(a1, 0, 4), Bits(a1, 4, 4), mode, GetIntForRunner(Arg(2)));
  } else if (mode == 2) {
    g_MapState.StopMapShake();
  }
  return true;
}

// Bits 0-3 choose the operation, bits 4-7 the speed, bit 8 whether the runner waits, and bit 9
// whether distances are in pixels instead of tiles. The wait applies to the two operations that
// start a scroll.
bool Game_CommandRunner::RunScrollCommand() {
  const int32_t a1 = Arg(1);
  const int32_t speed = Bits(a1, 4, 4);
  const uint8_t wait = static_cast<uint8_t>(Bits(a1, 8, 1));
  Game_MapState& m = g_MapState;
  switch (Bits(a1, 0, 4)) {
    case 0: {
      // The camera counts quarter pixels. With a tile size of 16, a distance of 3 is 3 * 64 = 192
      // in tiles and 3 * 4 = 12 in pixels.
      const int64_t unit = Bits(a1, 9, 1) != 0 ? 4 : 4LL * TileSize;
      // A distance from a variable that leaves the 32-bit range stops at its end, not wrapped.
      auto distance = [&](size_t i) {
        return static_cast<int32_t>(std::clamp<int64_t>(unit * GetIntForRunner(Arg(i)), INT32_MIN, INT32_MAX));
      };
      m.StartMapScroll(distance(2), distance(3), speed);
      scrollWait = wait;
      break;
    }
    case 1: {
      // At least 1, as the scale is divided by below.
      const int32_t scale = std::max(1, WindowScale);
      const int64_t t = TileSize;
      // The camera position that centres the player, in quarter pixels, with cellX counted in half
      // tiles. For cellX 30, tile size 16, a width of 320 at scale 1 and no camera setting: 2 *
      // (31 * 16 - 320) = 352, which is 88 pixels.
      int64_t tx = 2 * ((g_Player.cellX + 1) * t - ScreenWidth / scale - 2LL * g_ScreenState.cameraSetting131);
      int64_t ty = 2 * ((g_Player.cellY + 1) * t - ScreenHeight / scale - 2LL * g_ScreenState.cameraSetting132);
      // Maps that loop are not limited on that axis. Zero is applied last, so a map narrower than
      // 20 tiles, whose upper limit is negative, ends at 0.
      if (m.loopX == 0) tx = std::max<int64_t>(0, std::min<int64_t>(tx, (m.map.width - 20LL) * t * 4));
      if (m.loopY == 0) ty = std::max<int64_t>(0, std::min<int64_t>(ty, (m.map.height - 15LL) * t * 4));
      // StartMapScroll takes a distance, so the present camera position is subtracted from the
      // target.
      m.StartMapScroll(static_cast<int32_t>(tx - m.cameraX), static_cast<int32_t>(ty - m.cameraY), speed);
      scrollWait = wait;
      break;
    }
    case 2: g_ScreenState.pixelMoveFlag = 1; break;
    case 3: g_ScreenState.pixelMoveFlag = 0; break;
    default: break;
  }
  return true;
}

// Bits 0-3 choose what is affected: 0 pictures, 1 a character, 2 the map or screen. Target 3 goes
// on to the second switch, and other targets do nothing. Bits 4-11 hold the kind, whose meaning
// depends on the target. Argument 2 is passed on last wherever a duration is used.
bool Game_CommandRunner::RunEffectCommand() {
  const int32_t a1 = Arg(1);
  const int target = Bits(a1, 0, 4);
  const int kind = Bits(a1, 4, 8);
  auto read = [&](size_t i) { return GetIntForRunner(Arg(i)); };
  switch (target) {
    case 0: {
      int32_t from = read(3), to = read(4);
      // The ends of the range may be given in either order.
      if (from > to) std::swap(from, to);
      g_PictureList.ApplyPictureEffectToRange(from, to, kind, read(5), read(6), read(7), read(2));
      WritePictureWatchLines(from, to, LocalizeUtf8("Effect"), 0);
      return true;
    }
    case 1: {
      Game_Character* c = FindCharacterForRunner(Arg(3));
      if (c == nullptr) return true;
      // Each channel is held to -100..100 and moved to 0..200 so that it fits into one byte. Three
      // zeros give 100 * 65536 + 100 * 256 + 100 = 6579300, the neutral colour.
      auto channel = [&](size_t i) { return std::clamp(read(i), -100, 100) + 100; };
      const int32_t colour = channel(5) * 65536 + channel(6) * 256 + channel(7);
      const int32_t f = read(2);
      switch (kind) {
        case 0: c->StartCharacterColourFade(colour, f); break;
        case 1: c->StartCharacterShake(read(5), read(6), read(7), f); break;
        case 2: c->SetCharacterFlash(colour, 0, f); break;
        case 3: c->SetCharacterFlash(colour, 1, f); break;
        case 4: c->StartCharacterOpacityChange(read(5), f); break;
        case 5: c->fixedCell = read(5); break;
        case 6: c->height = read(5); break;
        case 7: c->MoveCharacterByPixels(read(5), read(6)); break;
        // This argument is used as written, not read through a variable.
        case 8: c->alwaysAnimate = std::clamp(Arg(5), 0, 1); break;
        case 50: c->SetCharacterGraphic(Expand(StringArg(0))); break;
        case 51: c->SetCharacterOverlayChip(Expand(StringArg(0)), read(5)); break;
        default: break;
      }
      return true;
    }
    case 2:
      if (kind == 0) {
        g_MapState.SetMapZoom(read(5), read(6), std::max(read(7), 1), read(2));
      } else if (kind == 10) {
        g_ScreenState.SetScreenFilterEffect(-1, 0, 0, 0, 0);
      } else if ((kind >= 11 && kind <= 13) || (kind >= 16 && kind <= 18)) {
        // Kinds 11-13 become filters 1-3 and kinds 16-18 become 6-8; 14 and 15 do nothing.
        g_ScreenState.SetScreenFilterEffect(kind - 10, read(5), read(6), read(7), read(2));
      }
      return true;
    case 3:
      break;
    default:
      return true;
  }
  switch (kind) {
    case 0: {
      // Every picture there is, one by one: no walk over the four billion numbers.
      std::vector<int32_t> numbers;
      // The numbers are copied first, so the loop does not walk the picture list while the calls
      // work on it.
      for (const Game_PictureObject& p : g_PictureList.pictures) numbers.push_back(p.number);
      const int32_t v5 = read(5), v6 = read(6), v7 = read(7), f = read(2);
      for (const int32_t n : numbers) g_PictureList.ApplyPictureEffectToRange(n, n, 1002, v5, v6, v7, f);
      g_ScreenMask.ClearScreenMask();
      break;
    }
    case 1: case 2: {
      int32_t from = read(3), to = read(4);
      if (from > to) std::swap(from, to);
      g_PictureList.ApplyPictureEffectToRange(from, to, kind == 1 ? 1001 : 1002, read(5), read(6), read(7), read(2));
      break;
    }
    case 3: case 4: g_ScreenMask.FillScreenMask(kind == 3 ? 0 : 1); break;
    case 5: case 6:
      g_ScreenMask.DrawScreenMaskImage(read(5), read(6), kind == 5 ? 0 : 1, Arg(7), ExpandValueCodes(*this, StringArg(0)));
      break;
    case 7: case 8: {
      int32_t from = read(3), to = read(4);
      if (from > to) std::swap(from, to);
      const uint8_t flag = kind == 7 ? 1 : 0;
      // The numbering is that of FindCharacterForRunner. A range of -3 to 2 covers the first
      // follower, the player, this runner's event and the events 0 to 2.
      auto inRange = [&](int32_t id) { return id >= from && id <= to; };
      for (int32_t id = -7; id <= -3; ++id) {
        const size_t follower = static_cast<size_t>(-3 - id);
        if (inRange(id) && follower < g_Player.followers.size()) g_Player.followers[follower].screenMaskFlag = flag;
      }
      if (inRange(-2)) g_Player.screenMaskFlag = flag;
      // A runner without a map event has nothing that -1 could name.
      if (inRange(-1) && eventId != -1) {
        if (Game_Event* e = g_MapState.FindEvent(eventId)) e->screenMaskFlag = flag;
      }
      // Walks the events there are, not the numbers of the range, so a huge range costs no more
      // than a small one.
      for (Game_Event& e : g_MapState.events) {
        if (inRange(e.id)) e.screenMaskFlag = flag;
      }
      break;
    }
    case 9: g_ScreenState.tileMaskUse = 1; break;
    case 10: g_ScreenState.tileMaskUse = 0; break;
    default: break;
  }
  return true;
}
