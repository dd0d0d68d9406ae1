// The demo game's own events on the interpreter: the game reads as the English game it is, its
// menu's save says "saved" only when the save file was written, and the title's Continue says
// each time why a save that is there cannot be read.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/top/program_main.h"
#include "engine/top/save_file.h"
#include "engine/core/debug_window.h"
#include "runner_game.h"

using namespace interpreter_test;
namespace fs = std::filesystem;

namespace {

// The demo's variables: 0 a game runs, 1 the menu is called.
constexpr int kStarted = 0, kMenuCalled = 1;

class DemoMenu : public RunnerGame {
 public:
  using RunnerGame::Get;
  void SetUp() override {
    Boot(plavo::tools::MakeDemoGame());
    // The menu is called here, not by its key: the parallel events (the key's and the mist's)
    // stay out of it.
    g_MapState.commonRunners.clear();
    g_VariableStore.SetIntByCallId(V(kStarted), 1);
  }

  // Opens the menu, takes its second entry (Save) and answers the messages; the messages shown.
  std::vector<std::string> SaveFromTheMenu() {
    g_MessageRequests.clear();
    g_VariableStore.SetIntByCallId(V(kMenuCalled), 1);
    for (int frame = 0; frame < 20; ++frame) {
      RunInterpreterFrame();
      Game_Runtime& r = g_GameRuntime;
      if (!r.choiceText.empty()) {
        r.choiceText.clear();
        ReturnChoiceResult(r, 3);
        LinkChoiceWindowRunner(r, -1, kNoRunner);
      }
      CloseWindowsAtOnce();
    }
    return g_MessageRequests;
  }

  // Takes the title's Continue (its second entry) once and answers the messages. The title
  // comes back when there is nothing to continue.
  void ContinueFromTheTitle() {
    g_VariableStore.SetIntByCallId(V(kStarted), 0);
    bool chosen = false;
    for (int frame = 0; frame < 20; ++frame) {
      RunInterpreterFrame();
      Game_Runtime& r = g_GameRuntime;
      if (!r.choiceText.empty()) {
        if (chosen) break;
        chosen = true;
        r.choiceText.clear();
        ReturnChoiceResult(r, 3);
        LinkChoiceWindowRunner(r, -1, kNoRunner);
      }
      CloseWindowsAtOnce();
    }
  }

  std::string SavePath() const { return folder_.path() + "/Save/SaveData01.sav"; }
};

// The user of the whole process, for as long as it lives: root reads every file, whatever its
// permissions say. Root stays the saved user, to come back to.
class AsUser {
 public:
  explicit AsUser(uid_t user) : changed_(setresuid(user, user, static_cast<uid_t>(-1)) == 0) {}
  ~AsUser() {
    if (changed_) {
      EXPECT_EQ(setresuid(0, 0, static_cast<uid_t>(-1)), 0);
    }
  }
  bool changed() const { return changed_; }

 private:
  bool changed_;
};

TEST_F(DemoMenu, ReadsAsAnEnglishGame) {
  EXPECT_EQ(InterfaceLanguage, 1);
  const std::string title = ComposeWindowTitle(-1);
  EXPECT_EQ(title.find("画面"), std::string::npos) << title;
  EXPECT_NE(title.find("Plavo Demo"), std::string::npos) << title;
  const std::string running = ComposeWindowTitle(2);
  EXPECT_NE(running.find("Starting up"), std::string::npos) << running;
}

TEST_F(DemoMenu, SaysSavedOnlyWhenTheSaveWasWritten) {
  const std::string saved = "Your journey has been saved.";
  const std::string failed = "Your journey could not be saved.";
  // A file where the save folder should be: the save cannot be written.
  std::ofstream(folder_.path() + "/Save") << "not a folder";
  std::vector<std::string> shown = SaveFromTheMenu();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), failed), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), saved), 0);
  EXPECT_NE(ErrorLog().find("could not be saved"), std::string::npos) << ErrorLog();

  // The folder can be made: saved, and saved again at once (a save always changes the file).
  fs::remove(folder_.path() + "/Save");
  for (int round = 0; round < 2; ++round) {
    shown = SaveFromTheMenu();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), saved), 1) << "round " << round;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), failed), 0) << "round " << round;
    EXPECT_TRUE(fs::exists(SavePath()));
  }
  // What the check read of the file is not carried into the next save.
  EXPECT_LT(fs::file_size(SavePath()), 64u * 1024u);
  EXPECT_EQ(g_VariableStore.GetStringByCallId(9900051), "");
}

