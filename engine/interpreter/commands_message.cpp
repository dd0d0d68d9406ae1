// The message, choice, debug-text and branch commands, with the character lookup and the
// block skip that other commands share. Messages and choices are handed to the windows through
// Game_Runtime; the runner waits until the window lets it go.
#include <cstdlib>

#include "engine/core/clipboard_text.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/map_data.h"
#include "engine/core/message_box.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/core/debug_window.h"

namespace {

// The system value of the window opening delay.
constexpr int kWindowOpeningDelayValue = 10;
// The choice window holds ten choices.
constexpr size_t kMaxChoices = 10;
// The system strings put before and after every message.
constexpr int kMessagePrefixString = 26;
constexpr int kMessageSuffixString = 27;

// A text shorter than the prefix compares as unequal, so it needs no length test first.
bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Callers pass UTF-8; the log text is kept in the code page of the game data, so everything added
// goes through this conversion.
void AppendDebugLog(const std::string& utf8) {
  DebugLogText += ConvertUtf8ToCodePage(CurrentDataLocaleName(), utf8);
}

}  // namespace

// Codes in the text are resolved against this runner's own event, common event and map. Choices,
// debug text and the right side of string branches pass through here.
std::string Game_CommandRunner::Expand(const std::string& text) const {
  return EscapeCodeExpander(eventId, commonEventId, mapId, false, false, nullptr, nullptr, false, text);
}

// The window is linked to the runner by its serial, and windowWait is raised in the same step, so
// the text is not handed over without a runner that waits for it.
void Game_CommandRunner::ShowMessageText(const std::string& text) {
  windowWait = 1;
  LinkMessageWindowRunner(g_GameRuntime, 1, serial);
  g_GameRuntime.messageText = text;
}

bool Game_CommandRunner::RunMessageCommand() {
  Game_Runtime& rt = g_GameRuntime;
  // While a message or a choice is still pending the command leaves with false before it has
  // changed anything, so it can be run again unchanged.
  if (!rt.messageText.empty() || !rt.choiceText.empty()) return false;
  // The message prefix and suffix (system strings 26 and 27) frame the text; a leading
  // "@number" line goes to system value 0.
  const std::string prefix = g_VariableStore.GetSystemString(kMessagePrefixString);
  const std::string suffix = g_VariableStore.GetSystemString(kMessageSuffixString);
  const std::string text =
      EscapeCodeExpander(eventId, commonEventId, mapId, false, true, &prefix, &suffix, true, StringArg(0));
  // An empty messageText means that no message is pending, as the test above shows. A single space
  // keeps an empty message pending, while lastMessageText below gets the real, empty text.
  ShowMessageText(text.empty() ? " " : text);
  rt.lastMessageText = text;
  rt.messageOpeningDelay = g_VariableStore.GetSystemValue(kWindowOpeningDelayValue);
  // Both settings must be on, and the clipboard gets the text without its codes.
  if (g_GameIni.clipboardUse >= 1 && g_GameIni.mainTextToClipboard >= 1) {
    PutTextOnClipboard(StripTextCodes(text));
  }
  rt.closeMessageFlag = 0;
  const std::vector<EventCommand>* list = CommandList();
  // A choice command (102) directly after the message is run in this same step, so that text and
  // choices are open together. The size test comes first because the message may be the last
  // command of the list.
  if (list != nullptr && static_cast<size_t>(line) + 1 < list->size() &&
      (*list)[static_cast<size_t>(line) + 1].Code() == 102) {
    ++line;
    rt.messageWithChoices = 1;
    rt.choiceClosed = 0;
    const EventCommand choices = (*list)[static_cast<size_t>(line)];
    // line and currentCommand move together, so both name the choice command while the choices are
    // opened.
    currentCommand = &(*list)[static_cast<size_t>(line)];
    // The flag is set before the call and taken back when every choice was empty, as the message
    // then stands alone.
    if (!OpenChoices(choices)) rt.messageWithChoices = 0;
  }
  return true;
}

bool Game_CommandRunner::RunChoiceCommand() {
  Game_Runtime& rt = g_GameRuntime;
  if (!rt.messageText.empty() || !rt.choiceText.empty()) return false;
  rt.messageWithChoices = 0;
  rt.choiceClosed = 0;
  OpenChoices(EventCommand(Command()));
  return true;
}

