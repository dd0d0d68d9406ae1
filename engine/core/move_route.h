// Move routes: a list of move commands with the movement settings of an event page or of the
// move-route command; read from data files and from save blocks, written into save blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"

struct MoveCommand {
  uint8_t code = 0;
  std::vector<int32_t> arguments;  // at most 255
  std::string text;                // at most 254 bytes; never converted between code pages
};

struct MoveRoute {
  int8_t moveType = 0;
  int8_t animationSpeed = 3;
  int8_t moveSpeed = 3;
  int8_t moveFrequency = 3;
  uint8_t options = 3;
  uint8_t routeFlags = 2;
  std::vector<MoveCommand> commands;  // at most 65536
  // Set when the move-route command has read the values of the route (every argument but the
  // target of the two variable steps): they are numbers now, which read again as call IDs would
  // name other values. Neither data files nor saves hold it.
  bool valuesRead = false;
};

constexpr int32_t kMaxMoveCommands = 65536;

// From a data file; false on a short file or more than 65536 commands.
bool ReadMoveRoute(MoveRoute& route, DataFileBuffer& data);
bool ReadMoveCommand(MoveCommand& command, DataFileBuffer& data);
// From a save block; a short block sets the stream's overflow flag.
bool ReadMoveRoute(MoveRoute& route, SaveDataStream& save);
bool ReadMoveCommand(MoveCommand& command, SaveDataStream& save);

// Into a save block (also in the count pass). Arguments beyond 255 and text beyond 254 bytes
// are left out, since one length byte cannot count them.
bool WriteMoveRouteSaveData(const MoveRoute& route, SaveDataStream& save);
bool WriteMoveCommandSaveData(const MoveCommand& command, SaveDataStream& save);
