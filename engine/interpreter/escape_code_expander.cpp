// The expander runs at most two passes over the text. Each pass scans the codes and handles
// them from the last to the first, so that a replacement never moves a code still to be
// handled and a code inside another's brackets is replaced before the outer one. A pass that
// inserts a database string or entry name asks for the second pass, which expands the codes
// the inserted text brings.
#include "engine/interpreter/escape_code_expander.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/error_box.h"
#include "engine/text/escape_code_scanner.h"
#include "engine/core/text_codes.h"

namespace {

// Nine digits reach at most 999999999, which fits in 32 bits. The limit counts every byte between
// the "@" and the line feed, a sign or a carriage return included.
constexpr size_t kMaxAtLineDigits = 9;
// The same ID that "\sys[0]" reads through ValueText, so a number stored by TakeAtLine is visible
// to codes in the same text.
constexpr int32_t kAtLineValueId = 9000000;

// A decimal number as atoi reads it (spaces, a sign, digits), saturated to 32 bits.
int32_t ReadNumber(std::string_view text) {
  // Text without digits gives 0, and reading stops at the first byte that is no digit: "12ab"
  // gives 12, and "--5" gives 0 because one sign is taken.
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  int64_t value = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
    // The cap keeps the sum far inside 64 bits however long the digits run, yet lies outside the
    // 32-bit range, so the final clamp still yields the limit: "5000000000" is capped at
    // 4294967296 and returned as 2147483647.
    value = std::min<int64_t>(value * 10 + (text[p] - '0'), int64_t{1} << 32);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Callers add up IDs in 64 bits and clamp here, so a huge index ends at the 32-bit limit instead
// of wrapping round into the ID range of some other value.
int32_t ToCallId(int64_t id) {
  return static_cast<int32_t>(std::clamp<int64_t>(id, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Line 1 of the box for a code without its close.
const char* MissingCloseText(int32_t id) {
  // Ids 11 to 19 share one text that shows "?" in place of the digit; kIdVariable has its own text
  // below.
  if (id >= 11 && id <= 19) return "エラー：\\v?の「]」が見つかりません";
  switch (id) {
    case kIdVariable: return "エラー：\\v[の「]」が見つかりません";
    case kIdString: return "エラー：\\sの「]」が見つかりません";
    case kIdSelf: return "エラー：\\selfの「]」が見つかりません";
    case kIdCommonSelf: return "エラー：\\cselfの「]」が見つかりません";
    case kIdSystem: return "エラー：\\sysの「]」が見つかりません";
    case kIdSystemString: return "エラー：\\sysSの「]」が見つかりません";
    case kIdUserDb: case kIdChangeableDb: case kIdSystemDb: return "エラー：\\?dbの「]」が見つかりません";
    case kIdColor: return "エラー：\\cの「]」が見つかりません";
    case kIdFont: return "エラー：\\fontの「]」が見つかりません";
    case kIdFontSize: return "エラー：\\fの「]」が見つかりません";
    case kIdLineHeight: return "エラー：\\mの「]」が見つかりません";
    case kIdLetterSpacing: return "エラー：\\-の「]」が見つかりません";
    case kIdSpeed: return "エラー：\\spの「]」が見つかりません";
    case kIdLineSpacing: return "エラー：\\spaceの「]」が見つかりません";
    case kIdIcon: case kIdIconSharp: return "エラー：\\iの「]」が見つかりません";
    case kIdMoveX: return "エラー：\\mxの「]」が見つかりません";
    case kIdMoveY: return "エラー：\\myの「]」が見つかりません";
    case kIdPenX: return "エラー：\\axの「]」が見つかりません";
    case kIdPenY: return "エラー：\\ayの「]」が見つかりません";
    case kIdEdgeWidth: return "エラー：\\wE[の「]」が見つかりません";
    case kIdEdgeColor: return "エラー：\\cE[の「]」が見つかりません";
    case kIdShadowColor: return "エラー：\\cS[の「]」が見つかりません";
    case kIdIconSize: return "エラー：\\isize[の「]」が見つかりません";
    case kIdLineStartX: return "エラー：\\bx[の「]」が見つかりません";
    case kIdFontSizeStep: return "エラー：\\f+[の「]」が見つかりません";
    case kIdPicture: return "エラー：\\pic[の「]」が見つかりません";
    default: return nullptr;
  }
}

// The block of a code without a value; empty for codes that take one.
std::string PlainBlock(int32_t id) {
  // Handle takes an empty result as the sign to look for brackets, so a code listed here never has
  // an argument parsed.
  switch (id) {
    case kIdEdgeOn: return MakeCodeBlock(kCodeEdgeOn);
    case kIdEdgeOff: return MakeCodeBlock(kCodeEdgeOff);
    case kIdWait: return MakeCodeBlock(kCodeWait);
    case kIdPause: return MakeCodeBlock(kCodePause);
    case kIdAutoClose: return MakeCodeBlock(kCodeAutoClose);
    case kIdInstantOff: return MakeCodeBlock(kCodeInstantOff);
    case kIdInstantOn: return MakeCodeBlock(kCodeInstantOn);
    case kIdAntialiasOn: return MakeCodeBlock(kCodeAntialiasOn);
    case kIdAntialiasOff: return MakeCodeBlock(kCodeAntialiasOff);
    case kIdShadowOn: return MakeCodeBlock(kCodeShadowOn);
    case kIdShadowOff: return MakeCodeBlock(kCodeShadowOff);
    case kIdAlignLeft: return MakeCodeBlock(kCodeAlignLeft);
    case kIdAlignCentre: return MakeCodeBlock(kCodeAlignCentre);
    case kIdAlignRight: return MakeCodeBlock(kCodeAlignRight);
    case kIdRuby: return MakeCodeBlock(kCodeRuby);
    case kIdImage: return MakeCodeBlock(kCodeImage);
    case kIdImageSharp: return MakeCodeBlock(kCodeImageSharp);
    default: return {};
  }
}

// The state of one expansion: the IDs that self codes need, and the pass limit, which DatabaseText
// can raise while Run is looping.
class Expansion {
 public:
  Expansion(int eventId, int commonEventId, int mapId, bool valueCodesOnly)
      : eventId_(eventId), commonEventId_(commonEventId), mapId_(mapId), valueCodesOnly_(valueCodesOnly) {}

  std::string Run(std::string text) {
    // The limit is read again before each pass, so a raise during the first pass adds a second. It
    // never goes above 2, so a database string that contains its own code cannot loop for ever.
    for (int pass = 0; pass < passLimit_; ++pass) {
      // Positions are valid for one pass only, since the replacements shift the text; each pass
      // therefore scans into fresh lists.
      std::vector<int32_t> ids, positions;
      EscapeCodeScanner(text, ids, positions, valueCodesOnly_);
      for (size_t k = ids.size(); k-- > 0;) Handle(text, ids[k], static_cast<size_t>(positions[k]));
    }
    return text;
  }

 private:
  void ReportMissingClose(int32_t id) {
    ErrorBox(true, LocalizeUtf8(MissingCloseText(id)), GetErrorLocationText(), "");
  }

  // Edits the text from the code's backslash onward and leaves everything before it alone, which
  // keeps the smaller positions still waiting in Run correct.
  void Handle(std::string& text, int32_t id, size_t at) {
    if (id == kIdBackslash) {
      text.replace(at, 2, MakeCodeBlock(kCodeBackslash));
      return;
    }
    if (id == kIdLoneBackslash) {
      // One byte is replaced here, not two, so the character after the lone backslash stays in the
      // text.
      text.replace(at, 1, MakeCodeBlock(kCodeBackslash));
      return;
    }
    if (id == kIdReturn) {
      text.erase(at, 1);
      return;
    }
    // The alignment ids must stay contiguous, because the length test treats them as a range and
    // cuts a fixed three bytes. Other plain codes lose the backslash plus their form.
    if (std::string block = PlainBlock(id); !block.empty()) {
      // Ruby and image codes keep their argument text behind the block for the renderer.
      const size_t length = id >= kIdAlignLeft && id <= kIdAlignRight ? 3 : 1 + EscapeCodeForm(id).size();
      text.replace(at, length, block);
      return;
    }
    const size_t open = at + 1 + EscapeCodeForm(id).size();  // the byte after the "["
    // A nested code stands at a higher position and is already replaced, so its own bracket is
    // gone: "\v[\v[1]]" has become, say, "\v[7]" by the time the outer code is handled.
    const size_t close = text.find(']', at);
    const bool database = id >= kIdUserDb && id <= kIdSystemDb;
    if (close == std::string::npos) {
      ReportMissingClose(id);
      // A database code without its close stays in the text as written; other codes carry on with
      // the rest of the text as their argument.
      if (database) return;
    }
    // For an unclosed "\c[5" the argument is "5", the colour block replaces "\c", and "[5" remains
    // behind it.
    const size_t end = close == std::string::npos ? text.size() : close;
    // This is a view into the text, so the text must not change until the replacement has been
    // worked out.
    const std::string_view argument =
        open <= end ? std::string_view(text).substr(open, end - open) : std::string_view();
    // Without its close the code is taken to end at its second character.
    const size_t length = close == std::string::npos ? 2 : close - at + 1;
    std::string replacement;
    // Database codes get the raw argument because it may hold several numbers parted by colons;
    // the others read a single number.
    if (database) {
      replacement = DatabaseText(id, argument);
    } else if (IsValueCodeId(id)) {
      replacement = ValueText(id, ReadNumber(argument));
    } else if (id == kIdPicture) {
      // A picture's text does not ask for a second pass, so codes inside it are expanded only if a
      // database insertion has asked for one.
      replacement = GetPictureSourceText(ReadNumber(argument));
    } else {
      replacement = FormatBlock(id, ReadNumber(argument));
    }
    text.replace(at, length, replacement);
  }

  std::string ValueText(int32_t id, int32_t n) {
    Game_VariableStore& store = g_VariableStore;
    auto integer = [&](int64_t callId) { return std::to_string(store.GetIntByCallId(ToCallId(callId))); };
    // Each id step moves to the next block of 100000 IDs: id kIdVariable + 2 with n = 5 gives
    // 2200005.
    if (id >= kIdVariable && id <= 19) return integer(2000000 + int64_t{100000} * (id - kIdVariable) + n);
    switch (id) {
      // As with pictures, codes in a string variable's value do not ask for a second pass
      // themselves.
      case kIdString: return store.GetStringByCallId(ToCallId(3000000 + int64_t{n}));
      case kIdSelf:
        // The ID names only event and slot (event 12, slot 3 gives 1000123), so the map goes in
        // through the store's field, which keeps this value afterwards.
        store.currentMapNumber = mapId_;
        return integer(1000000 + int64_t{eventId_} * 10 + n);
      case kIdCommonSelf: {
        const int64_t callId = 15000000 + int64_t{commonEventId_} * 100 + n;
        // Slots 5 to 9 hold strings, and BindIntCell likewise refuses them as number cells. Common
        // event 3 with slot 12 gives 15000312.
        return n >= 5 && n <= 9 ? store.GetStringByCallId(ToCallId(callId)) : integer(callId);
      }
      case kIdSystem: return integer(9000000 + int64_t{n});
      case kIdSystemString: return store.GetStringByCallId(ToCallId(9900000 + int64_t{n}));
      default: return {};
    }
  }

  std::string DatabaseText(int32_t id, std::string_view argument) {
    int32_t numbers[3] = {0, 0, 0};
    int count = 0;
    size_t from = 0;
    // Reads up to three numbers and ignores anything after a third colon. An empty field counts as
    // 0, so "2:" gives two numbers, 2 and 0. The increment before the break is needed because the
    // break skips the loop's own.
    for (; count < 3; ++count) {
      const size_t colon = argument.find(':', from);
      numbers[count] = ReadNumber(argument.substr(from, colon == std::string_view::npos ? argument.npos : colon - from));
      if (colon == std::string_view::npos) {
        ++count;
        break;
      }
      from = colon + 1;
    }
    const int base = id == kIdUserDb ? 1000 : id == kIdChangeableDb ? 1100 : 1300;
    const Database& db = id == kIdUserDb ? g_UserDatabase : id == kIdChangeableDb ? g_ChangeableDatabase : g_SystemDatabase;
    if (count >= 3) {
      // User database "2:5:1" gives ((1000 + 2) * 10000 + 5) * 100 + 1 = 1002000501, the layout
      // that BindIntCell takes apart again.
      const int32_t callId = ToCallId(((base + int64_t{numbers[0]}) * 10000 + numbers[1]) * 100 + numbers[2]);
      std::string value = g_VariableStore.GetStringByCallId(callId);
      // The string read is tried first; this result sends the cell to the integer read, whose
      // digits need no second pass.
      if (value == "<<ERROR>>") return std::to_string(g_VariableStore.GetIntByCallId(callId));
      passLimit_ = 2;
      return value;
    }
    // Two numbers name an entry and one names a type; only the entry name asks for the second
    // pass.
    if (count == 2) {
      passLimit_ = 2;
      return GetDatabaseEntryName(db, numbers[0], numbers[1], 0);
    }
    return GetDatabaseTypeName(db, numbers[0]);
  }

  // Values out of range are pulled to the nearest limit, and an error box never stops the block
  // from being made.
  std::string FormatBlock(int32_t id, int32_t v) {
    // Shifts signed values so that none is negative: -5000 becomes 0, 12 becomes 5012 and 5000
    // becomes 10000.
    auto offset5000 = [](int32_t value) { return std::clamp(value, -5000, 5000) + 5000; };
    switch (id) {
      case kIdColor:
        // Only values that are too large are reported; negative ones become 0 silently.
        if (v > 9999) {
          ErrorBox(true, LocalizeUtf8("エラー：\\cの[]内は9999以下までしか受け付けません"),
                   LocalizeFormat("指定色 > %d", v), GetErrorLocationText());
        }
        return MakeDigits3Block(kCodeColor, std::clamp(v, 0, 9999), true);
      case kIdFont:
        if (v < 0 || v > 3) ErrorBox(true, LocalizeUtf8("エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
        // The slot is kept as read (the renderer takes 0..3 of it), within what its one byte
        // can carry without becoming a terminating zero or a block start.
        return MakeByteBlock(kCodeFontSlot, std::clamp(v, 2 - kDigitBias, 255 - kDigitBias) + kDigitBias, true);
      case kIdFontSize: return MakeDigits2Block(kCodeFontSize, std::clamp(v, 2, 999), true);
      // The inner max keeps the upper limit from falling below the lower one, for which std::clamp
      // is undefined.
      case kIdLineHeight: return MakeDigits2Block(kCodeLineHeight, std::clamp(v, 1, std::max(1, ScreenWidth)), true);
      case kIdLetterSpacing:
        // The box appears in test play only, but the clamp below applies in every mode. It stores
        // -100 as 20 and 100 as 220, so the byte is never zero.
        if ((v < -100 || v > 100) && TestPlayFlag == 1) {
          ErrorBox(true, LocalizeUtf8("エラー：\\-の数値が-100～100の範囲を超えています"), std::to_string(v),
                   GetErrorLocationText());
        }
        return MakeByteBlock(kCodeLetterSpacing, std::clamp(v, -100, 100) + 120, false);
      // Positive speeds stop at 60000, so none can be confused with the 65535 that stands for zero
      // and below.
      case kIdSpeed: return MakeDigits3Block(kCodeSpeed, v <= 0 ? 65535 : std::min(v, 60000), true);
      case kIdLineSpacing: return MakeDigits2Block(kCodeLineSpacing, std::clamp(v, -1000, 1000) + 1000, false);
      case kIdIcon: return MakeDigits3Block(kCodeIcon, std::clamp(v, 0, 9999), false);
      case kIdIconSharp: return MakeDigits3Block(kCodeIconSharp, std::clamp(v, 0, 9999), false);
      case kIdMoveX: return MakeDigits2Block(kCodeMoveX, offset5000(v), true);
      case kIdMoveY: return MakeDigits2Block(kCodeMoveY, offset5000(v), true);
      case kIdPenX: return MakeDigits2Block(kCodePenX, offset5000(v), true);
      case kIdPenY: return MakeDigits2Block(kCodePenY, offset5000(v), true);
      case kIdLineStartX: return MakeDigits2Block(kCodeLineStartX, offset5000(v), true);
      case kIdFontSizeStep: return MakeDigits2Block(kCodeFontSizeStep, offset5000(v), true);
      // The shift by one leaves 0 for -1 and anything lower, while colour 0 is stored as 1.
      case kIdEdgeColor: return MakeDigits3Block(kCodeEdgeColor, std::clamp(v, -1, 9999) + 1, false);
      case kIdShadowColor: return MakeDigits3Block(kCodeShadowColor, std::clamp(v, -1, 9999) + 1, false);
      case kIdEdgeWidth: return MakeDigits2Block(kCodeEdgeWidth, std::clamp(v, 1, 5), true);
      case kIdIconSize: return MakeDigits3Block(kCodeIconSize, std::clamp(v, 0, 999), false);
      // An id without a block yields nothing, and Handle then simply removes the code.
      default: return {};
    }
  }

  int eventId_, commonEventId_, mapId_;
  bool valueCodesOnly_;
  // DatabaseText raises this to 2 and nothing lowers it again, so an object serves one text.
  int passLimit_ = 1;
};

// The leading "@number" line; false when the whole text is to become empty.
bool TakeAtLine(std::string& text) {
  if (text.empty() || text[0] != '@') return true;
  const size_t lf = text.find('\n');
  // Without a line feed the whole text counts as the "@" line: the expander returns an empty text
  // and the system value keeps its old number.
  if (lf == std::string::npos) return false;
  int32_t number = 0;
  // For "@12\nHello" the line feed is at 3, so two bytes are read, 12 is stored and "Hello"
  // remains. A line that is too long is reported and stores 0.
  if (lf - 1 > kMaxAtLineDigits) {
    ErrorBox(true, LocalizeUtf8("＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
  } else {
    number = ReadNumber(std::string_view(text).substr(1, lf - 1));
  }
  g_VariableStore.SetIntByCallId(kAtLineValueId, number);
  text.erase(0, lf + 1);
  return true;
}

}  // namespace

std::string EscapeCodeExpander(int eventId, int commonEventId, int mapId, bool valueCodesOnly, bool affix,
                               const std::string* prefix, const std::string* suffix, bool atLine,
                               std::string text) {
  // This must come before the framing, or a prefix would hide the text's own "@" line or be taken
  // for one itself.
  if (atLine && !TakeAtLine(text)) return {};
  if (affix) {
    if (prefix != nullptr) text.insert(0, *prefix);
    if (suffix != nullptr) text += *suffix;
  }
  // Prefix and suffix are already in place, so their codes are expanded along with the text.
  return Expansion(eventId, commonEventId, mapId, valueCodesOnly).Run(std::move(text));
}