// The second argument is packed: bits 0-3 the count, bits 4-7 the cancel choice plus 2, bits 8-11
// the flags. 0x123 gives count 3, cancel choice 0 and flags 1. A missing argument reads as 0.
// Returns false when there was no text to choose from.
bool Game_CommandRunner::OpenChoices(const EventCommand& command) {
  Game_Runtime& rt = g_GameRuntime;
  const int32_t word = command.arguments.size() > 1 ? command.arguments[1] : 0;
  rt.choiceCount = word & 15;
  rt.closeChoiceFlag = 0;
  // All slots are emptied first, or texts of an earlier, longer choice would stay in the slots not
  // filled below.
  for (std::string& text : rt.choiceTexts) text.clear();
  bool allEmpty = true;
  // Choices past the tenth have no slot in the window and are left out.
  const size_t count = std::min(command.strings.size(), kMaxChoices);
  for (size_t i = 0; i < count; ++i) {
    const std::string text = Expand(command.strings[i]);
    if (!text.empty()) allEmpty = false;
    // The text is appended without being cleared here: both callers have already left if
    // choiceText was not empty.
    rt.choiceText += text;
    rt.choiceTexts[i] = text;
    rt.choiceText += "\n";
  }
  windowWait = 1;
  rt.cancelChoice = ((word >> 4) & 15) - 2;
  rt.choiceFlags = (word >> 8) & 15;
  LinkChoiceWindowRunner(rt, command.indent, serial);
  // No strings at all also ends here. The choice is answered at once with the packed cancel value:
  // a stored 3 became cancel choice 1, and adding 2 gives 3 again. choiceText holds a newline per
  // empty choice and must be cleared, or it would count as a pending choice.
  if (allEmpty) {
    rt.closeChoiceFlag = 1;
    rt.closeMessageFlag = 0;
    rt.choiceText.clear();
    ReturnChoiceResult(rt, rt.cancelChoice + 2);
    return false;
  }
  return true;
}

void Game_CommandRunner::RunDebugTextCommand() {
  const std::string& t = StringArg(0);
  const auto expand = [&](const std::string& text) {
    return Expand(text);
  };
  if (StartsWith(t, "MessageBox:")) {
    // There is no return after the box: the whole text, prefix included, also goes to the log when
    // the debug window is open.
    ShowMessageBox(expand(t.substr(11)), "Message", kMessageBoxOk);
  }
  const bool picture = StartsWith(t, "PictureWatch:");
  const bool variable = !picture && StartsWith(t, "ValWatch:");
  if (picture || variable) {
    std::string rest = t.substr(picture ? 13 : 9);
    // A watch text with neither "ON=" nor "OFF=" keeps this false and so acts like "OFF=".
    bool on = false;
    if (StartsWith(rest, "ON=")) {
      rest = rest.substr(3);
      on = true;
    } else if (StartsWith(rest, "OFF=")) {
      rest = rest.substr(4);
    }
    // Expansion comes before the number is read, so the number may come from a code; text without
    // a leading number gives 0.
    int32_t n = std::atoi(expand(rest).c_str());
    std::string message;
    if (picture) {
      if (on) {
        g_PictureWatchList[n] = 1;
      } else {
        g_PictureWatchList.erase(n);
      }
      message = LocalizeFormat(on ? "# 開始 ﾋﾟｸﾁｬ番号監視 %d" : "# 終了 ﾋﾟｸﾁｬ番号監視 %d", n);
    } else {
      if (!RewriteTargetId(n)) return;
      if (on) {
        g_VariableWatchList[n] = 1;
      } else {
        g_VariableWatchList.erase(n);
      }
      message = LocalizeFormat(on ? "# 開始 変数監視=> %d" : "# 停止 変数監視=> %d", n);
    }
    // The watch lists above change whether or not the debug window is open; just the log line
    // depends on it.
    if (IsDebugWindowOpen()) AppendDebugLog(message + "\r\n");
    if (variable) DebugLogChanged = true;
    return;
  }
  if (!IsDebugWindowOpen()) return;
  // Line ends are changed after expansion, so newlines that came out of a code are covered too.
  const std::string text = ReplaceAllText(expand(t), "\n", "\r\n");
  AppendDebugLog(StripTextCodes(text));
  std::string suffix = " -->[";
  // -1 stands for no event or no common event, and that part is left out. Map event 5 without a
  // common event gives "MapEv5/" followed by the line number.
  if (g_RunningEventId != -1) suffix += FormatMessageText("MapEv%d/", g_RunningEventId);
  if (g_RunningCommonEventId != -1) suffix += LocalizeFormat("ｺﾓﾝ%d/", g_RunningCommonEventId);
  suffix += LocalizeFormat("%d行]", g_RunningLine);
  AppendDebugLog(suffix + "\r\n");
  DebugLogChanged = true;
}

