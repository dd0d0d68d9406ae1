// Stand-ins for services of other subsystems, see stubs_services.h.
#include "engine/core/stubs_services.h"

void TerminateLibraryStandIn() {}
