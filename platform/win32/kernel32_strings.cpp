// The wide and narrow string functions of the kernel32 stand-in, and user32's lower-casing of a
// wide text in place.
#include <type_traits>

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"

namespace {

// Each string operation is written once as a template over the character type, and the exported A
// and W functions below are one-line calls into it. The templates run to a zero terminator, and
// only TextLength accepts null; CharLowerBuffW instead works on a counted buffer, so zeros inside
// it do not stop it.
template <class Char>
int TextLength(const Char* text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Units are compared as unsigned because plain char may be signed: byte 0xE9 would then be -23 and
// sort before 'A' (65) instead of after it.
template <class Char>
int Compare(const Char* a, const Char* b) {
  using Unit = std::make_unsigned_t<Char>;
  for (;; ++a, ++b) {
    const auto x = static_cast<Unit>(*a);
    const auto y = static_cast<Unit>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

template <class Char>
Char* Copy(Char* dst, const Char* src) {
  int i = 0;
  do {
    dst[i] = src[i];
  } while (src[i++] != 0);
  return dst;
}

template <class Char>
Char* CopyN(Char* dst, const Char* src, int count) {
  // With no room even for a terminator, dst stays untouched.
  if (count <= 0) return dst;
  int i = 0;
  // Count 4 with "hello" copies "hel" and leaves index 3 for the terminator.
  for (; i < count - 1 && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

}  // namespace

int lstrlenA(LPCSTR text) { return TextLength(text); }
int lstrlenW(LPCWSTR text) { return TextLength(text); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return Compare(a, b); }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare(a, b); }
LPSTR lstrcpyA(LPSTR dst, LPCSTR src) { return Copy(dst, src); }
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) { return Copy(dst, src); }
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int count) { return CopyN(dst, src, count); }
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int count) { return CopyN(dst, src, count); }

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (text == nullptr) return 0;
  for (DWORD i = 0; i < length; ++i) {
    const char16_t c = text[i];
    // 0xD7 is the multiplication sign amid the accented capitals, so it has no lower case.
    const bool latin = (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    if (latin || (c >= 0xFF21 && c <= 0xFF3A)) text[i] = static_cast<char16_t>(c + 0x20);
  }
  return length;
}
