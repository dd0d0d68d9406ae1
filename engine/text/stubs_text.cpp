// Stand-ins of the text layer; see stubs_text.h.
#include "engine/text/stubs_text.h"

std::string GetPictureSourceTextStandIn(int32_t) { return "<<NotFound>>"; }
