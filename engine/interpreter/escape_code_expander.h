// The text-code expander: replaces the value codes of a text (variables, string variables,
// self variables, system values, database cells and names, picture names) by their current
// values, turns the format codes into internal code blocks for the text renderer, removes
// carriage returns, and reports malformed codes in the error box. It keeps no state.
#pragma once

#include <string>

// eventId, commonEventId, mapId: the running runner's, for "\self[" and "\cself[".
// valueCodesOnly: only value codes are replaced; format codes, doubled backslashes and
// carriage returns stay. affix: the text is framed by prefix and suffix (when given) first.
// atLine: a leading "@number" line is stored in system value 0 and removed.
std::string EscapeCodeExpander(int eventId, int commonEventId, int mapId, bool valueCodesOnly, bool affix,
                               const std::string* prefix, const std::string* suffix, bool atLine,
                               std::string text);
