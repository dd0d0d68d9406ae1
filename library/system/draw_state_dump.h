// The library's whole draw state as text, one line per field ("draw.BlendMode=1"): the front
// end's draw settings and what stands beside them (the background colour, the camera and its
// matrices, the lights and the material, the mask, the user-shader and shadow-map slots, the
// settings of graphs made later), the software renderer's own copies, and each hardware back
// end's state record with its constant buffers (Direct3D 11's cache and standard buffers,
// Direct3D 9's cache and shader-constant layers). Two dumps compared line by line show every
// value a path changed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ZeRad {

// The lines of the whole draw state, in a fixed order.
std::vector<std::string> DumpDrawState();

// For each record the dump lists field by field, its type's name and the names of the fields the
// dump gives it: what a check against the record's declared fields needs to see that none is left
// out.
std::vector<std::pair<std::string, std::vector<std::string>>> DrawStateDumpedRecords();

}  // namespace ZeRad
