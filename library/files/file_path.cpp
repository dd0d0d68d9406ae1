// Full paths and path splitting, written once over the unit type of the text.
#include "library/files/file_path.h"

#include <string>

#include "library/core/char_code.h"
#include "library/files/stream_funcs.h"

namespace ZeRad {

namespace {

template <typename Char>
bool IsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <typename Char>
bool IsAsciiAlnum(Char c) {
  return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z')) ||
         (c >= Char('0') && c <= Char('9'));
}

// Units of the character at text[i] (one for wide text except surrogate pairs; by the narrow
// char code for narrow text, so trail bytes are never taken as separators).
size_t CharUnits(const std::u16string& text, size_t i) {
  return (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
}
size_t CharUnits(const std::string& text, size_t i) {
  const int bytes = CharCode_GetCharBytes(text.c_str() + i, GetNarrowCharCode());
  if (bytes <= 1) return 1;
  return i + bytes <= text.size() ? static_cast<size_t>(bytes) : text.size() - i;
}

// Where the last character of text starts (text.size() when it is empty). Narrow text is walked
// from its start: a trail byte may equal '\\', so the bytes before the end do not tell.
template <typename Str>
size_t LastCharStart(const Str& text) {
  size_t last = text.size();
  for (size_t i = 0; i < text.size(); i += CharUnits(text, i)) last = i;
  return last;
}

template <typename Str>
bool EndsWithSeparator(const Str& text) {
  return !text.empty() && IsSeparator(text[LastCharStart(text)]);
}

template <typename Str>
size_t Length(const typename Str::value_type* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Where ".." may not step below: the drive ("E:"), a host root ("/") or a server prefix.
template <typename Str>
size_t RootLength(const Str& output) {
  using Char = typename Str::value_type;
  const size_t colon = output.find(Char(':'));
  if (colon != Str::npos) {
    bool run = true;
    for (size_t i = 0; i < colon; ++i) run = run && (IsAsciiAlnum(output[i]) || output[i] >= 0x80);
    if (run) return colon + 1;
  }
  if (output.size() >= 2 && IsSeparator(output[0]) && IsSeparator(output[1])) return 2;
  if (!output.empty() && IsSeparator(output[0])) return 1;
  return 0;
}

template <typename Str>
int MakeFull(const Str& path, bool hasPath, const Str& base, Str* result) {
  using Char = typename Str::value_type;
  if (!hasPath) {
    *result = base;
    return 0;
  }
  Str output;
  size_t rest = 0;
  size_t run = 0;
  while (run < path.size() && (IsAsciiAlnum(path[run]) || (sizeof(Char) == 2 && path[run] >= 0xD800 && path[run] <= 0xDFFF))) {
    ++run;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && path[1] == path[0]) {
    // A network path stays one, whatever the base: the file stand-in opens it under the host
    // root (Win32File_ResolvePath).
    output = Str(2, Char('\\'));
    rest = 2;
  } else if (run > 0 && run < path.size() && path[run] == Char(':')) {
    output = path.substr(0, run + 1);
    rest = run + 1;
    if (rest < path.size() && IsSeparator(path[rest])) ++rest;
  } else if (!path.empty() && IsSeparator(path[0])) {
    // Rooted: the base's drive, or the host root for a base that is a host path ("/home/..."),
    // whose first two units are no drive and would make a path that names nothing.
    if (base.size() >= 2 && base[1] == Char(':')) output = base.substr(0, 2);
    else if (!base.empty() && IsSeparator(base[0])) output = Str(1, base[0]);
    rest = 1;
  } else {
    output = base;
    if (output.size() > 1 && EndsWithSeparator(output)) output.pop_back();
  }
  const size_t floor = RootLength(output);

  size_t i = rest;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) end += CharUnits(path, end);
    if (end > path.size()) end = path.size();
    const Str component = path.substr(i, end - i);
    i = end + 1;
    if (component.empty()) continue;
    if (component.size() > FILE_PATH_COMPONENT_UNITS) return -1;
    if (component == Str(1, Char('.'))) continue;
    if (component == Str(2, Char('.'))) {
      // Drop the last component and the separator before it, never below the root.
      size_t cut = floor;
      for (size_t at = 0; at < output.size(); at += CharUnits(output, at)) {
        if (at >= floor && IsSeparator(output[at])) cut = at;
      }
      output.resize(cut);
      continue;
    }
    if (!output.empty() && !EndsWithSeparator(output)) output.push_back(Char('\\'));
    output += component;
  }
  *result = output;
  return 0;
}

template <typename Char>
int WriteOut(const std::basic_string<Char>& text, Char* out, size_t outBytes) {
  const size_t units = outBytes / sizeof(Char);
  if (units == 0) return -1;
  if (text.size() + 1 > units) {
    out[0] = 0;
    return -1;
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return 0;
}

// Bounded copy of units [from, to) of text; cut to fit.
void CopyCut(const char16_t* text, size_t from, size_t to, char16_t* out, size_t outBytes,
             size_t maxUnits = SIZE_MAX) {
  if (out == nullptr || outBytes < 2) return;
  size_t units = to - from;
  if (units > maxUnits) units = maxUnits;
  if (units > outBytes / 2 - 1) units = outBytes / 2 - 1;
  for (size_t k = 0; k < units; ++k) out[k] = text[from + k];
  out[units] = 0;
}

}  // namespace

int File_Path_MakeFull(const char16_t* path, char16_t* out, size_t outBytes, const char16_t* base) {
  std::u16string baseText;
  if (base) {
    baseText = std::u16string(base, Length<std::u16string>(base));
  } else {
    char16_t current[FILE_PATH_BUFFER_BYTES / 2] = {};
    File_Stream_GetCurrentDir(current, sizeof current);
    current[FILE_PATH_BUFFER_BYTES / 2 - 1] = 0;
    baseText = current;
  }
  std::u16string result;
  const std::u16string pathText = path ? std::u16string(path, Length<std::u16string>(path)) : u"";
  if (MakeFull(pathText, path != nullptr, baseText, &result) != 0) {
    if (outBytes >= 2) out[0] = 0;
    return -1;
  }
  return WriteOut(result, out, outBytes);
}

int File_Path_MakeFullNarrow(const char* path, char* out, size_t outBytes, const char* base) {
  std::string baseText;
  if (base) {
    baseText = base;
  } else {
    char16_t current[FILE_PATH_BUFFER_BYTES / 2] = {};
    File_Stream_GetCurrentDir(current, sizeof current);
    current[FILE_PATH_BUFFER_BYTES / 2 - 1] = 0;
    char narrow[FILE_PATH_BUFFER_BYTES];
    CharCode_ConvertString(current, -1, GetWideCharCode(), narrow, sizeof narrow, GetNarrowCharCode());
    baseText = narrow;
  }
  std::string result;
  if (MakeFull(std::string(path ? path : ""), path != nullptr, baseText, &result) != 0) {
    if (outBytes >= 1) out[0] = 0;
    return -1;
  }
  return WriteOut(result, out, outBytes);
}

int File_Path_SplitFileName(const char16_t* path, char16_t* name, size_t nameBytes,
                            char16_t* directory, size_t directoryBytes) {
  const size_t length = Length<std::u16string>(path);
  size_t split = SIZE_MAX;
  for (size_t i = 0; i < length; ++i) {
    const char16_t c = path[i];
    if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the low half of a pair is never a separator
    if (c == u'/' || c == u':' || c == u'\\') split = i;
  }
  if (split == SIZE_MAX) {
    CopyCut(path, 0, length, name, nameBytes);
    CopyCut(path, 0, 0, directory, directoryBytes);
  } else {
    CopyCut(path, split + 1, length, name, nameBytes);
    CopyCut(path, 0, split, directory, directoryBytes);
  }
  return 0;
}

int File_Path_SplitExtension(const char16_t* path, char16_t* name, size_t nameBytes,
                             char16_t* extension, size_t extensionBytes) {
  char16_t fileName[256];
  File_Path_SplitFileName(path, fileName, sizeof fileName, nullptr, 0);
  const size_t length = Length<std::u16string>(fileName);
  size_t dot = SIZE_MAX;
  for (size_t i = 0; i < length; ++i) {
    if (fileName[i] == u'.') dot = i;
  }
  if (dot == SIZE_MAX) {
    CopyCut(fileName, 0, length, name, nameBytes, 127);
    CopyCut(fileName, 0, 0, extension, extensionBytes);
  } else {
    CopyCut(fileName, 0, dot, name, nameBytes, 127);
    CopyCut(fileName, dot + 1, length, extension, extensionBytes, 127);
  }
  return 0;
}

}  // namespace ZeRad
