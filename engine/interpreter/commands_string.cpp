// The string operation command (code 122): a source text (the command's own, a string value,
// one named indirectly, or the player's keyboard input) put through one text operator and
// stored into the target, as text or, for a number target, as its leading number.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/string_files.h"
#include "engine/interpreter/value_math.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/text/font_table.h"
#include "library/core/base_functions.h"
#include "library/font/font.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"

namespace {

// Runs one string command: it picks a source text, applies an operator to it together with a
// prefix, and stores the prefix plus the expanded source in the target. The prefix is the target's
// old text for operators that build on it and empty for the others. Cutting operators also write
// the uncut rest back to the value the source came from. Keyboard input opens the input field and
// empties or keeps the target through the same path.
constexpr uint32_t kStringIndirectTarget = 0x10;
constexpr uint32_t kCancelAllowed = 0x1000;
constexpr uint32_t kStartWithTarget = 0x2000;
// Bits 8 to 11 and bit 18. Without bit 18, kCutLastChar (0x40100) would read as kAppend (0x100).
constexpr uint32_t kOperatorMask = 0x40F00;
constexpr int32_t kUtf8CodePage = 65001;
// One code block: the marker byte, then a byte of 2, which FirstCharBytes measures as 2 + 1 = 3
// bytes in all.
const std::string kBackslashCode("\x01\x02\x01", 3);

enum : uint32_t {
  kSet = 0x000, kAppend = 0x100, kFirstLine = 0x200, kCutFirstLine = 0x300, kCutFirstChar = 0x400,
  kQuery = 0x500, kWriteFile = 0x600, kListFolder = 0x700, kRemove = 0x800, kReplace = 0x900,
  kBefore = 0xA00, kAfter = 0xB00, kReadBase64 = 0xE00, kAppendToo = 0xF00, kStripCodes = 0x40000,
  kCutLastChar = 0x40100,
};

// An operator left out here starts from an empty prefix, so its result replaces the target instead
// of building on it.
bool UsesTargetText(uint32_t op) {
  return op == kAppend || op == kWriteFile || op == kRemove || op == kReplace || op == kBefore || op == kAfter ||
         op == kAppendToo;
}

// Byte length of the character at the start of the text: a code block counts as one; -1 when
// it cannot be measured.
int FirstCharBytes(const std::string& s, size_t at) {
  if (at >= s.size()) return 0;
  if (s[at] == '\x01') {
    if (at + 1 >= s.size()) return 1;
    // The length byte is read as signed, so damaged text can give zero or a negative length; both
    // callers have to handle that.
    return static_cast<int8_t>(s[at + 1]) + 1;
  }
  return ZeRad::GetCharBytesInCode(kUtf8CodePage, s.c_str() + at);
}

// The face of the input field: the game's own font of the last user slot when it named one,
// else the font that slot uses now.
std::string InputFieldFontName() {
  constexpr size_t kFieldSlot = 4;
  const Game_ScreenState& s = g_ScreenState;
  // Both lists may be shorter than the slot number, so each size is tested before its entry is
  // read.
  if (kFieldSlot < s.userFontNames.size() && !s.userFontNames[kFieldSlot].empty() &&
      kFieldSlot < s.fontSlotStates.size() && s.fontSlotStates[kFieldSlot] != 0) {
    return s.userFontNames[kFieldSlot];
  }
  return !s.defaultFontName.empty() ? s.defaultFontName : g_FontTable.defaultFontName;
}

void RemoveCarriageReturns(std::string& s) { s.erase(std::remove(s.begin(), s.end(), '\r'), s.end()); }

}  // namespace

