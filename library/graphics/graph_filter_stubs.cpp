// Stand-ins until graph filters land (see graph_filter_stubs.h).
#include "library/graphics/graph_filter_stubs.h"

namespace ZeRad {

// Stand-in until graph filters land.
int GraphFilter_ShadowMapGauss(int, int, int) { return 0; }

}  // namespace ZeRad
