// Stand-ins for the graph filters that other graphics code already calls; the graph filter
// module replaces them when it lands.
#pragma once

namespace ZeRad {

// The Gauss blur of a shadow map's depth image (filter width in pixels, strength).
// Stand-in until graph filters land: does nothing and answers 0.
int GraphFilter_ShadowMapGauss(int shadowMap, int width, int strength);

}  // namespace ZeRad
