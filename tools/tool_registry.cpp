// Storage of the subcommand list, built before main by the tools' registrars.
#include "tools/tool_registry.h"

#include <algorithm>
#include <tuple>

namespace plavo::tools {

namespace {

struct RegistrationPlace {
  std::string_view file;
  int line;
};

bool PlacedBefore(const RegistrationPlace& a, const RegistrationPlace& b) {
  return std::tie(a.file, a.line) < std::tie(b.file, b.line);
}

// The place of each entry of ToolCommands(), index for index.
std::vector<RegistrationPlace>& RegistrationPlaces() {
  static std::vector<RegistrationPlace> places;
  return places;
}

}  // namespace

std::vector<ToolCommand>& ToolCommands() {
  static std::vector<ToolCommand> commands;
  return commands;
}

void RegisterToolCommand(const ToolCommand& command, std::string_view file, int line) {
  std::vector<RegistrationPlace>& places = RegistrationPlaces();
  const RegistrationPlace place{file, line};
  const auto at = std::upper_bound(places.begin(), places.end(), place, PlacedBefore);
  const auto index = at - places.begin();
  places.insert(at, place);
  ToolCommands().insert(ToolCommands().begin() + index, command);
}

}  // namespace plavo::tools
