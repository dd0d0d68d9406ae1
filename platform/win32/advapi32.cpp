// The fixed registry of advapi32 (see advapi32.h).
#include "platform/win32/advapi32.h"

#include <cstring>
#include <span>

#include "platform/audio/asio.h"

namespace {

// Answers registry calls from constant trees built into the program. An opened key's handle is the
// address of its node: opening walks a path down from a node, and enumerating or querying first
// turns the handle back into a node through KeyOf. Nothing is allocated or changed, and the values
// are all strings.
struct RegistryValue {
  const char16_t* name;  // "" is the default value
  const char16_t* text;
};

struct RegistryKey {
  const char16_t* name;
  std::span<const RegistryKey> children;
  std::span<const RegistryValue> values;
};

// The driver's file is the running program: its code is built in.
constexpr RegistryValue kAsioServerValues[] = {{u"", u"/proc/self/exe"}};
constexpr RegistryKey kAsioClassChildren[] = {{u"InprocServer32", {}, kAsioServerValues}};
// The same class text is the driver's "clsid" value below, so a caller can go from the driver's
// entry to its InprocServer32 key.
constexpr RegistryKey kClassIds[] = {{kAsioStandInDriverClassText, kAsioClassChildren, {}}};
constexpr RegistryKey kClassesRootChildren[] = {{u"clsid", kClassIds, {}}};
constexpr RegistryKey kClassesRoot = {u"", kClassesRootChildren, {}};

constexpr RegistryValue kAsioDriverValues[] = {{u"clsid", kAsioStandInDriverClassText}, {u"description", u"Plavo ASIO Output"}};
constexpr RegistryKey kAsioDrivers[] = {{u"Plavo ASIO", {}, kAsioDriverValues}};
constexpr RegistryKey kSoftwareChildren[] = {{u"asio", kAsioDrivers, {}}};
constexpr RegistryKey kLocalMachineChildren[] = {{u"software", kSoftwareChildren, {}}};
constexpr RegistryKey kLocalMachine = {u"", kLocalMachineChildren, {}};

constexpr RegistryKey kCurrentUser = {u"", {}, {}};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Whether `name` equals the `length` units at `part`, without regard to case.
bool SameKeyName(const char16_t* name, const char16_t* part, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // The zero test comes first so that a name shorter than the part ends the loop before its end
    // is passed.
    if (name[i] == 0 || Lower(name[i]) != Lower(part[i])) return false;
  }
  // Rejects a longer name: the part "cls" leaves "clsid" at 'i', not at its end.
  return name[length] == 0;
}

// Whether `key` is one of the tree's keys, searched from `root`.
bool Contains(const RegistryKey& root, const RegistryKey* key) {
  // Compares addresses only, so a handle that is no key can be tested without being read through.
  if (&root == key) return true;
  for (const RegistryKey& child : root.children) {
    if (Contains(child, key)) return true;
  }
  return false;
}

// Gives null for a handle that is neither a predefined root nor a node of the three trees; callers
// report that as ERROR_INVALID_HANDLE.
const RegistryKey* KeyOf(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return &kLocalMachine;
  if (key == HKEY_CLASSES_ROOT) return &kClassesRoot;
  if (key == HKEY_CURRENT_USER) return &kCurrentUser;
  const auto* candidate = reinterpret_cast<const RegistryKey*>(key);
  for (const RegistryKey* root : {&kLocalMachine, &kClassesRoot, &kCurrentUser}) {
    if (Contains(*root, candidate)) return candidate;
  }
  return nullptr;
}

HKEY HandleOf(const RegistryKey* key) { return reinterpret_cast<HKEY>(const_cast<RegistryKey*>(key)); }

LONG Result(DWORD code) { return static_cast<LONG>(code); }

}  // namespace

// Opening allocates nothing, so there is nothing to release and a closed handle still works.
LONG RegCloseKey(HKEY) { return Result(ERROR_SUCCESS); }

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
  if (result == nullptr) return Result(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  const RegistryKey* node = KeyOf(key);
  if (node == nullptr) return Result(ERROR_INVALID_HANDLE);
  const char16_t* rest = subKey != nullptr ? subKey : u"";
  // Takes one part per pass: "Software\ASIO" matches 8 units, skips the backslash, then matches 4.
  // An empty path opens the key itself.
  while (*rest != 0) {
    size_t length = 0;
    while (rest[length] != 0 && rest[length] != u'\\') ++length;
    const RegistryKey* next = nullptr;
    for (const RegistryKey& child : node->children) {
      if (SameKeyName(child.name, rest, length)) next = &child;
    }
    if (next == nullptr) return Result(ERROR_FILE_NOT_FOUND);
    node = next;
    rest += length;
    // Skips a single separator, so a trailing backslash is accepted.
    if (*rest == u'\\') ++rest;
  }
  *result = HandleOf(node);
  return Result(ERROR_SUCCESS);
}

// The options and access rights are ignored.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) { return RegOpenKeyW(key, subKey, result); }

LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD count) {
  const RegistryKey* node = KeyOf(key);
  if (node == nullptr) return Result(ERROR_INVALID_HANDLE);
  if (index >= node->children.size()) return Result(ERROR_NO_MORE_ITEMS);
  const char16_t* text = node->children[index].name;
  size_t length = 0;
  while (text[length] != 0) ++length;
  // The count is in characters and includes the terminator: "Plavo ASIO" needs 11.
  if (name == nullptr || length + 1 > count) return Result(ERROR_MORE_DATA);
  std::memcpy(name, text, (length + 1) * sizeof(char16_t));
  return Result(ERROR_SUCCESS);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
  const RegistryKey* node = KeyOf(key);
  if (node == nullptr) return Result(ERROR_INVALID_HANDLE);
  const char16_t* wanted = valueName != nullptr ? valueName : u"";
  size_t wantedLength = 0;
  while (wanted[wantedLength] != 0) ++wantedLength;
  for (const RegistryValue& value : node->values) {
    if (!SameKeyName(value.name, wanted, wantedLength)) continue;
    size_t length = 0;
    while (value.text[length] != 0) ++length;
    // Size in bytes with the terminator: "Plavo ASIO Output" has 17 characters, so 36.
    const auto need = static_cast<DWORD>((length + 1) * sizeof(char16_t));
    if (type != nullptr) *type = REG_SZ;
    // Without a buffer the call only reports the type and size.
    if (data == nullptr) {
      if (dataBytes != nullptr) *dataBytes = need;
      return Result(ERROR_SUCCESS);
    }
    if (dataBytes == nullptr) return Result(ERROR_INVALID_PARAMETER);
    // Nothing is copied when the buffer is too small; the caller gets the size to retry with.
    if (*dataBytes < need) {
      *dataBytes = need;
      return Result(ERROR_MORE_DATA);
    }
    std::memcpy(data, value.text, need);
    *dataBytes = need;
    return Result(ERROR_SUCCESS);
  }
  return Result(ERROR_FILE_NOT_FOUND);
}
