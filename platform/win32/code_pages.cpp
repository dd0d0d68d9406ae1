// MultiByteToWideChar, WideCharToMultiByte and the system code pages of the kernel32 stand-in,
// over glibc iconv. Each thread keeps its own open conversion descriptors (iconv descriptors
// are not shared between threads), since the library's table builders probe one character at a
// time, tens of thousands of times.
//
// Without the error flags, a byte sequence that is not valid in the code page becomes U+FFFD,
// and a character without a counterpart in the code page becomes the default character ("?"
// unless the caller gives one; U+FFFD for UTF-8, which takes no default character).
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/win32/kernel32.h"

namespace {

std::atomic<UINT> g_ansiCodePage{932};
std::atomic<UINT> g_oemCodePage{932};

const char* IconvName(UINT codePage) {
  switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1252: return "CP1252";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

UINT ResolveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return g_ansiCodePage.load();
  if (codePage == CP_OEMCP) return g_oemCodePage.load();
  return codePage;
}

// Open descriptors of the calling thread, closed when it ends.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& entry : descriptors_) iconv_close(entry.second);
  }
  // A descriptor from codePage to UTF-16LE (toWide) or back, reset to its initial state;
  // (iconv_t)-1 when the code page is not supported.
  iconv_t Get(UINT codePage, bool toWide) {
    const auto key = std::make_pair(codePage, toWide);
    auto found = descriptors_.find(key);
    if (found == descriptors_.end()) {
      const char* name = IconvName(codePage);
      if (name == nullptr) return reinterpret_cast<iconv_t>(-1);
      const iconv_t descriptor = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
      if (descriptor == reinterpret_cast<iconv_t>(-1)) return descriptor;
      found = descriptors_.emplace(key, descriptor).first;
    }
    iconv(found->second, nullptr, nullptr, nullptr, nullptr);
    return found->second;
  }

 private:
  std::map<std::pair<UINT, bool>, iconv_t> descriptors_;
};

thread_local IconvCache t_iconv;

// Runs the descriptor over the whole input. onInvalid(position) is told about each sequence
// iconv cannot convert and returns how many input bytes to skip, or 0 to give up.
template <class OnInvalid>
bool ConvertAll(iconv_t descriptor, const char* input, size_t inputBytes, std::string& output, OnInvalid onInvalid) {
  char* in = const_cast<char*>(input);
  size_t left = inputBytes;
  char chunk[1024];
  while (left > 0) {
    char* out = chunk;
    size_t room = sizeof(chunk);
    const size_t result = iconv(descriptor, &in, &left, &out, &room);
    output.append(chunk, static_cast<size_t>(out - chunk));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    const size_t skip = onInvalid(static_cast<size_t>(in - input));
    if (skip == 0) return false;
    const size_t step = skip < left ? skip : left;
    in += step;
    left -= step;
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

}  // namespace

UINT GetACP() { return g_ansiCodePage.load(); }

UINT GetOEMCP() { return g_oemCodePage.load(); }

void Win32_SetSystemCodePages(UINT ansiCodePage, UINT oemCodePage) {
  g_ansiCodePage = ansiCodePage;
  g_oemCodePage = oemCodePage;
}

BOOL IsValidCodePage(UINT codePage) { return IconvName(codePage) != nullptr; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR out, int outUnits) {
  if (source == nullptr || sourceBytes == 0 || sourceBytes < -1 || outUnits < 0 || (out == nullptr && outUnits != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const iconv_t descriptor = t_iconv.Get(ResolveCodePage(codePage), true);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t inputBytes = sourceBytes < 0 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
  std::string wide;
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const bool converted = ConvertAll(descriptor, source, inputBytes, wide, [&](size_t) -> size_t {
    if (strict) return 0;
    wide.append("\xFD\xFF", 2);
    return 1;
  });
  if (!converted) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  const size_t units = wide.size() / 2;
  if (outUnits == 0) return static_cast<int>(units);
  if (units > static_cast<size_t>(outUnits)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, wide.data(), units * 2);
  return static_cast<int>(units);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits, LPSTR out, int outBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  const UINT resolved = ResolveCodePage(codePage);
  const bool utf8 = resolved == CP_UTF8;
  if (source == nullptr || sourceUnits == 0 || sourceUnits < -1 || outBytes < 0 || (out == nullptr && outBytes != 0) ||
      (utf8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const iconv_t descriptor = t_iconv.Get(resolved, false);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t units = 0;
  if (sourceUnits < 0) {
    while (source[units] != 0) ++units;
    ++units;
  } else {
    units = static_cast<size_t>(sourceUnits);
  }
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  const bool strict = utf8 && (flags & WC_ERR_INVALID_CHARS) != 0;
  const std::string replacement = utf8 ? std::string("\xEF\xBF\xBD") : std::string(defaultChar ? defaultChar : "?");
  std::string narrow;
  const char* bytes = reinterpret_cast<const char*>(source);
  const bool converted = ConvertAll(descriptor, bytes, units * 2, narrow, [&](size_t position) -> size_t {
    if (strict) return 0;
    narrow += replacement;
    if (usedDefaultChar) *usedDefaultChar = TRUE;
    // A whole surrogate pair without a counterpart counts as one character.
    const size_t unit = position / 2;
    const bool pair = unit + 1 < units && source[unit] >= 0xD800 && source[unit] <= 0xDBFF &&
                      source[unit + 1] >= 0xDC00 && source[unit + 1] <= 0xDFFF;
    return pair ? 4 : 2;
  });
  if (!converted) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (outBytes == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(outBytes)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}