void Game_CommandRunner::ClearDebugText() {
  if (!IsDebugWindowOpen()) return;
  DebugLogText.clear();
  DebugLogChanged = true;
}

// A compiled form of the branch is tried first, and the loop runs when that declines. Condition i
// takes arguments 3i-1 (left), 3i (right) and 3i+1 (flags): the first uses 2, 3, 4 and the second
// 5, 6, 7. Flag bit 0x10 takes the right side as a plain number. The first condition that holds
// wins.
void Game_CommandRunner::RunNumberBranchCommand() {
  if (RunCompiledNumberBranch(*this, Command())) return;
  const int conditions = Arg(1) & 15;
  int32_t result = 0;
  for (int i = 1; i <= conditions; ++i) {
    const size_t base = static_cast<size_t>(3 * i);
    const int32_t flags = Arg(base + 1);
    const int32_t left = GetIntForRunner(Arg(base - 1));
    const int32_t right = (flags & 0x10) != 0 ? Arg(base) : GetIntForRunner(Arg(base));
    if (CompareNumbers(flags & 15, left, right)) {
      result = i;
      break;
    }
  }
  // The result is kept by indent, so a nested branch does not overwrite the one around it. 0 means
  // that no condition held.
  branchStates[static_cast<size_t>(Indent()) % branchStates.size()] = result;
}

// The n condition words come first, then the ids of the right texts: with n = 2 the words are
// arguments 2 and 3, the ids 4 and 5. A word holds the left id in its low 24 bits, the kind of
// right side in bits 24-27 and the comparison in bits 28-31.
void Game_CommandRunner::RunStringBranchCommand() {
  const int n = Arg(1) & 15;
  int32_t result = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t word = Arg(static_cast<size_t>(2 + i));
    const std::string left = GetStringForRunner(word & 0xFFFFFF);
    const bool rightIsId = ((word >> 24) & 15) != 0;
    const std::string right =
        Expand(rightIsId ? GetStringForRunner(Arg(static_cast<size_t>(2 + n + i))) : StringArg(static_cast<size_t>(i)));
    bool holds = false;
    switch ((static_cast<uint32_t>(word) >> 28) & 15) {
      case 0: holds = left == right; break;
      case 1: holds = left != right; break;
      // An empty right text is taken as found in every text, as every text is taken to start
      // with it below; the search itself finds no empty pattern.
      case 2: holds = FindInCodedText(left, right, 0) != -1 || right.empty(); break;
      case 3: holds = right.empty() || FindInCodedText(left, right, 0) == 0; break;
      default: break;
    }
    if (holds) {
      result = i + 1;
      break;
    }
  }
  branchStates[static_cast<size_t>(Indent()) % branchStates.size()] = result;
}

// Numbers from -3 down to -7 are the followers 0 to 4, so -5 is follower 2; -2 is the player, -1
// the event this runner belongs to, and 0 upwards a map event. The result may be null, so callers
// must test it.
Game_Character* Game_CommandRunner::FindCharacterForRunner(int32_t number) {
  const int32_t v = GetIntForRunner(number);
  if (v >= -7 && v <= -3) {
    const size_t follower = static_cast<size_t>(-3 - v);
    return follower < g_Player.followers.size() ? &g_Player.followers[follower] : nullptr;
  }
  if (v == -2) return &g_Player;
  if (v == -1) return eventId != -1 ? g_MapState.FindEvent(eventId) : nullptr;
  if (v >= 0) return g_MapState.FindEvent(v);
  return nullptr;
}

bool Game_CommandRunner::SkipToBlockEnd() {
  const std::vector<EventCommand>* list = CommandList();
  if (list == nullptr) return true;
  const int indent = Indent();
  // Never past the list's last command.
  while (static_cast<size_t>(line) + 1 < list->size() &&
         (*list)[static_cast<size_t>(line) + 1].indent != indent) {
    ++line;
  }
  return true;
}
