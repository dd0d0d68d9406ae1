// Storage of the subcommand list, built before main by the tools' registrars.
#include "tools/tool_registry.h"

namespace plavo::tools {

std::vector<ToolCommand>& ToolCommands() {
  static std::vector<ToolCommand> commands;
  return commands;
}

}  // namespace plavo::tools
