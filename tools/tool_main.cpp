// plavo-tool: the developer tool. `plavo-tool GROUP NAME ARGS...` runs one registered
// subcommand; without arguments it lists them.
#include <cstdio>
#include <string_view>
#include <vector>

#include "engine/top/engine_hooks.h"
#include "tools/tool_registry.h"

namespace {

void PrintCommandUsage(const plavo::tools::ToolCommand& command) {
  std::printf("usage: plavo-tool %.*s %.*s %.*s\n", static_cast<int>(command.group.size()),
              command.group.data(), static_cast<int>(command.name.size()), command.name.data(),
              static_cast<int>(command.usage.size()), command.usage.data());
}

// "--help" anywhere after the subcommand asks for its usage; no subcommand ever sees it, so it
// can never be taken for a file or folder name.
bool AsksForHelp(int argc, char** argv) {
  for (int i = 2; i < argc; ++i)
    if (std::string_view(argv[i]) == "--help") return true;
  return false;
}

void PrintUsage() {
  std::fprintf(stderr, "usage: plavo-tool GROUP NAME [ARGS...]\n\nsubcommands:\n");
  for (const auto& command : plavo::tools::ToolCommands()) {
    std::fprintf(stderr, "  %.*s %.*s %.*s\n", static_cast<int>(command.group.size()),
                 command.group.data(), static_cast<int>(command.name.size()), command.name.data(),
                 static_cast<int>(command.usage.size()), command.usage.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Some subcommands run engine code (a game's saves, its common events, a replay).
  RegisterEngineHooks();
  if (argc < 3) {
    PrintUsage();
    return argc < 2 ? 0 : 2;
  }
  const std::string_view group = argv[1];
  const std::string_view name = argv[2];
  // A command without a name takes every argument after its group.
  for (const auto& command : plavo::tools::ToolCommands()) {
    if (command.group == group && command.name.empty()) {
      if (AsksForHelp(argc, argv)) {
        PrintCommandUsage(command);
        return 0;
      }
      const std::vector<std::string_view> args(argv + 2, argv + argc);
      return command.run(args);
    }
  }
  for (const auto& command : plavo::tools::ToolCommands()) {
    if (command.group == group && command.name == name) {
      if (AsksForHelp(argc, argv)) {
        PrintCommandUsage(command);
        return 0;
      }
      const std::vector<std::string_view> args(argv + 3, argv + argc);
      return command.run(args);
    }
  }
  std::fprintf(stderr, "plavo-tool: unknown subcommand '%s %s'\n", argv[1], argv[2]);
  PrintUsage();
  return 2;
}
