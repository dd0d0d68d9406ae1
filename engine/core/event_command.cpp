// The event-command reader, see event_command.h.
#include "engine/core/event_command.h"

#include <algorithm>

namespace {

// Commands reserved at once; longer lists grow as they are read, so that a damaged count
// allocates no more than the commands the file really holds.
constexpr int32_t kReserveLimit = 4096;

}  // namespace

bool ReadEventCommand(EventCommand& command, DataFileBuffer& data) {
  const int8_t argumentCount = static_cast<int8_t>(data.ReadDataByte());
  if (!data.CountFits(argumentCount, 4)) return false;
  command.arguments.assign(static_cast<size_t>(argumentCount), 0);
  for (int32_t& a : command.arguments) a = data.ReadDataInt();
  command.indent = static_cast<int8_t>(data.ReadDataByte());
  const int8_t stringCount = static_cast<int8_t>(data.ReadDataByte());
  if (!data.CountFits(stringCount, 4)) return false;
  command.strings.assign(static_cast<size_t>(stringCount), std::string());
  for (std::string& s : command.strings) s = data.ReadDataString();
  const int8_t routeFlag = static_cast<int8_t>(data.ReadDataByte());
  command.moveRoute.clear();
  if (routeFlag >= 1) {
    command.moveRoute.emplace_back();
    if (!ReadMoveRoute(command.moveRoute.back(), data)) return false;
  }
  return !data.overrun;
}

bool ReadEventCommandList(std::vector<EventCommand>& commands, int32_t count, DataFileBuffer& data) {
  commands.clear();
  // A command takes at least four bytes.
  if (!data.CountFits(count, 4)) return false;
  commands.reserve(static_cast<size_t>(std::min<int32_t>(count, kReserveLimit)));
  for (int32_t i = 0; i < count; ++i) {
    commands.emplace_back(EventCommand::Unread{});
    if (!ReadEventCommand(commands.back(), data)) return false;
  }
  if (commands.empty()) commands.emplace_back();
  if (commands.back().arguments.empty()) commands.back().arguments.push_back(0);
  commands.back().arguments[0] = kEndCommandCode;
  return true;
}
