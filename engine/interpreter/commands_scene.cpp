// The transfer (130), sound (140), speech (141), picture (150), screen tone and flash (151) and
// screen transition commands (160..162), and the table that registers every command family
// of scene_commands.h.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/core/code_page_conversion.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/runner_access.h"
#include "engine/interpreter/scene_commands.h"
#include "engine/map/game_character.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/interpreter/event_location.h"
#include "engine/services/sound_control.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/core/text_codes.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/screen_flip.h"
#include "engine/core/debug_window.h"

namespace {

// Unpacks the scene commands' packed arguments and hands them to the map, sound, picture and
// screen state. Each method resolves variable references through the runner; a transfer or a
// transition returns false, before it has changed anything, while an earlier one is still in
// progress. A transition takes up to three steps that share g_GameRuntime: 160 picks the rule, 161
// captures the screen and marks it, 162 starts, capturing first if no mark is set. Transfers use
// the same start function. The table at the end ties every command code to its method.
constexpr int32_t kRegisteredPosition = -10001;
// Passed in place of a zoom to keep it as it is. Four-point pictures pass it in all three slots,
// since their corners fix the shape.
constexpr int32_t kUnchangedZoom = -1000000;
// Lies just above the 24 bits of a packed colour, so an erase cannot be mistaken for a colour
// built from variables, whose largest value is 0xC8C8C8.
constexpr int32_t kEraseColourMarker = 0x1000000;
// Flag bit inside argument 13. The colour built from variables replaces the whole value, so the
// flag does not travel on to the picture list.
constexpr int32_t kColourFromVariables = 0x2000000;

// Commands come in shorter and longer forms, so a method compares this count with an index before
// it reads an optional argument: argument 5 exists when the count is above 5.
size_t Count(const Game_CommandRunner& r) { return r.Command().arguments.size(); }

// A colour percentage as a tone or flash component: 100 is none, 0 is -255, 200 is +255.
int32_t ToneComponent(int32_t percent) { return (percent - 100) * 255 / 100; }

void CaptureScreen() {
  ZeRad::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, g_GameRuntime.captureGraph1);
}

// A message or choice window open, or a transition running.
bool TransitionBlocked() { return g_GameRuntime.windowInputState != 0 || g_GameRuntime.transitionActive != 0; }

}  // namespace

// Does not check for a running transition itself: a call during one would restart the counters, so
// callers test transitionActive first.
void StartScreenTransitionFromCapture() {
  Game_Runtime& rt = g_GameRuntime;
  CaptureScreen();
  // Drops the mark and the owner set by CaptureScreenForTransition, so that the next command 162
  // takes a new capture.
  rt.windowFlags[2] = 0;
  rt.screenCaptureRunner = 0;
  rt.transitionActive = 1;
  rt.transitionTimer = rt.transitionCountdown = rt.transitionLength = rt.transitionFrames;
  // The old rule graph is released only when a different one takes over. Releasing it when both
  // are the same would leave ruleGraphInUse naming a freed handle.
  if (rt.ruleGraphInUse != rt.loadedRuleGraph && rt.ruleGraphInUse > 0) ZeRad::ReleaseHandle(rt.ruleGraphInUse);
  rt.ruleGraphInUse = rt.loadedRuleGraph;
  rt.transitionMode = rt.windowFlags[4];
}

// Expects from <= to. The watch list is ordered, so the walk starts at the first watched number
// not below from and a wide range costs no more than the watched pictures in it. With an
// untranslated "D", name "New" and delay 5 are shown as "New(D5)".
void WritePictureWatchLines(int32_t from, int32_t to, const std::string& name, int32_t delay) {
  if (g_PictureWatchList.empty() || !IsDebugWindowOpen()) return;
  std::string operation = name;
  if (delay >= 1) operation += "(" + LocalizeUtf8("D") + std::to_string(delay) + ")";
  for (auto it = g_PictureWatchList.lower_bound(from); it != g_PictureWatchList.end() && it->first <= to; ++it) {
    AppendDebugWatchLine(LocalizeFormat("# PictureWatch=> %d <%s>", it->first, operation.c_str()));
  }
}

