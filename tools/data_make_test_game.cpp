// `plavo-tool data make-test-game OUTDIR [--scrambled]` and `plavo-tool data make-demo OUTDIR
// [--editor-paths]`: write a small complete game folder, or the demo game's data, with the
// test-game writer.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/test_game_writer.h"
#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

// The option may stand before or after the folder. Every other argument counts as a folder, so
// "out --scramble" counts two and ends in the usage message with 2, where "out --scrambled" counts
// one and goes on.
int RunMakeTestGame(const std::vector<std::string_view>& args) {
  std::string out;
  bool scrambled = false;
  int folders = 0;
  for (const std::string_view arg : args) {
    if (arg == "--scrambled") {
      scrambled = true;
    } else {
      out = arg;
      ++folders;
    }
  }
  if (folders != 1) {
    std::fprintf(stderr, "usage: plavo-tool data make-test-game OUTDIR [--scrambled]\n");
    return 2;
  }
  std::string error;
  // On failure the writer's message goes to stderr and the result is 1, which keeps it apart from
  // the 2 for wrong usage.
  if (!WriteTestGame(MakeSmallTestGame(), out, scrambled, &error)) {
    std::fprintf(stderr, "data make-test-game: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Reads its arguments as RunMakeTestGame does: exactly one must be something other than the
// option.
int RunMakeDemo(const std::vector<std::string_view>& args) {
  std::string out;
  bool editorPaths = false;
  int folders = 0;
  for (const std::string_view arg : args) {
    if (arg == "--editor-paths") {
      editorPaths = true;
    } else {
      out = arg;
      ++folders;
    }
  }
  if (folders != 1) {
    std::fprintf(stderr, "usage: plavo-tool data make-demo OUTDIR [--editor-paths]\n");
    return 2;
  }
  std::string error;
  // The paths are changed in the game description before anything is written, so WriteTestGame
  // needs no option for them. The false passed below means the demo is never scrambled.
  const TestGame demo = editorPaths ? WithEditorPaths(MakeDemoGame()) : MakeDemoGame();
  if (!WriteTestGame(demo, out, false, &error)) {
    std::fprintf(stderr, "data make-demo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

PLAVO_TOOL_COMMAND("data", "make-test-game", "OUTDIR [--scrambled]  (writes a small test game)",
                   RunMakeTestGame);
PLAVO_TOOL_COMMAND("data", "make-demo",
                   "OUTDIR [--editor-paths]  (writes the demo game's data; --editor-paths names its files "
                   "with \"\\\" and in another letter case, as the editor may)",
                   RunMakeDemo);

}  // namespace plavo::tools
