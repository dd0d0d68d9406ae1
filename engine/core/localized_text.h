// The message lookup for the engine's UTF-8 texts: the Japanese source text in, the message in
// the current interface language out.
#pragma once

#include <string>
#include <string_view>

std::string LocalizeUtf8(std::string_view japanese);
