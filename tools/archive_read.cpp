// `plavo-tool archive list` and `plavo-tool archive cat`: read an archive through the library's
// own archive layer (not the packer's code), so they show what the player would see.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/data_source.h"
#include "library/core/char_code.h"
#include "library/files/archive_open.h"
#include "library/files/archive_stream.h"
#include "platform/win32/file_api.h"
#include "tools/archive_read.h"
#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

struct ReadArgs {
  std::optional<std::string> key;  // given with --key
  std::vector<std::string> positional;
};

bool ParseReadArgs(const std::vector<std::string_view>& args, ReadArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key" && i + 1 < args.size()) {
      out->key = std::string(args[++i]);
    } else if (args[i].starts_with("--")) {
      return false;
    } else {
      out->positional.emplace_back(args[i]);
    }
  }
  return true;
}

std::u16string Wide(const std::string& utf8) {
  std::vector<char16_t> out(utf8.size() + 1);
  ZeRad::CharCode_ConvertString(utf8.c_str(), -1, ZeRad::CHARCODE_UTF8, out.data(), static_cast<int>(out.size() * 2),
                                ZeRad::CHARCODE_UTF16LE);
  return out.data();
}

std::string Utf8(const char16_t* wide) {
  std::vector<char> out(std::char_traits<char16_t>::length(wide) * 4 + 1);
  ZeRad::CharCode_ConvertString(wide, -1, ZeRad::CHARCODE_UTF16LE, out.data(), static_cast<int>(out.size()),
                                ZeRad::CHARCODE_UTF8);
  return out.data();
}

// Text in the archive's code page, terminated by a zero unit of that code.
std::vector<char> InArchiveCode(const ZeRad::ARCHIVE_STATE& state, const std::u16string& wide) {
  const int needed =
      ZeRad::CharCode_ConvertString(wide.c_str(), -1, ZeRad::CHARCODE_UTF16LE, nullptr, 0, state.CodePage);
  std::vector<char> out(needed > 0 ? static_cast<size_t>(needed) + 4 : 8, 0);
  ZeRad::CharCode_ConvertString(wide.c_str(), -1, ZeRad::CHARCODE_UTF16LE, out.data(), static_cast<int>(out.size()),
                                state.CodePage);
  return out;
}

// Why an archive did not open: the file cannot be read, its header is not one of an archive this
// tool reads, or the header is but no key tried opens the index.
void SayWhyNotOpened(const ReadArgs& args, const char* command) {
  const std::string& path = args.positional[0];
  // Probed as the player probes it, through the platform's files, which find a name in any
  // letter case.
  const int kind = ProbeArchiveHeader(path);
  if (kind == kArchiveMissing || kind == kArchiveFolder) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const std::string why = file != nullptr ? "not a file" : std::strerror(errno);
    if (file != nullptr) std::fclose(file);
    std::fprintf(stderr, "archive %s: cannot read %s (%s)\n", command, path.c_str(), why.c_str());
  } else if (kind == kArchiveNotArchive || kind == kArchiveOldVersion) {
    std::fprintf(stderr, "archive %s: %s has no archive header this tool reads (a damaged header, another "
                 "format version, or no archive)\n", command, path.c_str());
  } else if (args.key) {
    std::fprintf(stderr, "archive %s: the key given does not open %s (another archive's key, or a damaged "
                 "index)\n", command, path.c_str());
  } else if (kind == kArchiveOwnKey) {
    std::fprintf(stderr, "archive %s: %s is locked with its game's own key: give it with --key\n", command,
                 path.c_str());
  } else {
    std::fprintf(stderr, "archive %s: neither the key its header names nor the default key opens %s (another "
                 "key, or a damaged index): give its key with --key\n", command, path.c_str());
  }
}

bool OpenArchive(const ReadArgs& args, const char* command, ZeRad::ARCHIVE_STATE* state) {
  ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  if (!OpenArchiveToRead(state, args.positional[0], args.key, nullptr)) {
    SayWhyNotOpened(args, command);
    return false;
  }
  return true;
}

