// Merging the downloaded data into the game folder at start-up: files replace the game's own,
// and no link lets the merge read, write or delete anything outside the game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/globals.h"
#include "engine/core/path_utils.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A game folder and, beside it, a folder standing for the rest of the disk.
struct Fixture {
  TempFolder root;
  fs::path game = fs::path(root.path()) / "game";
  fs::path downloads = game / "_NetDownloadData";
  fs::path outside = fs::path(root.path()) / "outside";
  std::string savedGameFolder = GameFolder;
  Fixture() {
    fs::create_directories(game);
    fs::create_directories(outside);
    GameFolder = game.string() + "/";
  }
  ~Fixture() { GameFolder = savedGameFolder; }
};

}  // namespace

TEST(DownloadMerge, ReplacesGameFilesAndRemovesTheFolder) {
  Fixture f;
  Write(f.game / "Data" / "MapData.zelk", "old archive");
  Write(f.game / "Game.ini", "settings");
  Write(f.downloads / "Data" / "MapData.zelk", "new archive");
  Write(f.downloads / "Data" / "Extra" / "added.png", "png");
  MergeNetDownloadData();
  EXPECT_EQ(ReadWholeFile(f.game / "Data" / "MapData.zelk"), "new archive");
  EXPECT_EQ(ReadWholeFile(f.game / "Data" / "Extra" / "added.png"), "png");
  EXPECT_EQ(ReadWholeFile(f.game / "Game.ini"), "settings");
  EXPECT_FALSE(fs::exists(f.downloads));
  // No half-written copies are left beside the files.
  for (const auto& entry : fs::recursive_directory_iterator(f.game)) {
    EXPECT_EQ(entry.path().string().find(".merging"), std::string::npos) << entry.path();
  }

  // Without downloads nothing changes.
  MergeNetDownloadData();
  EXPECT_EQ(ReadWholeFile(f.game / "Data" / "MapData.zelk"), "new archive");
}

TEST(DownloadMerge, LinksNeverReachOutsideTheGameFolder) {
  {
    // Links inside the downloads are left alone: the outside file is not pulled in, the
    // outside folder is neither emptied nor copied.
    Fixture f;
    Write(f.outside / "secret.txt", "secret");
    Write(f.outside / "dir" / "keep.txt", "keep");
    fs::create_directories(f.downloads);
    fs::create_symlink(f.outside / "secret.txt", f.downloads / "stolen.txt");
    fs::create_directory_symlink(f.outside / "dir", f.downloads / "linked");
    Write(f.downloads / "plain.txt", "plain");
    MergeNetDownloadData();
    EXPECT_EQ(ReadWholeFile(f.game / "plain.txt"), "plain");
    EXPECT_FALSE(fs::exists(f.game / "stolen.txt"));
    EXPECT_FALSE(fs::exists(f.game / "linked"));
    EXPECT_EQ(ReadWholeFile(f.outside / "dir" / "keep.txt"), "keep");
    EXPECT_EQ(ReadWholeFile(f.outside / "secret.txt"), "secret");
  }
  {
    // A link in the game folder where a file lands is replaced, not written through.
    Fixture f;
    Write(f.outside / "target.txt", "untouched");
    fs::create_symlink(f.outside / "target.txt", f.game / "Save.txt");
    Write(f.downloads / "Save.txt", "downloaded");
    MergeNetDownloadData();
    EXPECT_EQ(ReadWholeFile(f.outside / "target.txt"), "untouched");
    EXPECT_FALSE(fs::is_symlink(f.game / "Save.txt"));
    EXPECT_EQ(ReadWholeFile(f.game / "Save.txt"), "downloaded");
  }
  {
    // A linked folder in the game folder is not merged into; the download waits.
    Fixture f;
    fs::create_directory_symlink(f.outside, f.game / "Data");
    Write(f.downloads / "Data" / "evil.txt", "x");
    MergeNetDownloadData();
    EXPECT_FALSE(fs::exists(f.outside / "evil.txt"));
    EXPECT_TRUE(fs::exists(f.downloads / "Data" / "evil.txt"));
  }
  {
    // A download folder that is itself a link is not merged.
    Fixture f;
    Write(f.outside / "file.txt", "outside");
    fs::create_directory_symlink(f.outside, f.downloads);
    MergeNetDownloadData();
    EXPECT_FALSE(fs::exists(f.game / "file.txt"));
    EXPECT_EQ(ReadWholeFile(f.outside / "file.txt"), "outside");
  }
}

TEST(DownloadMerge, ProgramsStayInTheDownloadFolder) {
  Fixture f;
  Write(f.downloads / "Data" / "patch.exe", "anything");
  Write(f.downloads / "libgame.so.2", "anything");
  Write(f.downloads / "Data" / "looks.dat", std::string("\x7f" "ELF", 4));
  Write(f.downloads / "Data" / "fine.dat", "data");
  MergeNetDownloadData();
  EXPECT_EQ(ReadWholeFile(f.game / "Data" / "fine.dat"), "data");
  for (const char* name : {"Data/patch.exe", "libgame.so.2", "Data/looks.dat"}) {
    EXPECT_FALSE(fs::exists(f.game / name)) << name;
    EXPECT_TRUE(fs::exists(f.downloads / name)) << name;
  }
}
