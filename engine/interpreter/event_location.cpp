// The event-location text of a chain of runners.
#include "engine/interpreter/event_location.h"

#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"

namespace {

// A runner that has called another stands after its call: its line less 1 names the call.
std::string RunnerLine(const Game_CommandRunner& r) {
  std::string text;
  if (r.eventId != -1) text += "Ev" + FormatIntText(r.eventId) + " ";
  if (r.commonEventId != -1) text += "Common" + FormatIntText(r.commonEventId);
  text += " line" + FormatIntText(r.children.empty() ? r.line : r.line - 1);
  return text;
}

}  // namespace

std::string FormatEventCallChain(const Game_CommandRunner* runner, bool upward) {
  if (runner == nullptr) return std::string();
  std::string text;
  if (upward) {
    text = RunnerLine(*runner);
    // A chain is at most a few hundred calls deep; the bound guards against a broken link.
    int guard = 0;
    for (const Game_CommandRunner* r = runner->Parent(); r != nullptr && guard < 100000; r = r->Parent(), ++guard) {
      text += " <- \r\n" + RunnerLine(*r);
    }
    return text;
  }
  const Game_CommandRunner* root = runner;
  for (int guard = 0; root->Parent() != nullptr && guard < 100000; ++guard) root = root->Parent();
  text = RunnerLine(*root);
  for (const Game_CommandRunner* r = root; !r->children.empty();) {
    r = &r->children.front();
    text += " -> \r\n" + RunnerLine(*r);
  }
  return text;
}
