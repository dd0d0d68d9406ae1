// `plavo-tool archive pack`: packs a folder into an archive file. Without --key it uses the key
// of the first built-in kind, which its header names, so that the player reads it as a game's
// Data.zelk; with --key the reader needs that key (a key file, for the player).
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/core/data_source.h"
#include "tools/archive_writer.h"
#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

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
                 "[--codepage CP] [--no-key] [--raw-index] DIR OUT\n");
    return 2;
  }
  // Without a key of its own the archive takes the first built-in kind, the kind its header
  // names (a header word of 0), so the player reads it with that kind's key.
  if (!options.key) options.key = BuiltInArchiveKey(10);
  ArchiveSourceEntry root;
  std::string error;
  if (!ReadArchiveSourceTree(std::string(positional[0]), &root, &error)) {
    std::fprintf(stderr, "archive pack: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = BuildArchive(root, options);
  const std::string outPath(positional[1]);
  const std::string temporary = outPath + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      std::fprintf(stderr, "archive pack: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), outPath.c_str()) != 0) {
    std::fprintf(stderr, "archive pack: cannot write %s\n", outPath.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

PLAVO_TOOL_COMMAND("archive", "pack",
                   "[--key K] [--huffman-span KB] [--coding none|lz|huffman|both|auto] "
                   "[--codepage CP] [--no-key] [--raw-index] DIR OUT",
                   RunPack);

}  // namespace plavo::tools
