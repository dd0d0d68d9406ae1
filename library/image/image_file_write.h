// Writing an encoded image file: the writers build the whole file in memory and hand it over
// here in one piece, so a failure never leaves a truncated file in place of the old one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "library/image/base_image.h"
#include "library/image/image_memory.h"

namespace ZeRad {

// Frees the pixels of a writer's decoded copy of a block-compressed image when the writer is
// done; nothing when the copy still shares the caller's pixels.
class DecodedCopy {
 public:
  DecodedCopy(const BASEIMAGE& copy, const BASEIMAGE& source) : copy_(copy), source_(source) {}
  ~DecodedCopy() {
    if (copy_.Pixels != source_.Pixels) ImageMem_Free(copy_.Pixels);
  }
  DecodedCopy(const DecodedCopy&) = delete;
  DecodedCopy& operator=(const DecodedCopy&) = delete;

 private:
  const BASEIMAGE& copy_;
  const BASEIMAGE& source_;
};

// Writes the bytes to a temporary file beside the path and renames it over the path. 0, or -1
// (the old file, if any, is then untouched).
int ImageFile_WriteAll(const char16_t* path, std::span<const uint8_t> bytes);

// The wide path to write to: the wide path when given, else the narrow path (in the library's
// narrow character code) converted into out (1,024 bytes). Null when a narrow path does not fit
// whole: a cut path would name another file.
const char16_t* ImageFile_ChoosePath(const char16_t* widePath, const char* narrowPath,
                                     char16_t (&out)[512]);

// The UTF-8 form of a wide path with '\' turned into '/'.
std::string ImageFile_PathToUtf8(const char16_t* path);

}  // namespace ZeRad