// The player presses a key in play: the map frame's input update then begins a new ask of the
// saves.
void PressAKeyInPlay() {
  g_InputState.liveNew[0] = 1;
  if (PlayerPressedAnything(g_InputState)) BeginSaveAsk();
  g_InputState.liveNew[0] = 0;
}

// Boxes about a save that may not be read, in the debug log each box adds to.
int UnreadableSaveBoxes() {
  int n = 0;
  for (size_t at = DebugLogText.find("could not be read"); at != std::string::npos;
       at = DebugLogText.find("could not be read", at + 1))
    ++n;
  return n;
}

// A save the player's user may not read is said so once each time the title's Continue asks for
// it, and nothing then says that there is no save, whether or not the game folder (and so its
// error log) may be written; once its permissions are put right while the game runs, Continue
// loads it.
void ContinueAsAnotherUser(DemoMenu& game, bool gameFolderWritable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  game.SaveFromTheMenu();
  ASSERT_TRUE(fs::exists(game.SavePath()));
  const std::string folder = fs::path(game.SavePath()).parent_path().parent_path().string();
  const std::string save = folder + "/Save";
  ASSERT_EQ(chown(folder.c_str(), gameFolderWritable ? nobody->pw_uid : 0, 0), 0);
  using fs::perms;
  const perms enter = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  fs::permissions(folder, enter);
  fs::permissions(save, perms::none);
  // The game started again: nothing of the save is known yet.
  AssignSaveCache(SaveCache());
  DebugLogText.clear();
  for (int ask = 1; ask <= 2; ++ask) {
    g_GameRuntime.lastErrorText.clear();
    g_MessageRequests.clear();
    const AsUser user(nobody->pw_uid);
    ASSERT_TRUE(user.changed());
    PressAKeyInPlay();
    game.ContinueFromTheTitle();
    EXPECT_NE(g_GameRuntime.lastErrorText.find("could not be read; please check the folder's access permissions\nSave\n"),
              std::string::npos)
        << "ask " << ask << ": " << g_GameRuntime.lastErrorText;
    EXPECT_EQ(UnreadableSaveBoxes(), ask);
    for (const std::string& message : g_MessageRequests)
      EXPECT_EQ(message.find("There is no saved journey"), std::string::npos) << "ask " << ask;
    EXPECT_EQ(game.Get(V(kStarted)), 0) << "ask " << ask;
  }
  // Put right by its owner while the game runs.
  fs::permissions(save, enter);
  {
    PressAKeyInPlay();
    const AsUser user(nobody->pw_uid);
    ASSERT_TRUE(user.changed());
    game.ContinueFromTheTitle();
  }
  EXPECT_EQ(game.Get(V(kStarted)), 1) << "the save did not load";
  // The map frame's reset after a load, which does not run here, lets the runners go on; the
  // flags are global and would stop the next test's.
  g_GameRuntime.stateReplaced = 0;
  g_StateLoadedFlag = 0;
}

TEST_F(DemoMenu, ContinueSaysEachTimeThatTheSaveCannotBeReadUntilItCan) { ContinueAsAnotherUser(*this, true); }

// Without a save, Continue says so.
TEST_F(DemoMenu, ContinueWithoutASaveSaysThereIsNone) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "an empty Save folder" : "no Save folder");
    if (folder) fs::create_directories(fs::path(SavePath()).parent_path());
    g_MessageRequests.clear();
    ContinueFromTheTitle();
    EXPECT_NE(std::find(g_MessageRequests.begin(), g_MessageRequests.end(), "There is no saved journey yet."),
              g_MessageRequests.end());
  }
}

