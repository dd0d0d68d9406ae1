// `plavo-tool catalog generate ROWS OUT`: turns the message catalog's source rows into the
// engine's C++ table. The output is written beside its target and renamed over it, so a
// failed run never leaves a half-written table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tools/catalog/catalog_source.h"
#include "tools/tool_registry.h"

namespace plavo::tools {
namespace {

// Reads the rows file whole, parses it, generates the table in memory and then replaces the
// target. The steps run in that order and stop at the first failure, so a rows file that does not
// parse leaves the existing table untouched.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal here; only a read error counts as failure.
  return !in.bad();
}

bool WriteFileReplacing(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    // The inner scope closes the stream before the rename, since Windows does not let an open file
    // be renamed by default. The flush brings out write errors, such as a full disk, while they
    // can still be reported.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
      return false;
    }
  }
  std::error_code failure;
  std::filesystem::rename(temporary, path, failure);
  if (failure) {
    std::filesystem::remove(temporary, failure);
    return false;
  }
  return true;
}

// Returns 2 for wrong usage, 1 when reading, parsing or writing fails, and 0 on success.
int RunCatalogGenerate(const std::vector<std::string_view>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: plavo-tool catalog generate ROWS.txt OUT.cpp\n");
    return 2;
  }
  const std::filesystem::path source(args[0]);
  const std::filesystem::path target(args[1]);
  std::string text;
  if (!ReadWholeFile(source, text)) {
    std::fprintf(stderr, "catalog generate: cannot read %s\n", source.c_str());
    return 1;
  }
  std::vector<CatalogSourceRow> rows;
  std::string error;
  if (!ParseCatalogSource(text, rows, error)) {
    std::fprintf(stderr, "%s:%s\n", source.c_str(), error.substr(4).c_str());
    return 1;
  }
  if (!WriteFileReplacing(target, GenerateCatalogTable(rows))) {
    std::fprintf(stderr, "catalog generate: cannot write %s\n", target.c_str());
    return 1;
  }
  std::printf("%zu rows written to %s\n", rows.size(), target.c_str());
  return 0;
}

}  // namespace

PLAVO_TOOL_COMMAND("catalog", "generate", "ROWS.txt OUT.cpp", RunCatalogGenerate);

}  // namespace plavo::tools
