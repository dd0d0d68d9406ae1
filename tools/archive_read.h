// Opening an archive for the tools that read one (`archive list`, `archive cat`, `data dump`).
#pragma once

#include <optional>
#include <string>

#include "library/files/archive_open.h"

namespace plavo::tools {

// Opens the archive at `path` (UTF-8) into `state`. With a key, with that key alone; without,
// with the built-in key of the kind its header names and, when that does not open it, with the
// library's default key string. The key that opened it goes to `used` when given (none: the
// default key string). False when no key opens it.
bool OpenArchiveToRead(ZeRad::ARCHIVE_STATE* state, const std::string& path, const std::optional<std::string>& key,
                       std::optional<std::string>* used);

}  // namespace plavo::tools
