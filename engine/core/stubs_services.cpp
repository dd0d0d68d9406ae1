// Stand-ins for services of other subsystems, see stubs_services.h.
#include "engine/core/stubs_services.h"

#include <cstdio>

#include "engine/core/path_utils.h"

void ErrorBoxStandIn(std::string_view line1, std::string_view line2, std::string_view line3) {
  for (const std::string_view line : {line1, line2, line3}) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    if (!line.empty()) AppendErrorLog(line);
  }
}

std::string GetErrorLocationTextStandIn() { return std::string(); }

int32_t GetIntByCallIdStandIn(int32_t callId) { return callId < 1000000 ? callId : 0; }

std::string UpgradeOldTextCodesStandIn(const std::string& text) { return text; }

void TerminateLibraryStandIn() {}
