// The light-combination tables (see light_tables.h).
#include "library/graphics/light_tables.h"

#include <cstring>

namespace ZeRad {

// Numbers the non-increasing combinations of light types and keeps, for each number, the types it
// stands for. The index reads the types as digits in base 4, or base 3 for the reduced table.
LIGHTTABLES Graphics_LightTables{};

// Sort types in descending order before indexing: entries for unsorted ones stay 0, the number of
// the all-zero combination. For types 3, 1, 0, three[52] is 11 and threeTypes[11] gives them back.
void Graphics_BuildLightTables() {
  LIGHTTABLES& t = Graphics_LightTables;
  t = LIGHTTABLES{};
  int n = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c)
        for (int d = 0; d <= c; ++d)
          for (int e = 0; e <= d; ++e)
            for (int f = 0; f <= e; ++f) {
              t.six[a * 1024 + b * 256 + c * 64 + d * 16 + e * 4 + f] = static_cast<int16_t>(n);
              const int8_t types[6] = {int8_t(a), int8_t(b), int8_t(c), int8_t(d), int8_t(e), int8_t(f)};
              std::memcpy(t.sixTypes[n++], types, 6);
            }
  n = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) {
        t.three[a * 16 + b * 4 + c] = static_cast<int16_t>(n);
        const int8_t types[3] = {int8_t(a), int8_t(b), int8_t(c)};
        std::memcpy(t.threeTypes[n++], types, 3);
      }
  n = 0;
  // Directional lights are digit 2 here and turn back into type 3.
  auto back = [](int u) { return static_cast<int8_t>(u == 2 ? 3 : u); };
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b <= a; ++b)
      for (int c = 0; c <= b; ++c) {
        t.reduced[a * 9 + b * 3 + c] = static_cast<int16_t>(n);
        const int8_t types[3] = {back(a), back(b), back(c)};
        std::memcpy(t.reducedTypes[n++], types, 3);
      }
}

}  // namespace ZeRad