// Bits 0 to 3 of the option choose the source and bit 4 makes the target indirect. Option 0x211
// stores the first line of a string value in the target that argument 1 points to.
bool Game_CommandRunner::RunStringOperationCommand() {
  const uint32_t option = static_cast<uint32_t>(Arg(2));
  const uint32_t kind = option & 0xF;
  const uint32_t op = option & kOperatorMask;
  const int32_t target = (option & kStringIndirectTarget) != 0 ? GetIntForRunner(Arg(1)) : Arg(1);

  // There is one shared input state, so a second input command leaves here before it changes
  // anything.
  if (kind == 3 && g_GameRuntime.textInputOpen != 0) return false;

  std::string prefix = UsesTargetText(op) ? GetStringForRunner(target) : std::string();
  std::string source;
  // Where the rest of a cut source goes back to: kinds 1 and 2 only.
  int32_t sourceId = 0;
  bool hasSourceValue = false;
  switch (kind) {
    case 0: source = Expand(StringArg(0)); break;
    case 1:
      sourceId = Arg(3);
      hasSourceValue = true;
      source = GetStringForRunner(sourceId);
      break;
    case 2:
      // The resolved number is kept in sourceId, so a cut writes its rest back to the value that
      // was read, not to the reference.
      sourceId = IsIntCallId(Arg(3)) ? GetIntForRunner(Arg(3)) : Arg(3);
      hasSourceValue = true;
      source = GetStringForRunner(sourceId);
      break;
    case 3: {
      g_GameRuntime.textInputOpen = 1;
      g_ScreenState.runnerSetting39 = 1;
      ZeRad::SetDefaultFontSize(g_VariableStore.GetSystemValue(8) * std::max(1, WindowScale));
      ZeRad::SetDefaultFontThickness(g_VariableStore.GetSystemValue(125));
      ZeRad::SetDefaultFontName(InputFieldFontName().c_str(), -1);
      // A settings block too short to hold byte 14 selects the plain font type.
      const bool antialiased = g_GameSettings.settingBytes.size() > 14 && g_GameSettings.Byte(14) == 0;
      ZeRad::SetDefaultFontType(antialiased ? 2 : 0);
      ZeRad::SetIMEEnable(1);
      int64_t maximum = GetIntForRunner(Arg(3));
      // Outside the UTF-8 setting, or for data below version 230, the limit grows by half: 10
      // becomes 15. The 64-bit type keeps the multiplication by 3 from overflowing, and the clamp
      // then holds the result within 4 to 5000.
      if (CurrentDataVersion() < 230 || g_GameSettings.utf8Flag != 1) maximum = maximum * 3 / 2;
      maximum = std::clamp<int64_t>(maximum, 4, 5000);
      textInputHandle = ZeRad::MakeKeyInputHandle(static_cast<int>(maximum), (option & kCancelAllowed) != 0 ? 1 : 0,
                                                  0, 0, 0, 0);
      ZeRad::SetActiveKeyInputHandle(textInputHandle);
      textInputCancelRefused = (option & kCancelAllowed) == 0 ? 1 : 0;
      textInputTarget = target;
      textInputPreviousText = prefix;
      if ((option & kStartWithTarget) != 0) {
        // Backslashes stored as code blocks are turned back into plain ones before the player
        // edits the text.
        ZeRad::SetKeyInputText(ReplaceAllText(GetStringForRunner(target), kBackslashCode, "\\").c_str(),
                               textInputHandle);
      }
      // The target is emptied at once through the command's own operator, which now works on
      // an empty prefix and source.
      prefix.clear();
      break;
    }
    default: break;
  }

  // Does nothing for the command's own text or keyboard input, which have no value to return the
  // rest to.
  const auto writeBack = [&](const std::string& rest) {
    if (hasSourceValue) SetStringForRunner(sourceId, rest);
  };
  switch (op) {
    case kFirstLine:
    case kCutFirstLine: {
      RemoveCarriageReturns(source);
      const int at = FindInCodedText(source, "\n", 0);
      // Must come before the resize, which discards the rest. "ab\ncd" leaves "cd" in the source
      // value and gives "ab"; with no line break the source value is emptied.
      if (op == kCutFirstLine) writeBack(at < 0 ? std::string() : source.substr(static_cast<size_t>(at) + 1));
      if (at >= 0) source.resize(static_cast<size_t>(at));
      break;
    }
    case kCutFirstChar: {
      // The limit matters when the text ends inside a character or code block: the measured length
      // could otherwise pass the end.
      int n = std::min<int>(FirstCharBytes(source, 0), static_cast<int>(source.size()));
      if (n < 0) {
        ErrorBox(true,
                 LocalizeUtf8("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                 source, GetErrorLocationText());
        // The whole text is taken as its first character; nothing is left to write back.
        n = static_cast<int>(source.size());
      }
      // A zero length on text that is not empty would cut nothing, so one byte is taken.
      if (n == 0 && !source.empty()) n = 1;
      writeBack(source.substr(static_cast<size_t>(n)));
      source.resize(static_cast<size_t>(n));
      break;
    }
    case kCutLastChar: {
      size_t last = 0;
      // Character widths can be measured only forwards, so the walk starts at the front and
      // remembers the last start: "abc" writes back "ab" and keeps "c". Stepping at least one byte
      // guarantees that the loop ends.
      for (size_t i = 0; i < source.size();) {
        last = i;
        const int n = FirstCharBytes(source, i);
        i += static_cast<size_t>(std::max(n, 1));
      }
      writeBack(source.substr(0, last));
      source.erase(0, last);
      break;
    }
    case kStripCodes:
      prefix.clear();
      source = StripTextCodes(source);
      break;
    case kRemove:
      if (!source.empty()) {
        // Searching from the start again also removes matches formed by a removal: taking "ab" out
        // of "aabb" leaves nothing. An empty search text is excluded above because it could never
        // run out of matches.
        for (int at = FindInCodedText(prefix, source, 0); at >= 0; at = FindInCodedText(prefix, source, 0)) {
          prefix.erase(static_cast<size_t>(at), source.size());
        }
      }
      source.clear();
      break;
    case kReplace: {
      const std::string replacement = Expand(StringArg(1));
      if (!source.empty()) {
        for (int at = FindInCodedText(prefix, source, 0); at >= 0;
             at = FindInCodedText(prefix, source, at + static_cast<int>(replacement.size()))) {
          prefix.replace(static_cast<size_t>(at), source.size(), replacement);
        }
      }
      source.clear();
      break;
    }
    case kBefore:
    case kAfter: {
      RemoveCarriageReturns(source);
      // An empty search text counts as not found. With "key=val" and "=", kBefore keeps "key" and
      // kAfter keeps "val".
      const int at = source.empty() ? -1 : FindInCodedText(prefix, source, 0);
      if (at < 0) {
        prefix = "<<NotFound>>";
      } else if (op == kBefore) {
        prefix.resize(static_cast<size_t>(at));
      } else {
        prefix.erase(0, static_cast<size_t>(at) + source.size());
      }
      source.clear();
      break;
    }
    case kQuery:
      // As with the folder list and the Base64 read below, false ends the command before the
      // target is stored.
      if (!RunStringQueryOrRead(*this, source)) return true;
      break;
    case kWriteFile:
      // The target's text is handed over as input, and the return skips the store, so this method
      // leaves the target as it was.
      WriteStringFile(*this, source, prefix);
      return true;
    case kListFolder:
      if (!ListStringFolder(source)) return true;
      break;
    case kReadBase64:
      if (!ReadStringFileBase64(source)) return true;
      break;
    default: break;
  }

  // Expansion applies to the source alone; text already held in the target is not expanded a
  // second time here.
  prefix += Expand(source);
  if (IsIntCallId(target)) {
    SetIntForRunner(target, ReadLeadingNumber(prefix));
  } else {
    SetStringForRunner(target, prefix);
  }
  return true;
}
