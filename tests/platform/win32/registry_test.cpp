// The fixed registry: the platform's ASIO driver as the ASIO output walks to it (its key, its
// class identifier parsed by CLSIDFromString, the file its class names), the sizes and errors
// of the enumeration and value reads, and the class-identifier parser's refusals.
#include <gtest/gtest.h>

#include <string>

#include "platform/audio/asio.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/file_api.h"
#include "platform/win32/ole32.h"
#include "platform/win32/user32.h"

namespace {

// Reads a text value, or the default value when the name is null or empty. Any failed read comes
// back as "?", which callers can compare against; a text over 299 characters would count as one,
// since the buffer holds 300 with the terminator.
std::u16string ReadValue(HKEY key, const char16_t* name) {
  char16_t text[300] = {};
  DWORD bytes = sizeof text;
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes) != 0) return u"?";
  EXPECT_EQ(type, REG_SZ);
  // The reported size is in bytes and includes the terminator: a text of 3 characters gives (3 +
  // 1) * 2 = 8.
  EXPECT_EQ(bytes, (std::u16string(text).size() + 1) * 2);
  return text;
}

TEST(Registry, ListsThePlatformsAsioDriverWhereTheOutputLooksForIt) {
  HKEY drivers = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO", &drivers), 0);
  char16_t name[257] = {};
  ASSERT_EQ(RegEnumKeyW(drivers, 0, name, 256), 0);
  // Index 1 is already past the end, so the driver at index 0 is the only one listed.
  EXPECT_EQ(RegEnumKeyW(drivers, 1, name, 256), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  HKEY driver = nullptr;
  ASSERT_EQ(RegOpenKeyExW(drivers, name, 0, KEY_READ, &driver), 0);
  std::u16string classText = ReadValue(driver, u"clsid");
  EXPECT_NE(ReadValue(driver, u"Description"), u"?");
  GUID classId{};
  ASSERT_EQ(CLSIDFromString(classText.c_str(), &classId), S_OK);
  EXPECT_TRUE(IsEqualGUID(classId, CLSID_AsioStandInDriver));
  // The class key is found by its lower-cased name, as the output compares them.
  CharLowerBuffW(classText.data(), static_cast<DWORD>(classText.size()));
  HKEY server = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_CLASSES_ROOT, (u"clsid\\" + classText + u"\\InprocServer32").c_str(), &server), 0);
  const std::u16string path = ReadValue(server, nullptr);
  // A null name and an empty one both mean the key's default value.
  EXPECT_EQ(ReadValue(server, u""), path);
  WIN32_FIND_DATAW found{};
  const HANDLE find = FindFirstFileW(path.c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(find);
  EXPECT_EQ(RegCloseKey(server), 0);
}

TEST(Registry, SizesAndErrors) {
  HKEY drivers = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"software\\asio", &drivers), 0);
  HKEY same = nullptr;
  // Opening with no subkey name hands back the very handle passed in.
  EXPECT_EQ(RegOpenKeyW(drivers, nullptr, &same), 0);
  EXPECT_EQ(same, drivers);
  // Starts non-null so that the check below proves a failed open clears the output handle.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, u"software\\none", &missing), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing, nullptr);
  // The address of a local variable serves as a handle the registry never gave out.
  EXPECT_EQ(RegOpenKeyW(reinterpret_cast<HKEY>(&same), u"x", &missing), static_cast<LONG>(ERROR_INVALID_HANDLE));
  char16_t name[4] = {};
  EXPECT_EQ(RegEnumKeyW(drivers, 0, name, 4), static_cast<LONG>(ERROR_MORE_DATA));
  char16_t driverName[257] = {};
  ASSERT_EQ(RegEnumKeyW(drivers, 0, driverName, 256), 0);
  HKEY driver = nullptr;
  ASSERT_EQ(RegOpenKeyW(drivers, driverName, &driver), 0);
  DWORD need = 0;
  // With no buffer the call succeeds and only reports the size: 38 characters of braced identifier
  // plus the terminator, 78 bytes.
  ASSERT_EQ(RegQueryValueExW(driver, u"clsid", nullptr, nullptr, nullptr, &need), 0);
  EXPECT_EQ(need, sizeof kAsioStandInDriverClassText);
  char16_t small[8] = {};
  DWORD bytes = sizeof small;
  EXPECT_EQ(RegQueryValueExW(driver, u"clsid", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &bytes),
            static_cast<LONG>(ERROR_MORE_DATA));
  // A buffer too small, here 16 bytes, still learns the full size needed.
  EXPECT_EQ(bytes, need);
  // The refused read replaced the count with the needed size, so it must again state the buffer's
  // real room before the next call.
  bytes = sizeof small;
  EXPECT_EQ(RegQueryValueExW(driver, u"none", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &bytes),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST(ClassIdText, ParsesEitherCaseAndRefusesTheRest) {
  GUID id{};
  ASSERT_EQ(CLSIDFromString(u"{0123abcd-4567-89EF-aBcD-0123456789ab}", &id), S_OK);
  // The first three groups are read as whole numbers, the last two as eight bytes in written
  // order: "aBcD" becomes 0xAB, 0xCD.
  const GUID expected = {0x0123ABCD, 0x4567, 0x89EF, {0xAB, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};
  EXPECT_TRUE(IsEqualGUID(id, expected));
  int row = 0;
  // In row order: empty, no braces, no closing brace, a trailing character, a non-hexadecimal "g",
  // the last hyphen missing, one digit short.
  for (const char16_t* bad : {u"", u"0123abcd-4567-89EF-aBcD-0123456789ab", u"{0123abcd-4567-89EF-aBcD-0123456789ab",
                              u"{0123abcd-4567-89EF-aBcD-0123456789ab}x", u"{0123abcg-4567-89EF-aBcD-0123456789ab}",
                              u"{0123abcd-4567-89EF-aBcD0123456789ab}", u"{0123abcd-4567-89EF-aBcD-0123456789a}"}) {
    SCOPED_TRACE(row++);
    // Filled beforehand so that a refusal which cleared the output would be noticed.
    GUID untouched = expected;
    EXPECT_EQ(CLSIDFromString(bad, &untouched), CO_E_CLASSSTRING);
    EXPECT_TRUE(IsEqualGUID(untouched, expected));
  }
}

}  // namespace
