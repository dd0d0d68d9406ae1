// Move-route readers and writers, see move_route.h.
#include "engine/core/move_route.h"

#include <algorithm>
#include <cstring>

// Reads code byte, argument count, 32-bit arguments, text length and text, in the order
// WriteMoveCommandSaveData writes them to a save. A false return can leave the command partly
// filled.
bool ReadMoveCommand(MoveCommand& command, DataFileBuffer& data) {
  command.code = data.ReadDataByte();
  const uint8_t count = data.ReadDataByte();
  if (!data.CountFits(count, 4)) return false;
  command.arguments.resize(count);
  for (int32_t& a : command.arguments) a = data.ReadDataInt();
  const uint8_t length = data.ReadDataByte();
  if (!data.CountFits(length, 1)) return false;
  const char* start = reinterpret_cast<const char*>(data.buffer.data() + data.cursor);
  // The stored length may count a final zero: strnlen ends the text at the first zero, while the
  // cursor moves over the whole field. A length of 4 holding "abc" and a zero gives three
  // characters and a step of four.
  command.text.assign(start, strnlen(start, length));
  data.cursor += length;
  return !data.overrun;
}

bool ReadMoveRoute(MoveRoute& route, DataFileBuffer& data) {
  route.animationSpeed = static_cast<int8_t>(data.ReadDataByte());
  route.moveSpeed = static_cast<int8_t>(data.ReadDataByte());
  route.moveFrequency = static_cast<int8_t>(data.ReadDataByte());
  route.moveType = static_cast<int8_t>(data.ReadDataByte());
  route.options = data.ReadDataByte();
  route.routeFlags = data.ReadDataByte();
  const int32_t count = data.ReadDataInt();
  // Each command takes at least three bytes.
  if (count > kMaxMoveCommands || !data.CountFits(count, 3)) return false;
  // Assigning fresh commands drops whatever the route held before, so a reused route keeps no old
  // steps.
  route.commands.assign(static_cast<size_t>(count), MoveCommand{});
  for (MoveCommand& c : route.commands) {
    if (!ReadMoveCommand(c, data)) return false;
  }
  return !data.overrun;
}

// The save form has the same layout as the data-file form, but every read reports its own failure.
bool ReadMoveCommand(MoveCommand& command, SaveDataStream& save) {
  uint8_t count = 0;
  if (!save.ReadSaveByte(command.code) || !save.ReadSaveByte(count)) return false;
  command.arguments.assign(count, 0);
  for (int32_t& a : command.arguments) {
    if (!save.ReadSaveInt(a)) return false;
  }
  uint8_t length = 0;
  if (!save.ReadSaveByte(length)) return false;
  // The text is taken straight from the buffer, past the checks of ReadSaveByte, so its end has to
  // be tested here first.
  if (save.position + length > save.size) {
    save.overflow = true;
    return false;
  }
  const char* start = reinterpret_cast<const char*>(save.buffer.data() + save.position);
  command.text.assign(start, strnlen(start, length));
  save.position += length;
  return true;
}

bool ReadMoveRoute(MoveRoute& route, SaveDataStream& save) {
  // The six settings come in stored order, which is not the member order of MoveRoute: the move
  // type is fourth here and first there.
  uint8_t b[6];
  for (uint8_t& v : b) {
    if (!save.ReadSaveByte(v)) return false;
  }
  route.animationSpeed = static_cast<int8_t>(b[0]);
  route.moveSpeed = static_cast<int8_t>(b[1]);
  route.moveFrequency = static_cast<int8_t>(b[2]);
  route.moveType = static_cast<int8_t>(b[3]);
  route.options = b[4];
  route.routeFlags = b[5];
  // A route that is loaded over may still have the mark set from earlier play, and the save holds
  // nothing to replace it.
  route.valuesRead = false;
  int32_t count = 0;
  if (!save.ReadSaveInt(count)) return false;
  // A count out of range fails without the overflow flag, which is set below only when the block
  // is too short for the count.
  if (count < 0 || count > kMaxMoveCommands) return false;
  // Each command takes at least three bytes of what remains.
  if (static_cast<int64_t>(count) * 3 > save.size - save.position) {
    save.overflow = true;
    return false;
  }
  route.commands.assign(static_cast<size_t>(count), MoveCommand{});
  for (MoveCommand& c : route.commands) {
    if (!ReadMoveCommand(c, save)) return false;
  }
  return true;
}

bool WriteMoveCommandSaveData(const MoveCommand& command, SaveDataStream& save) {
  save.WriteSaveByte(command.code);
  // The count written and the loop share this cap, so 300 arguments are stored as 255 followed by
  // exactly 255 values.
  const size_t count = std::min<size_t>(command.arguments.size(), 255);
  save.WriteSaveByte(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) save.WriteSaveInt(command.arguments[i]);
  // The cap of 254 leaves room for the final zero in the length byte: 254 + 1 = 255. Text after an
  // embedded zero is dropped, as the reader would stop there too.
  const size_t length = std::min<size_t>(strnlen(command.text.c_str(), command.text.size()), 254);
  save.WriteSaveByte(static_cast<uint8_t>(length + 1));
  for (size_t i = 0; i < length; ++i) save.WriteSaveByte(static_cast<uint8_t>(command.text[i]));
  save.WriteSaveByte(0);
  return true;
}

bool WriteMoveRouteSaveData(const MoveRoute& route, SaveDataStream& save) {
  // These six bytes must stay in the order in which ReadMoveRoute takes b[0] to b[5].
  save.WriteSaveByte(static_cast<uint8_t>(route.animationSpeed));
  save.WriteSaveByte(static_cast<uint8_t>(route.moveSpeed));
  save.WriteSaveByte(static_cast<uint8_t>(route.moveFrequency));
  save.WriteSaveByte(static_cast<uint8_t>(route.moveType));
  save.WriteSaveByte(route.options);
  save.WriteSaveByte(route.routeFlags);
  save.WriteSaveInt(static_cast<int32_t>(route.commands.size()));
  for (const MoveCommand& c : route.commands) WriteMoveCommandSaveData(c, save);
  return true;
}