// The demo with a list of saves of its own: three values of each of four slots, read at once
// into one variable (the shop's price), which holds the last: system value 24 of slot 4.
class DemoSaveList : public DemoMenu {
 protected:
  void SetUp() override {
    plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
    plavo::tools::TestCommonEvent list;
    list.name = "Save list";
    list.commands.clear();
    for (int32_t slot = 1; slot <= 4; ++slot) {
      for (const int32_t value : {V(kStarted), V(4), 9000024}) {
        plavo::tools::TestCommand read;
        read.arguments = {221, V(5), slot, value};
        list.commands.push_back(read);
      }
    }
    list.commands.emplace_back();
    game.commonEvents.push_back(list);
    listEvent_ = static_cast<int>(game.commonEvents.size()) - 1;
    Boot(game);
    g_MapState.commonRunners.clear();
    g_VariableStore.SetIntByCallId(V(kStarted), 1);
  }
  int listEvent_ = 0;
};

// A list of saves shown from a Save folder the player's user may not read: however many values
// of however many slots it reads, one box for the showing; the next showing, after the player
// pressed a key, reads them again and says so again, once.
TEST_F(DemoSaveList, AListOfSavesTheUserCannotReadSaysSoOncePerShowing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  SaveFromTheMenu();
  const std::string save = fs::path(SavePath()).parent_path().string();
  for (int slot = 2; slot <= 4; ++slot) fs::copy_file(SavePath(), save + "/SaveData0" + std::to_string(slot) + ".sav");
  fs::permissions(save, fs::perms::none);
  AssignSaveCache(SaveCache());
  DebugLogText.clear();
  for (int showing = 1; showing <= 2; ++showing) {
    {
      const AsUser user(nobody->pw_uid);
      ASSERT_TRUE(user.changed());
      PressAKeyInPlay();
      RunCommon(listEvent_);
    }
    EXPECT_EQ(UnreadableSaveBoxes(), showing) << DebugLogText;
  }
  fs::permissions(save, fs::perms::owner_all);
  // Readable again: the list reads the saves.
  PressAKeyInPlay();
  RunCommon(listEvent_);
  EXPECT_EQ(UnreadableSaveBoxes(), 2);
  EXPECT_EQ(Get(V(5)), 1) << "system value 24 of slot 4";
}

TEST_F(DemoMenu, ContinueSaysEachTimeThatTheSaveCannotBeReadWhereNoErrorLogCanBeWritten) {
  ContinueAsAnotherUser(*this, false);
}

// The cancel key opens the menu and closes it again. Every runner waiting for the key reads
// the press that cancels the menu's choice in the same frame, before the choice window reads it:
// the menu's key must not be waiting then, or it opens the menu again at once.
TEST_F(DemoMenu, TheCancelKeyClosesTheMenu) {
  g_MapState.commonRunners = BuildCommonEventRunners();
  g_InputState = InputState();
  const auto frame = [](bool cancel) {
    g_InputState.buttonNew[1] = cancel ? 1 : 0;
    g_InputState.buttonHeld[1] = cancel ? 1 : 0;
    RunInterpreterFrame();
  };
  for (int i = 0; i < 5; ++i) frame(false);
  frame(true);
  bool opened = false;
  for (int i = 0; i < 10 && !opened; ++i) {
    frame(false);
    opened = !g_GameRuntime.choiceText.empty();
  }
  ASSERT_TRUE(opened) << "the cancel key did not open the menu";
  g_GameRuntime.choiceText.clear();
  frame(true);
  // The choice window, after the frame's runners: the cancel choice.
  ReturnChoiceResult(g_GameRuntime, g_GameRuntime.cancelChoice + 2);
  LinkChoiceWindowRunner(g_GameRuntime, -1, kNoRunner);
  for (int i = 0; i < 20 && g_GameRuntime.choiceText.empty(); ++i) frame(false);
  EXPECT_TRUE(g_GameRuntime.choiceText.empty()) << "the menu opened again";
  EXPECT_EQ(Get(V(kMenuCalled)), 0);

  // A new press opens it again.
  frame(true);
  for (int i = 0; i < 10 && g_GameRuntime.choiceText.empty(); ++i) frame(false);
  EXPECT_FALSE(g_GameRuntime.choiceText.empty()) << "the cancel key did not open the menu a second time";
}

}  // namespace
