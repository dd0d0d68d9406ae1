// Fuzz target: save bytes through the variable store's save-block reader, in the current
// string form and in the old 16-bit one; a damaged block must fail cleanly and never size a
// list beyond what its bytes could fill.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/interpreter/variable_store.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const int16_t version : {int16_t{140}, int16_t{110}}) {
    Game_VariableStore store{Game_VariableStore::Unfilled{}};
    store.variableTables.assign(10, std::vector<int32_t>(4));
    SaveDataStream save;
    save.BeginRead(std::vector<uint8_t>(data, data + size));
    save.formatVersion = version;
    ReadVariableStoreSaveBlock(store, save, false);
  }
  return 0;
}
