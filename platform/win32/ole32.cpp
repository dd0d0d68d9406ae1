// The class-identifier parser of COM's base library (see ole32.h).
#include "platform/win32/ole32.h"

namespace {

// Gives 0 to 15, or -1 for any other character, the terminating null included; 'B' gives 1 + 10 =
// 11.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at text[*at] onwards; false on anything else.
bool ReadHex(const char16_t* text, int* at, int digits, unsigned long long* value) {
  *value = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigit(text[*at]);
    // Stopping at the first non-digit also stops at the terminating null, so short text is never
    // read past its end.
    if (d < 0) return false;
    *value = *value * 16 + static_cast<unsigned>(d);
    ++*at;
  }
  return true;
}

bool Expect(const char16_t* text, int* at, char16_t c) {
  if (text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

HRESULT CLSIDFromString(const char16_t* text, GUID* classId) {
  if (text == nullptr || classId == nullptr) return CO_E_CLASSSTRING;
  GUID id{};
  int at = 0;
  unsigned long long v = 0;
  // Once ok turns false, the && chains skip all further reads. The assignments in between may then
  // store a stale v, but only in the local id; classId is written on success alone.
  bool ok = Expect(text, &at, u'{') && ReadHex(text, &at, 8, &v);
  id.Data1 = static_cast<DWORD>(v);
  ok = ok && Expect(text, &at, u'-') && ReadHex(text, &at, 4, &v);
  id.Data2 = static_cast<WORD>(v);
  ok = ok && Expect(text, &at, u'-') && ReadHex(text, &at, 4, &v);
  id.Data3 = static_cast<WORD>(v);
  ok = ok && Expect(text, &at, u'-');
  for (int i = 0; ok && i < 8; ++i) {
    // The fourth group holds the first two bytes of Data4 and the last group the other six, so the
    // dash falls before byte 2.
    if (i == 2) ok = Expect(text, &at, u'-');
    ok = ok && ReadHex(text, &at, 2, &v);
    id.Data4[i] = static_cast<BYTE>(v);
  }
  ok = ok && Expect(text, &at, u'}') && text[at] == 0;
  if (!ok) return CO_E_CLASSSTRING;
  *classId = id;
  return S_OK;
}
