// EventCommand: one command of an event page or a common event (integer arguments with the
// command code first, indent, string arguments, an optional move route, and the two vectors
// the pre-compiler fills), and its reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/move_route.h"

// The code that ends every command list.
constexpr int32_t kEndCommandCode = -1;

// Where a pre-compiled command finds one of its number cells. The cell is named by where it
// lives, not by its address: lists are copied, variable tables are replaced by a loaded game
// and database types grow, so an address taken once would soon point at freed memory.
enum class BoundCellKind : uint8_t {
  None,
  Literal,       // the number `a` itself (read only)
  Variable,      // variable table `a`, index `b`
  CommonSelf,    // common event `a`, number slot `b`
  DatabaseCell,  // database `a` (0 changeable, 1 system, 2 user), type `b`, entry `c`, int slot `d`
  Database,      // database `a` as a whole
};
struct BoundCell {
  BoundCellKind kind = BoundCellKind::None;
  int32_t a = 0, b = 0, c = 0, d = 0;
  friend bool operator==(const BoundCell&, const BoundCell&) = default;
};

struct EventCommand {
  // A new command has exactly one argument, 0.
  EventCommand() : arguments(1, 0) {}
  // A command about to be read: no arguments yet, so reading allocates them once.
  struct Unread {};
  explicit EventCommand(Unread) {}

  std::vector<int32_t> arguments;
  int8_t indent = 0;
  std::vector<std::string> strings;
  std::vector<std::u16string> wideStrings;
  std::vector<MoveRoute> moveRoute;  // 0 or 1 element
  std::vector<int32_t> precompiledInts;
  std::vector<BoundCell> precompiledCells;

  int32_t Code() const { return arguments.empty() ? 0 : arguments[0]; }
};

// Reads one command from a data file; false on a short or malformed file.
bool ReadEventCommand(EventCommand& command, DataFileBuffer& data);

// Reads `count` commands into a fresh list and sets the code of the last to the end code; an
// empty list gets one end command.
bool ReadEventCommandList(std::vector<EventCommand>& commands, int32_t count, DataFileBuffer& data);