std::string ExpandValueCodes(const Game_CommandRunner& runner, const std::string& text) {
  return EscapeCodeExpander(runner.eventId, runner.commonEventId, g_MapState.mapId, true, false, nullptr, nullptr,
                            false, text);
}

// Moves the player by filing a request in g_GameRuntime, or places another character directly.
// Argument 1 names the player as -1, or as kRegisteredPosition when the destination comes from the
// system database.
bool Game_CommandRunner::RunTransferCommand() {
  Game_Runtime& rt = g_GameRuntime;
  const bool hasFlags = Count(*this) > 5;
  const int32_t flags = hasFlags ? Arg(5) : 0;
  const int32_t who = Arg(1);
  bool player = who == -1 || who == kRegisteredPosition;
  bool viaVariable = false;
  Game_Character* character = nullptr;
  if (!player) {
    // A written -2 looks up character -1, whereas a reference that yields -2 means the player. The
    // two cases must stay apart, which is why who is tested again below.
    const int32_t named = who == -2 ? -1 : GetIntForRunner(who);
    if (named <= -1000) return true;
    if (who != -2 && named == -2) {
      player = viaVariable = true;
    } else {
      character = FindCharacterForRunner(named);
      if (character == nullptr) return true;
    }
  }
  if (player) {
    // Leaves before any transfer field is written, so a pending request is not overwritten.
    if (rt.mapTransferPending != 0 || rt.transitionActive != 0) return false;
    rt.mapTransferPending = 1;
    if (who == kRegisteredPosition) {
      const int32_t entry = GetIntForRunner(Arg(2));
      // A database cell may itself hold a reference, so its value is resolved once more. Positions
      // are doubled because the request counts in half units: a cell of 10 becomes 20.
      auto item = [&](int i) { return GetIntForRunner(GetDatabaseInt(g_SystemDatabase, 7, entry, i)); };
      rt.transferMap = item(0);
      rt.transferX = 2 * item(1);
      rt.transferY = 2 * item(2);
    } else {
      rt.transferMap = Arg(4) == -1 || viaVariable ? g_MapState.mapId : GetIntForRunner(Arg(4));
      // Bit 0 of the flags says that the coordinates are already in half units: 7 stays 7 with the
      // bit and becomes 14 without it.
      const int32_t unit = hasFlags ? 2 - (flags & 1) : 2;
      rt.transferX = GetIntForRunner(Arg(2)) * unit;
      rt.transferY = GetIntForRunner(Arg(3)) * unit;
    }
    waitFrames = 1;
  } else {
    // Coordinates are passed on undoubled here, with the half-unit bit beside them.
    character->PlaceCharacterAt(GetIntForRunner(Arg(2)), GetIntForRunner(Arg(3)), hasFlags ? (flags & 1) : 0);
  }
  if (hasFlags) {
    // Bits 4 to 7 choose the transition: 1 starts one now, 2 also asks for a capture at the end.
    // Flags 0x21 therefore mean choice 2 with half-unit coordinates. If a window or another
    // transition blocks it, the move still stands and just the transition is left out.
    const int32_t transition = Bits(flags, 4, 4);
    if (transition == 2) rt.captureAtEnd = 1;
    if ((transition == 1 || transition == 2) && !TransitionBlocked()) {
      StartScreenTransitionFromCapture();
      rt.transitionHoldFlags[0] = 1;
    }
  }
  return true;
}