// Prints every file below folder (a '\'-ended wide path inside the archive, empty for the
// root) whose path matches the pattern.
void ListFolder(ZeRad::ARCHIVE_STATE* state, const std::u16string& folder, const std::string& pattern, int depth) {
  if (depth > 256) return;
  ZeRad::FILEINFO info;
  ZeRad::ARCHIVE_FIND* find = Archive_FindFirst(state, InArchiveCode(*state, folder + u"*").data(), &info);
  if (find == nullptr) return;
  std::vector<ZeRad::FILEINFO> entries{info};
  while (Archive_FindNext(find, &info) == 0) {
    entries.push_back(info);
    ++find->Position;
  }
  Archive_FindFree(find);
  for (const auto& entry : entries) {
    const std::u16string name = entry.name;
    if (name == u"." || name == u"..") continue;
    if (entry.isDirectory) {
      ListFolder(state, folder + name + u"\\", pattern, depth + 1);
      continue;
    }
    std::string path = Utf8((folder + name).c_str());
    for (auto& c : path) c = c == '\\' ? '/' : c;
    if (Win32File_MatchWildcard(path, pattern)) {
      std::printf("%s\t%llu\n", path.c_str(), static_cast<unsigned long long>(entry.size));
    }
  }
}

int RunList(const std::vector<std::string_view>& argv) {
  ReadArgs args;
  if (!ParseReadArgs(argv, &args) || args.positional.empty() || args.positional.size() > 2) {
    std::fprintf(stderr, "usage: plavo-tool archive list [--key K] ARCHIVE [PATTERN]\n");
    return 2;
  }
  ZeRad::ARCHIVE_STATE state;
  if (!OpenArchive(args, "list", &state)) return 1;
  std::string pattern = args.positional.size() > 1 ? args.positional[1] : "*";
  for (auto& c : pattern) c = c == '\\' ? '/' : c;
  ListFolder(&state, u"", pattern, 0);
  Archive_Close(&state);
  return 0;
}

int RunCat(const std::vector<std::string_view>& argv) {
  ReadArgs args;
  if (!ParseReadArgs(argv, &args) || args.positional.size() != 2) {
    std::fprintf(stderr, "usage: plavo-tool archive cat [--key K] ARCHIVE PATH\n");
    return 2;
  }
  ZeRad::ARCHIVE_STATE state;
  if (!OpenArchive(args, "cat", &state)) return 1;
  ZeRad::ARCHIVE_FILE_STREAM stream;
  const std::vector<char> inner = InArchiveCode(state, Wide(args.positional[1]));
  const char* name = args.positional[1].c_str();
  if (Archive_Stream_Initialize(&stream, &state, inner.data(), 0) != 0) {
    // The index names the entry, but its packed data does not unpack.
    if (ZeRad::Archive_FindFileEntry(&state, inner.data(), nullptr, nullptr) == 0) {
      std::fprintf(stderr, "archive cat: %s is in the archive but is damaged and cannot be decoded\n", name);
    } else {
      std::fprintf(stderr, "archive cat: %s is not in the archive\n", name);
    }
    Archive_Close(&state);
    return 1;
  }
  std::vector<uint8_t> buffer(1 << 16);
  int result = 0;
  for (;;) {
    const uint64_t got = Archive_Stream_Read(&stream, buffer.data(), buffer.size());
    if (got == 0) break;
    if (std::fwrite(buffer.data(), 1, got, stdout) != got) {
      result = 1;
      break;
    }
  }
  Archive_Stream_Terminate(&stream);
  Archive_Close(&state);
  return std::fflush(stdout) == 0 ? result : 1;
}

}  // namespace

bool OpenArchiveToRead(ZeRad::ARCHIVE_STATE* state, const std::string& path, const std::optional<std::string>& key,
                       std::optional<std::string>* used) {
  const std::u16string wide = Wide(path);
  std::vector<std::optional<std::string>> keys;
  if (key) {
    keys.push_back(key);
  } else {
    // As the player chooses it: the built-in key of the kind the header names. Archives packed
    // with no key set took the library's default key string under that header, and a wrong key
    // fails the open (the index does not decode), so that one is tried next.
    const std::string kindKey = BuiltInArchiveKey(ProbeArchiveHeader(path));
    if (!kindKey.empty()) keys.push_back(kindKey);
    keys.push_back(std::nullopt);
  }
  for (const auto& candidate : keys) {
    Archive_ClearState(state);
    if (Archive_OpenFromFile(state, wide.c_str(), candidate ? candidate->c_str() : nullptr) == 0) {
      if (used) *used = candidate;
      return true;
    }
  }
  return false;
}

PLAVO_TOOL_COMMAND("archive", "list", "[--key K] ARCHIVE [PATTERN]", RunList);
PLAVO_TOOL_COMMAND("archive", "cat", "[--key K] ARCHIVE PATH", RunCat);

}  // namespace plavo::tools
