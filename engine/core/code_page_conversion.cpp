// Code-page conversion through iconv (temporary path, see code_page_conversion.h). Bytes the
// source cannot decode and characters the target cannot hold become the default
// replacement character, "?".
#include "engine/core/code_page_conversion.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

const char* IconvNameOf(unsigned codePage) {
  switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1252: return "CP1252";
    case 65001: return "UTF-8";
    default: return "CP1252";  // the default code page of this stand-in
  }
}

// Runs iconv over the whole input, replacing each undecodable byte by `replacement` (already
// in the target encoding) and skipping it.
std::string RunIconv(const char* to, const char* from, std::string_view input,
                     std::string_view replacement, size_t unit) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  out.reserve(input.size() * 2 + 8);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one source unit and put the replacement in its place.
      out.append(replacement);
      const size_t skip = inLeft < unit ? inLeft : unit;
      in += skip;
      inLeft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::u16string CodePageBytesToUtf16(unsigned codePage, std::string_view bytes) {
  const char16_t question = u'?';
  const std::string raw =
      RunIconv("UTF-16LE", IconvNameOf(codePage), bytes,
               std::string_view(reinterpret_cast<const char*>(&question), 2), 1);
  std::u16string out(raw.size() / 2, u'\0');
  std::memcpy(out.data(), raw.data(), out.size() * 2);
  return out;
}

std::string Utf16ToCodePageBytes(unsigned codePage, std::u16string_view text) {
  return RunIconv(IconvNameOf(codePage), "UTF-16LE",
                  std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2),
                  "?", 2);
}