// Argument 1 packs the operation in bits 0 to 3, the kind in 4 to 7, the number in 8 to 23 and the
// source in 24 to 27. For example 0x510 is operation 0, kind 1, number 5, source 0.
bool Game_CommandRunner::RunSoundCommand() {
  const int32_t a1 = Arg(1);
  const int operation = Bits(a1, 0, 4);
  const int kind = Bits(a1, 4, 4);
  const int source = Bits(a1, 24, 4);
  const size_t count = Count(*this);
  int32_t number = source != 0 ? -1 : Bits(a1, 8, 16);
  const int32_t fade = GetIntForRunner(Arg(2));
  const int32_t start = count >= 5 ? GetIntForRunner(Arg(4)) : 0;
  int32_t duplicate = 0;
  if (source == 1) {
    number = GetIntForRunner(Arg(3));
    // A release whose variable gives -1 ends here instead of passing -1 to the sound control.
    if (operation == 2 && number == -1) return true;
  }
  if (source == 2) {
    const std::string name = ConvertCodesToEscapes(ExpandValueCodes(*this, StringArg(0)));
    auto percent = [&](size_t i) {
      const int32_t v = GetIntForRunner(Arg(i));
      // Zero counts as "not given" and becomes 100, so a file played by name cannot be given 0
      // percent this way.
      return v == 0 ? 100 : v;
    };
    const int32_t extra = kind == 2 ? 0 : GetIntForRunner(Arg(7));
    const int result = g_SoundControl.PlaySoundByFileName(kind, fade, extra, percent(5), percent(6), start, name);
    // A result of -10 ends the command. Any other result becomes the number for the operation
    // below, where -2 ends it as well.
    if (result == -10) return true;
    number = result;
  } else if (kind == 2 && count >= 8) {
    duplicate = GetIntForRunner(Arg(7));
  }
  if (number == -2) return true;
  switch (operation) {
    case 0: g_SoundControl.PlayDatabaseSound(kind, number, fade, start, duplicate); break;
    case 1: g_SoundControl.LoadDatabaseSound(kind, number); break;
    case 2: g_SoundControl.ReleaseDatabaseSound(kind, number); break;
    case 3: g_SoundControl.ReleaseUnusedSounds(false); break;
    default: break;
  }
  return true;
}

