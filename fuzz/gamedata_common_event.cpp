// Fuzz target: CommonEvent.dat bytes through the common-event reader, and the same bytes as a
// ".common" import; the command lists read are then compiled into fast opcodes (stripped
// first, as every compilation does), which must give the same lists when compiled again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/common_event.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/variable_store.h"
#include "fuzz/engine_start.h"

namespace {

void CompileTwice(std::vector<CommonEvent>& list, const Game_VariableStore& store) {
  for (size_t n = 0; n < list.size(); ++n) {
    std::vector<EventCommand>& commands = list[n].commands;
    StripCompiledCommands(commands);
    CompileCommandList(commands, static_cast<int>(n), store);
    const std::vector<EventCommand> once = commands;
    StripCompiledCommands(commands);
    CompileCommandList(commands, static_cast<int>(n), store);
    for (size_t i = 0; i < once.size(); ++i) {
      if (commands[i].arguments != once[i].arguments || commands[i].precompiledInts != once[i].precompiledInts ||
          commands[i].precompiledCells != once[i].precompiledCells) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Game_VariableStore* store = [] {
    auto* s = new Game_VariableStore(Game_VariableStore::Unfilled{});
    s->variableTables.assign(2, std::vector<int32_t>(100));
    s->commonSelfNumbers.assign(3, std::vector<int32_t>(100));
    return s;
  }();
  std::vector<CommonEvent> list(3);
  ParseCommonEventFile(list, std::span<const uint8_t>(data, size));
  CompileTwice(list, *store);
  std::vector<CommonEvent> imported(2);
  ParseCommonFile(imported, std::span<const uint8_t>(data, size), 1);
  CompileTwice(imported, *store);
  return 0;
}
