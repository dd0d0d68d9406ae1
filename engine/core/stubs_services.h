// Stand-ins for engine services that other subsystems provide and that are not built yet: the
// error box, the running command's location text, call-ID reads, the old text-code upgrade and
// the library shut-down. Each is replaced by the real service when it lands; until then the
// error box writes to standard error and the error log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Stand-in until the error box lands: writes its three lines to standard error (and to
// the error log, as the error box does).
void ErrorBoxStandIn(std::string_view line1, std::string_view line2, std::string_view line3);

// Stand-in until the command runner lands: the text naming the running event command.
std::string GetErrorLocationTextStandIn();

// Stand-in until the variable store lands: the value of a call ID. Numbers below 1000000 are
// literal values; every variable reads 0.
int32_t GetIntByCallIdStandIn(int32_t callId);

// Stand-in until the text-code scanner lands: upgrades the text codes of saves older than
// format 125; returns the text unchanged.
std::string UpgradeOldTextCodesStandIn(const std::string& text);

// Stand-in until the library core lands: shuts the game library down before an exit.
void TerminateLibraryStandIn();