// Reports the error with the event's location and returns true, so the event goes on.
bool Game_CommandRunner::RunSpeechCommand() {
  ErrorBox(true,
           LocalizeUtf8("【合成音声】＜エラー＞ Zelk RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
           LocalizeUtf8("この処理は実行されません。"), GetErrorLocationText());
  return true;
}

// Decodes the options, then the picture range, then runs the operation over that range. Argument 1
// of 0x1000001, for example, is a move (operation 1) with the range bit 24 set.
bool Game_CommandRunner::RunPictureCommand() {
  const int32_t a1 = Arg(1);
  const int operation = Bits(a1, 0, 4);
  const int source = Bits(a1, 4, 4);
  const int32_t blend = Bits(a1, 8, 4);
  const int32_t anchor = Bits(a1, 12, 4);
  const bool keepPlace = Bits(a1, 16, 4) == 1;
  const int zoomForm = Bits(a1, 20, 4);
  const bool range = Bits(a1, 24, 1) != 0;
  const bool fourPoint = Bits(a1, 26, 1) != 0;
  const size_t count = Count(*this);
  auto read = [&](size_t i) { return GetIntForRunner(Arg(i)); };

  int32_t colour = kNeutralPackedColour;
  int32_t delay = 0;
  int32_t zoomX = 100, zoomY = 100;
  if (operation == 0 || operation == 1) {
    // Shorter commands keep the neutral colour and a delay of zero.
    if (count >= 14) {
      colour = Arg(13);
      if ((colour & kColourFromVariables) != 0) {
        // The limit keeps each part inside its own byte: 250 is cut to 200, and 100, 100, 100
        // packs to 0x646464.
        auto part = [&](size_t i) { return std::clamp(read(i), 0, 200); };
        colour = part(16) * 65536 + part(17) * 256 + part(18);
      }
    }
    if (count >= 15) delay = read(14);
    // Forms 1 and 2 set one axis and leave the other at 100: form 1 with 50 in argument 10 gives
    // 100 by 50.
    switch (zoomForm) {
      case 0: zoomX = zoomY = read(10); break;
      case 1: zoomY = read(10); break;
      case 2: zoomX = read(10); break;
      case 3:
        zoomX = read(10);
        zoomY = read(19);
        break;
      case 4: zoomX = zoomY = kUnchangedZoom; break;
      default: break;
    }
  } else if (operation == 2) {
    if (count >= 5) delay = read(4);
    colour = kEraseColourMarker;
  }

  int32_t from = read(2), to = from;
  // Zero means that the command carries no range end, so the range bit then has no effect and one
  // picture is handled.
  size_t endArgument = 0;
  switch (operation) {
    case 0: case 1: endArgument = count > 15 ? 15 : 0; break;
    case 2: endArgument = count > 6 ? 6 : 0; break;
    case 3: endArgument = count > 3 ? 3 : 0; break;
    default: break;
  }
  if (range && endArgument != 0) {
    const int32_t end = read(endArgument);
    // The upper end is computed first because the next line overwrites from. A range written as 20
    // to 11 becomes 11 to 20.
    to = std::max(from, end);
    from = std::min(from, end);
  }
  static const char* const kWatchNames[] = {"New", "Move", "Delete", "Delay Reset"};
  if (operation <= 3) WritePictureWatchLines(from, to, LocalizeUtf8(kWatchNames[operation]), operation < 3 ? delay : 0);

  Game_PictureList& list = g_PictureList;
  std::array<int32_t, 8> corners{};
  if (fourPoint) {
    // The first corner shares arguments 8 and 9 with the plain position; the other three follow
    // from argument 20 on.
    corners = {read(8), read(9), read(20), read(21), read(22), read(23), read(24), read(25)};
  }
  switch (operation) {
    case 0: {
      // Bit 27 wins over bit 25. The blend takes four bits, so the added flag cannot collide with
      // it: blend 1 with bit 27 gives 0x201.
      int32_t flags = blend + (Bits(a1, 27, 1) != 0 ? 0x200 : Bits(a1, 25, 1) != 0 ? 0x100 : 0);
      std::string name;
      // Sources 0 and 3 use the command's text as it stands, 2 expands it, and 1 and 4 read a
      // string value. Sources 3 and 4 also set the last argument of the plain show call.
      switch (source) {
        case 0: case 3: name = StringArg(0); break;
        case 1: name = ConvertCodesToEscapesOneLine(GetStringForRunner(Arg(12))); break;
        case 2: name = Expand(StringArg(0)); break;
        case 4: name = ConvertCodesToEscapes(GetStringForRunner(Arg(12))); break;
        default: return true;
      }
      if (source == 2) {
        list.ShowStringPicturesInRange(from, to, name, read(8), read(9), read(6), read(7), flags, read(3), zoomX, zoomY,
                                       read(11), anchor, colour, delay, keepPlace);
      } else if (fourPoint && (source == 0 || source == 1)) {
        list.ShowFourPointPicturesInRange(from, to, name, read(4), read(5), corners, read(6), read(7), flags, read(3),
                                          kUnchangedZoom, kUnchangedZoom, kUnchangedZoom, anchor, colour, delay,
                                          keepPlace);
      } else {
        list.ShowPicturesInRange(from, to, name, read(4), read(5), read(8), read(9), read(6), read(7), flags, read(3),
                                 zoomX, zoomY, read(11), anchor, colour, delay, keepPlace, source == 3 || source == 4);
      }
      break;
    }
    case 1:
      if (fourPoint) {
        list.MoveFourPointPicturesInRange(from, to, corners, read(6), read(7), blend, read(3), kUnchangedZoom,
                                          kUnchangedZoom, kUnchangedZoom, colour, delay, keepPlace);
      } else {
        list.MovePicturesInRange(from, to, read(8), read(9), read(6), read(7), blend, read(3), zoomX, zoomY, read(11),
                                 colour, delay, keepPlace);
      }
      break;
    case 2: list.ErasePicturesInRange(from, to, read(3), delay, colour); break;
    case 3: list.CancelPendingPictureCommands(from, to); break;
    default: break;
  }
  return true;
}

// In the short form the colour sits in argument 1 with red in the lowest byte, the reverse of a
// picture colour. 0x6464C8 gives 200, 100, 100, so the components are +255, 0, 0. Bit 24 chooses a
// flash instead of a lasting tone.
bool Game_CommandRunner::RunScreenToneCommand() {
  const int32_t a1 = Arg(1);
  int32_t r, g, b;
  if (Count(*this) < 4) {
    r = Bits(a1, 0, 8);
    g = Bits(a1, 8, 8);
    b = Bits(a1, 16, 8);
  } else {
    r = GetIntForRunner(Arg(3));
    g = GetIntForRunner(Arg(4));
    b = GetIntForRunner(Arg(5));
  }
  const int32_t frames = GetIntForRunner(Arg(2));
  if (Bits(a1, 24, 1) != 0) {
    StartScreenFlash(ToneComponent(r), ToneComponent(g), ToneComponent(b), frames);
  } else {
    SetScreenTone(ToneComponent(r), ToneComponent(g), ToneComponent(b), frames);
  }
  return true;
}

bool Game_CommandRunner::RunTransitionKindCommand() {
  Game_ScreenState& s = g_ScreenState;
  s.transitionRule = Arg(1);
  // The short form keeps the frames in the low 16 bits of argument 2 and the flag in bit 16:
  // 0x1001E is 30 frames with the flag set.
  s.transitionFrames = Count(*this) >= 4 ? GetIntForRunner(Arg(3)) : Bits(Arg(2), 0, 16);
  s.transitionFlag = static_cast<uint8_t>(Bits(Arg(2), 16, 1));
  LoadTransitionRule(g_GameRuntime, s.transitionRule, s.transitionFrames, s.transitionFlag);
  return true;
}

// Sets the mark and the owner that the transition start clears. It returns false, with nothing
// captured, while a window is open or a transition runs.
bool CaptureScreenForTransition(uint64_t owner) {
  if (TransitionBlocked()) return false;
  g_GameRuntime.windowFlags[2] = 1;
  g_GameRuntime.screenCaptureRunner = owner;
  CaptureScreen();
  return true;
}

bool Game_CommandRunner::PrepareTransitionCommand() { return CaptureScreenForTransition(serial); }

bool Game_CommandRunner::RunTransitionCommand() {
  // The result is ignored on purpose of order: a running transition is caught by the next test,
  // and an open window alone does not hold this command back.
  if (g_GameRuntime.windowFlags[2] == 0) PrepareTransitionCommand();
  if (g_GameRuntime.transitionActive != 0) return false;
  StartScreenTransitionFromCapture();
  // The runners wait for it, as for a transfer's; the map stays drawn under it.
  g_GameRuntime.transitionHoldFlags[1] = 1;
  return true;
}

// ---- the table ----

namespace {

// Turns a method into a plain function, chosen at compile time, so that a table entry needs no
// object of its own.
template <bool (Game_CommandRunner::*Method)()>
bool Call(Game_CommandRunner& r) {
  return (r.*Method)();
}

}  // namespace

std::vector<std::pair<int32_t, CommandEntry>> SceneCommandEntries() {
  using R = Game_CommandRunner;
  using D = CommandDispatch;
  return {
      {130, {Call<&R::RunTransferCommand>, D::Returns}},
      {140, {Call<&R::RunSoundCommand>, D::Inline}},
      {141, {Call<&R::RunSpeechCommand>, D::Inline}},
      {150, {Call<&R::RunPictureCommand>, D::Inline}},
      {151, {Call<&R::RunScreenToneCommand>, D::Returns}},
      {160, {Call<&R::RunTransitionKindCommand>, D::Returns}},
      {161, {Call<&R::PrepareTransitionCommand>, D::Returns}},
      {162, {Call<&R::RunTransitionCommand>, D::Returns}},
      {220, {Call<&R::RunSaveLoadCommand>, D::Returns}},
      {221, {Call<&R::RunReadSaveVariableCommand>, D::Returns}},
      {222, {Call<&R::RunWriteSaveVariableCommand>, D::Returns}},
      {230, {Call<&R::RunStopMovementCommand>, D::Returns}},
      {231, {Call<&R::RunResumeMovementCommand>, D::Returns}},
      {240, {Call<&R::RunTileSettingCommand>, D::Returns}},
      {241, {Call<&R::RunTilesetChangeCommand>, D::Returns}},
      {242, {Call<&R::RunTileRectangleCommand>, D::Returns}},
      {260, {Call<&R::RunDownloadCommand>, D::Returns}},
      {270, {Call<&R::RunPartyCommand>, D::Returns}},
      {280, {Call<&R::RunShakeCommand>, D::Returns}},
      {281, {Call<&R::RunScrollCommand>, D::Returns}},
      {290, {Call<&R::RunEffectCommand>, D::Returns}},
      {1000, {Call<&R::RunFileCommand>, D::Inline}},
      {1001, {Call<&R::RunRestartCommand>, D::Inline}},
      {1002, {Call<&R::RunStopRequestCommand>, D::ThenReturn}},
      {10001, {Call<&R::RunExtendedCommand>, D::Returns}},
  };
}
