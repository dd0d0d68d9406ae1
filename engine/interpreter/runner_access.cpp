// The location text of the running command.
#include "engine/interpreter/runner_access.h"

#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/message_format.h"

std::string GetErrorLocationText() {
  std::string text = LocalizeUtf8("処理地点:【");
  if (g_RunningEventId != -1) text += LocalizeFormat("マップEv %d ", g_RunningEventId);
  if (g_RunningCommonEventId != -1) text += LocalizeFormat("コモンEv %d ", g_RunningCommonEventId);
  text += LocalizeFormat("行 %d 】", g_RunningLine);
  return text;
}
