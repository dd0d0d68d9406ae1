// Path functions of the file layer: full paths against a base directory, and splitting a path
// into directory, name and extension. Separators are '\' and '/'; a drive prefix ("E:") is never
// stepped out of by "..", and on this system a base directory may also be a host path that
// starts with '/', whose root is kept the same way.
#pragma once

#include <cstddef>

namespace ZeRad {

inline constexpr int FILE_PATH_COMPONENT_UNITS = 1535;

// Writes the full form of path (null: the base itself) into out. base null: the file layer's
// current directory. 0; -1 (with out empty) when a component is longer than 1535 units or
// the result does not fit out, so a cut path never names some other file.
int File_Path_MakeFull(const char16_t* path, char16_t* out, size_t outBytes, const char16_t* base);
// The same in the narrow char code, walking characters by that code.
int File_Path_MakeFullNarrow(const char* path, char* out, size_t outBytes, const char* base);

// Splits at the last '/', ':' or '\': the name after it (the whole path when there is none),
// the directory before it (empty when there is none). Outputs may be null; copies are bounded.
int File_Path_SplitFileName(const char16_t* path, char16_t* name, size_t nameBytes,
                            char16_t* directory, size_t directoryBytes);
// Splits the file name part (at most 255 units) at its last '.': the name before it and the
// extension after it (each at most 127 units); no dot gives an empty extension.
int File_Path_SplitExtension(const char16_t* path, char16_t* name, size_t nameBytes,
                             char16_t* extension, size_t extensionBytes);

}  // namespace ZeRad
