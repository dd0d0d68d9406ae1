// Fuzz target: CommonEvent.dat bytes through the common-event reader, and the same bytes as a
// ".common" import.
#include <cstddef>
#include <cstdint>

#include "engine/core/common_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CommonEvent> list(3);
  ParseCommonEventFile(list, std::span<const uint8_t>(data, size));
  std::vector<CommonEvent> imported(2);
  ParseCommonFile(imported, std::span<const uint8_t>(data, size), 1);
  return 0;
}
