// The subcommands of plavo-tool. Each tool registers itself from its own source file with
// PLAVO_TOOL_COMMAND, so adding a tool touches no shared list.
#pragma once

#include <string_view>
#include <vector>

namespace plavo::tools {

// Runs one subcommand; args are the words after the group and the name.
using ToolRun = int (*)(const std::vector<std::string_view>& args);

struct ToolCommand {
  std::string_view group;   // "archive", "data", "image"...
  std::string_view name;    // "pack", "dump"...
  std::string_view usage;   // one line: the arguments after group and name
  ToolRun run;
};

// Every registered subcommand, in the order of the source files and lines that register them.
std::vector<ToolCommand>& ToolCommands();

// Adds a command at its place by file and line: the registrars run in the order the objects
// were linked, which changes when files are compiled together, and the listing should not.
void RegisterToolCommand(const ToolCommand& command, std::string_view file, int line);

struct ToolRegistrar {
  ToolRegistrar(const ToolCommand& command, std::string_view file, int line) {
    RegisterToolCommand(command, file, line);
  }
};

}  // namespace plavo::tools

// Each registrar's name takes the compiler's running count, not the line: several tool files
// may be compiled as one unit, and two of them may register on the same line.
#define PLAVO_TOOL_CONCAT_INNER(a, b) a##b
#define PLAVO_TOOL_CONCAT(a, b) PLAVO_TOOL_CONCAT_INNER(a, b)
#define PLAVO_TOOL_COMMAND(group, name, usage, run)                                    \
  static const ::plavo::tools::ToolRegistrar PLAVO_TOOL_CONCAT(plavo_tool_registrar_,  \
                                                               __COUNTER__){           \
      ::plavo::tools::ToolCommand{group, name, usage, run}, __FILE__, __LINE__}
