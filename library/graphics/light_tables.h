// The light-combination tables the hardware back ends' lit shaders are chosen by: a number per
// non-increasing sequence of light types (of six, of three, and of three with spot lights
// counted as points), and the types of each number.
#pragma once

#include <cstdint>

namespace ZeRad {

struct LIGHTTABLES {
  int16_t six[4096];
  int8_t sixTypes[84][6];
  int16_t three[64];
  int8_t threeTypes[20][3];
  int16_t reduced[27];
  int8_t reducedTypes[10][3];
};
extern LIGHTTABLES Graphics_LightTables;
// Fills the tables (again).
void Graphics_BuildLightTables();

}  // namespace ZeRad
