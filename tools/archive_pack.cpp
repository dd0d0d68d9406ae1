// `plavo-tool archive pack`: packs a folder into an archive file. Without --key it uses the key
// of the first built-in kind, which its header names, so that the player reads it as a game's
// Data.zelk. With --key the header names the kind whose key comes from the game's key file, and
// the key file for that key goes beside the archive, where the player looks for it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_source.h"
#include "tools/archive_writer.h"
#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

// Writes through a temporary file renamed over the target, so a failed write leaves no half file.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      std::fprintf(stderr, "archive pack: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "archive pack: cannot write %s\n", path.c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The index of the archive's extension among those a key file can choose; -1 for another.
int ExtensionIndex(const std::string& archivePath) {
  const std::string extension = std::filesystem::path(archivePath).extension().string();
  for (int i = 0; i < 8; ++i)
    if (SameLetters(extension, kArchiveExtensions[i])) return i;
  return -1;
}

// The key file beside the archive: "Game.data", the first base name the player looks for, so it
// finds it before any other; "Game.zelk" beside a ".data" archive, since the player would list a
// key file of the archive's own extension among the archives of a data folder (it finds names in
// any letter case).
std::string KeyFilePath(const std::string& archivePath, int archiveExtension) {
  const int extension = archiveExtension == 1 ? 0 : 1;
  return (std::filesystem::path(archivePath).parent_path() /
          (std::string(kKeyFileBaseNames[0]) + kArchiveExtensions[extension])).string();
}

bool ParseCoding(std::string_view text, ArchiveCoding* coding) {
  if (text == "none") *coding = ArchiveCoding::None;
  else if (text == "lz") *coding = ArchiveCoding::Lz;
  else if (text == "huffman") *coding = ArchiveCoding::Huffman;
  else if (text == "both") *coding = ArchiveCoding::Both;
  else if (text == "auto") *coding = ArchiveCoding::Auto;
  else return false;
  return true;
}

int RunPack(const std::vector<std::string_view>& args) {
  ArchivePackOptions options;
  std::vector<std::string_view> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--key" && hasValue) {
      options.key = std::string(args[++i]);
    } else if (arg == "--huffman-span" && hasValue) {
      const int span = std::atoi(std::string(args[++i]).c_str());
      if (span < 0 || span > 255) {
        std::fprintf(stderr, "archive pack: --huffman-span takes 0 to 255 (255: whole)\n");
        return 2;
      }
      options.huffmanSpanKB = static_cast<uint8_t>(span);
    } else if (arg == "--coding" && hasValue) {
      if (!ParseCoding(args[++i], &options.coding)) {
        std::fprintf(stderr, "archive pack: --coding takes none, lz, huffman, both or auto\n");
        return 2;
      }
    } else if (arg == "--codepage" && hasValue) {
      const int codePage = std::atoi(std::string(args[++i]).c_str());
      if (codePage != 65001 && codePage != 932 && codePage != 936 && codePage != 949 &&
          codePage != 950 && codePage != 1252) {
        std::fprintf(stderr, "archive pack: --codepage takes 65001, 932, 936, 949, 950 or 1252\n");
        return 2;
      }
      options.codePage = static_cast<uint32_t>(codePage);
    } else if (arg == "--no-key") {
      options.keyed = false;
    } else if (arg == "--raw-index") {
      options.rawIndex = true;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "archive pack: unknown option %.*s\n", static_cast<int>(arg.size()), arg.data());
      return 2;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr,
                 "usage: plavo-tool archive pack [--key K] [--huffman-span KB] [--coding MODE] "
                 "[--codepage CP] [--no-key] [--raw-index] DIR OUT (--key also writes the key "
                 "file beside OUT)\n");
    return 2;
  }
  const std::string outPath(positional[1]);
  int extensionIndex = -1;
  if (options.key) {
    // The key file holds at most this many bytes; the player would read a longer one cut.
    if (options.key->empty() || options.key->size() > kKeyFileMaxKey) {
      std::fprintf(stderr,
                   "archive pack: --key takes 1 to %zu bytes (a character outside ASCII takes 2 to 4 in "
                   "UTF-8); this one has %zu\n",
                   kKeyFileMaxKey, options.key->size());
      return 2;
    }
    extensionIndex = ExtensionIndex(outPath);
    if (extensionIndex < 0) {
      std::fprintf(stderr, "archive pack: with --key the archive's extension is one the key file can name:");
      for (const char* extension : kArchiveExtensions) std::fprintf(stderr, " %s", extension);
      std::fprintf(stderr, "\n");
      return 2;
    }
    options.kindWord = kArchiveOwnKeyWord;
  } else {
    // Without a key of its own the archive takes the first built-in kind, the kind its header
    // names (a header word of 0), so the player reads it with that kind's key.
    options.key = BuiltInArchiveKey(10);
  }
  ArchiveSourceEntry root;
  std::string error;
  if (!ReadArchiveSourceTree(std::string(positional[0]), &root, &error)) {
    std::fprintf(stderr, "archive pack: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWhole(outPath, BuildArchive(root, options))) return 1;
  if (extensionIndex >= 0) {
    const std::string keyFile = KeyFilePath(outPath, extensionIndex);
    if (!WriteWhole(keyFile, MakeKeyFile(*options.key, extensionIndex, std::random_device{}()))) return 1;
  }
  return 0;
}

}  // namespace

PLAVO_TOOL_COMMAND("archive", "pack",
                   "[--key K] [--huffman-span KB] [--coding none|lz|huffman|both|auto] "
                   "[--codepage CP] [--no-key] [--raw-index] DIR OUT (--key also writes the key "
                   "file beside OUT)",
                   RunPack);

}  // namespace plavo::tools
