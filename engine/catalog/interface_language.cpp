// The process-wide interface language; English until start-up has asked the system.
#include "engine/catalog/interface_language.h"

std::atomic<int32_t> InterfaceLanguage{1};
