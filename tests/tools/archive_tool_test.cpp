// `plavo-tool archive pack`, `list` and `cat`: a folder packed with and without a key lists its
// files and gives each back byte for byte, found by any letter case and either separator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "tests/fixtures/narrow_code_pages.h"

namespace {

namespace fs = std::filesystem;

std::string RunTool(const std::string& arguments, int* status) {
  // Arguments that redirect standard error themselves keep their redirection.
  const bool ownRedirection = arguments.find("2>") != std::string::npos;
  const std::string command =
      std::string(std::getenv("PLAVO_TOOL")) + " " + arguments + (ownRedirection ? "" : " 2>/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// What the tool writes to standard error.
std::string ToolErrors(const std::string& arguments, int* status) {
  return RunTool(arguments + " 2>&1 >/dev/null", status);
}

TEST(ArchiveTool, PackListAndCat) {
  ASSERT_NE(std::getenv("PLAVO_TOOL"), nullptr);
  const fs::path root = fs::temp_directory_path() / ("plavo_archive_tool_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Data/BasicData");
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i % 97) + "\r\n";
  std::ofstream(root / "Data/BasicData/Game.dat", std::ios::binary) << big;
  std::ofstream(root / "Data/勇者.txt", std::ios::binary) << "hero";
  const std::string archive = (root / "Data.zelk").string();
  for (const std::string key : {"", "--key Secret7 "}) {
    int status;
    RunTool("archive pack " + key + "--huffman-span 4 " + (root / "Data").string() + " " + archive, &status);
    ASSERT_EQ(status, 0) << key;
    EXPECT_EQ(RunTool("archive list " + key + archive, &status),
              "BasicData/Game.dat\t" + std::to_string(big.size()) + "\n勇者.txt\t4\n");
    EXPECT_EQ(RunTool("archive list " + key + archive + " '*.txt'", &status), "勇者.txt\t4\n");
    EXPECT_EQ(RunTool("archive cat " + key + archive + " 'basicdata\\GAME.dat'", &status), big);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunTool("archive cat " + key + archive + " 勇者.TXT", &status), "hero");
    RunTool("archive cat " + key + archive + " missing.txt", &status);
    EXPECT_EQ(status, 1);
  }
  // The wrong key garbles the index: the open fails instead of reading nonsense.
  int status;
  RunTool("archive cat --key Wrong " + archive + " 勇者.txt", &status);
  EXPECT_EQ(status, 1);
  fs::remove_all(root);
}

// An archive that cannot be read says why: no such file, a header that is not an archive's, or
// a key that does not open it (or no key given for an archive locked with its game's own).
TEST(ArchiveTool, ListAndCatSayWhyAnArchiveDoesNotOpen) {
  ASSERT_NE(std::getenv("PLAVO_TOOL"), nullptr);
  const fs::path root = fs::temp_directory_path() / ("plavo_archive_refusals_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Data");
  std::ofstream(root / "Data/a.txt", std::ios::binary) << "a";
  const std::string keyed = (root / "Keyed.zelk").string();
  int status;
  RunTool("archive pack --key Secret7 " + (root / "Data").string() + " " + keyed, &status);
  ASSERT_EQ(status, 0);
  std::ifstream in(keyed, std::ios::binary);
  std::string damaged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  damaged[2] = 7;  // the version word
  std::ofstream(root / "Damaged.zelk", std::ios::binary) << damaged;
  std::ofstream(root / "Text.zelk", std::ios::binary) << "not an archive at all";
  const struct {
    std::string arguments, says;
  } cases[] = {
      {(root / "Missing.zelk").string(), "cannot read " + (root / "Missing.zelk").string()},
      {(root / "Damaged.zelk").string(), (root / "Damaged.zelk").string() + " has no archive header"},
      {(root / "Text.zelk").string(), (root / "Text.zelk").string() + " has no archive header"},
      {"--key Wrong " + keyed, "the key given does not open " + keyed},
      {keyed, keyed + " is locked with its game's own key: give it with --key"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"list", "cat"}) {
      const std::string errors =
          ToolErrors(std::string("archive ") + command + " " + c.arguments + (command[0] == 'c' ? " a.txt" : ""), &status);
      EXPECT_EQ(status, 1) << c.arguments;
      EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
  }
  fs::remove_all(root);
}

// `cat` of an entry the archive does not hold and of one it holds damaged (its packed head does
// not unpack): each is said as what it is, and both fail.
TEST(ArchiveTool, CatSaysWhetherAnEntryIsMissingOrDamaged) {
  ASSERT_NE(std::getenv("PLAVO_TOOL"), nullptr);
  const fs::path root = fs::temp_directory_path() / ("plavo_archive_damaged_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Data");
  std::ofstream(root / "Data/a.txt", std::ios::binary) << std::string(4000, 'a');
  const std::string archive = (root / "Data.zelk").string();
  int status;
  RunTool("archive pack --coding lz " + (root / "Data").string() + " " + archive, &status);
  ASSERT_EQ(status, 0);
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(bytes.size(), 64u);
  // The one stored entry begins at the data offset with its packed head.
  uint64_t dataOffset = 0;
  std::memcpy(&dataOffset, bytes.data() + 8, 8);
  ASSERT_LT(dataOffset + 9, bytes.size());
  for (uint64_t i = dataOffset; i < dataOffset + 9; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  std::string errors = ToolErrors("archive cat " + archive + " missing.txt", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("archive cat: missing.txt is not in the archive\n"), std::string::npos) << errors;
  errors = ToolErrors("archive cat " + archive + " A.TXT", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("archive cat: A.TXT is in the archive but is damaged and cannot be decoded\n"), std::string::npos)
      << errors;
  fs::remove_all(root);
}

// Sets the header's kind word (the high half of the flags at byte 44) of an archive file.
void SetKindWord(const std::string& archive, int word) {
  std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(46);
  f.put(static_cast<char>(word & 0xFF));
  f.put(static_cast<char>(word >> 8));
}

// Archives packed with the library's default key string under the first built-in kind's header,
// as the packer made them when no key was set, still read without --key: the kind's own key does
// not open them, the default key does.
TEST(ArchiveTool, DefaultKeyArchiveReadsWithoutAKey) {
  ASSERT_NE(std::getenv("PLAVO_TOOL"), nullptr);
  const fs::path root = fs::temp_directory_path() / ("plavo_archive_default_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Data/BasicData");
  std::ofstream(root / "Data/BasicData/Game.dat", std::ios::binary) << "settings";
  const std::string archive = (root / "Data.zelk").string();
  int status;
  RunTool("archive pack --key QWPNTVKS " + (root / "Data").string() + " " + archive, &status);
  ASSERT_EQ(status, 0);
  SetKindWord(archive, 0);
  EXPECT_EQ(RunTool("archive list " + archive, &status), "BasicData/Game.dat\t8\n");
  EXPECT_EQ(RunTool("archive cat " + archive + " BasicData/Game.dat", &status), "settings");
  EXPECT_EQ(status, 0);
  fs::remove_all(root);
}

// With a key of its own the packer marks the archive as the kind whose key comes from the key
// file and writes that file beside it, "Game.data" (the README's name; "Game.zelk" for a ".data"
// archive, which the player would take for an archive of that extension). A key longer than the
// key file's 63 bytes is refused in bytes: a character outside ASCII takes more than one.
TEST(ArchiveTool, PackWithAKeyWritesTheKeyFile) {
  ASSERT_NE(std::getenv("PLAVO_TOOL"), nullptr);
  const fs::path root = fs::temp_directory_path() / ("plavo_archive_keyfile_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Data");
  std::ofstream(root / "Data/a.txt", std::ios::binary) << "a";
  const struct {
    std::string folder, archive, keyFile;
  } cases[] = {{"one", "Data.zelk", "Game.data"}, {"two", "Data.pak", "Game.data"}, {"three", "Data.data", "Game.zelk"}};
  for (const auto& c : cases) {
    const fs::path folder = root / c.folder;
    fs::create_directories(folder);
    int status;
    RunTool("archive pack --key Secret7 " + (root / "Data").string() + " " + (folder / c.archive).string(), &status);
    ASSERT_EQ(status, 0) << c.archive;
    std::ifstream in(folder / c.archive, std::ios::binary);
    char header[48] = {};
    in.read(header, sizeof header);
    EXPECT_EQ((static_cast<uint8_t>(header[46]) | static_cast<uint8_t>(header[47]) << 8), 1000) << c.archive;
    EXPECT_EQ(fs::file_size(folder / c.keyFile), 23736u) << c.archive;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << c.archive;
    EXPECT_EQ(RunTool("archive cat --key Secret7 " + (folder / c.archive).string() + " a.txt", &status), "a");
  }
  std::string cjk21, cjk30;
  for (int i = 0; i < 30; ++i) (i < 21 ? cjk21 : cjk30) += "鍵";
  cjk30 = cjk21 + cjk30;
  for (const std::string& tooLong : {std::string(64, 'k'), cjk30}) {
    int status;
    const std::string errors = ToolErrors("archive pack --key " + tooLong + " " + (root / "Data").string() + " " +
                                              (root / "Long.zelk").string(), &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(errors.find("1 to 63 bytes"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(root / "Long.zelk"));
  }
  // 21 such characters are 63 bytes: taken, and the archive opens with them.
  int status;
  RunTool("archive pack --key " + cjk21 + " " + (root / "Data").string() + " " + (root / "Wide.zelk").string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunTool("archive cat --key " + cjk21 + " " + (root / "Wide.zelk").string() + " a.txt", &status), "a");
  fs::remove_all(root);
}

// Names packed in each double-byte code page, with characters whose second byte there is '\' or
// an ASCII letter, list as they were written and are found by either separator and any case.
TEST(ArchiveTool, PackListAndCatInEveryCodePage) {
  ASSERT_NE(std::getenv("PLAVO_TOOL"), nullptr);
  const fs::path root = fs::temp_directory_path() / ("plavo_archive_code_pages_" + std::to_string(::getpid()));
  for (const auto& c : plavo_test::kNarrowCodeCharacters) {
    // One character of each code page: every run of the tool builds the code page's tables.
    if (&c != plavo_test::kNarrowCodeCharacters && c.code == (&c - 1)->code) continue;
    SCOPED_TRACE(plavo_test::NarrowCodeLabel(c));
    fs::remove_all(root);
    const std::string ch = c.utf8;
    fs::create_directories(root / "Data" / ch);
    std::ofstream(root / "Data" / ch / ("x" + ch + ".txt"), std::ios::binary) << "four";
    const std::string archive = (root / "Data.zelk").string();
    int status;
    RunTool("archive pack --codepage " + std::to_string(c.code) + " " + (root / "Data").string() + " " + archive,
            &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(RunTool("archive list " + archive, &status), ch + "/x" + ch + ".txt\t4\n");
    EXPECT_EQ(RunTool("archive list " + archive + " '" + ch + "/*.txt'", &status), ch + "/x" + ch + ".txt\t4\n");
    EXPECT_EQ(RunTool("archive cat " + archive + " '" + ch + "\\X" + ch + ".TXT'", &status), "four");
    EXPECT_EQ(RunTool("archive cat " + archive + " '" + ch + "/x" + ch + ".txt'", &status), "four");
  }
  fs::remove_all(root);
}

}  // namespace
