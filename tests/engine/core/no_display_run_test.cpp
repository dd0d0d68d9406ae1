// Runs the player as a user starts it on a machine without any display (a server, a container, a
// game maker's build machine): no DISPLAY, no WAYLAND_DISPLAY and no SDL_VIDEODRIVER, so SDL
// chooses a driver by itself. Whatever it chooses, nobody can press a key there: every box must
// report itself and let the run go on or end, never wait.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "fixtures/demo_build.h"

namespace fs = std::filesystem;

namespace {

struct NoDisplayCase {
  const char* name;
  std::function<void(const std::string& game, const std::string& tool)> damage;
  int exitCode;         // 1 where the game cannot go on, 0 where play goes on to the frame limit
  const char* message;  // on standard error and in the error log
};

// Overwrites bytes in the middle of a file, as a broken copy or a bad disk leaves it.
void Scribble(const std::string& path, std::size_t at, std::size_t count) {
  std::string bytes = ReadWholeFile(path);
  ASSERT_GT(bytes.size(), at + count) << path;
  for (std::size_t i = 0; i < count; ++i) bytes[at + i] = '\xff';
  WriteWholeFile(path, bytes);
}

}  // namespace

TEST(NoDisplayRun, EveryBoxReportsItselfAndTheRunEnds) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER / PLAVO_SOURCE_DIR not set";
  const NoDisplayCase cases[] = {
      {"missing start map", [](const std::string& game, const std::string&) {
         fs::remove(game + "/Data/MapData/Map000.map");
       }, 1, "Map000.map"},
      {"damaged common events in the archive", [](const std::string& game, const std::string& tool) {
         Scribble(game + "/Data/BasicData/CommonEvent.dat", 40, 20);
         ASSERT_EQ(std::system(("cd " + game + " && " + tool + " archive pack Data Data.zelk > /dev/null").c_str()), 0);
         fs::rename(game + "/Data", game + "/Data.unpacked");
       }, 1, "CommonEvent.dat"},
      {"truncated database", [](const std::string& game, const std::string&) {
         fs::resize_file(game + "/Data/BasicData/DataBase.dat", 20);
       }, 0, "DataBase"},
      {"empty Game.dat", [](const std::string& game, const std::string&) {
         fs::resize_file(game + "/Data/BasicData/Game.dat", 0);
       }, 0, "Game.dat"},
  };
  for (const NoDisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
    ASSERT_NO_FATAL_FAILURE(c.damage(game, paths->tool));
    const std::string errors = folder.path() + "/stderr.txt";
    const std::string shot = folder.path() + "/last.png";
    // `timeout` only ends a run that waits; its status 124 is the fault this test looks for.
    const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER" +
                                " SDL_AUDIODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=20 PLAVO_LAST_FRAME_PNG=" + shot +
                                " timeout 120 ./Plavo 2> " + errors + " > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string stderrText = ReadWholeFile(errors);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << stderrText;
    EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
    EXPECT_NE(ReadWholeFile(game + "/Game_ErrorLog.txt").find(c.message), std::string::npos);
    // Where play goes on, it plays its frames to the limit and keeps the last one.
    EXPECT_EQ(fs::exists(shot), c.exitCode == 0) << stderrText;
  }
}

// An undamaged game run where there is no display says nothing on standard error but what the
// run's settings are worth: no library the player starts and does not need there speaks (the
// display server's client, without the runtime folder it looks in), and a device refused by
// PLAVO_GRAPHICS is said once, however often the graphics start asks for one.
TEST(NoDisplayRun, AnUndamagedRunSaysOnlyWhatItsSettingsAreWorth) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER / PLAVO_SOURCE_DIR not set";
  struct Case {
    const char* name;
    const char* environment;
    int lines;  // of standard error
  };
  const Case cases[] = {
      {"no runtime folder", "-u XDG_RUNTIME_DIR", 0},
      {"software forced", "-u XDG_RUNTIME_DIR PLAVO_GRAPHICS=software", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
    const std::string errors = folder.path() + "/stderr.txt";
    const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                c.environment + " SDL_AUDIODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=20 timeout 120 ./Plavo 2> " +
                                errors + " > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string stderrText = ReadWholeFile(errors);
    int lines = 0;
    for (char ch : stderrText) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << stderrText;
  }
}

// A display that is named (DISPLAY or WAYLAND_DISPLAY, left over from a closed session or a
// stale login) and cannot be opened ends the start: the user must learn that no window came and
// how to play without one, rather than have an unseen game run on in the folder. A run that asks
// for no window by name (SDL_VIDEODRIVER=dummy) plays headless whatever is named.
TEST(NoDisplayRun, ANamedDisplayThatDoesNotOpenEndsTheStartAndSaysWhichAndWhatToDo) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER / PLAVO_SOURCE_DIR not set";
  // No server answers on this number: the tests' own servers take the lowest free ones.
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4242"));
  struct Case {
    const char* name;
    const char* environment;  // after every display variable is unset; RUNTIME stands for an empty folder
    int exitCode;
    const char* named;   // the display the message names ("" where the run plays)
    const char* advice;  // what it says to do
  };
  const Case cases[] = {
      {"X display without a server", "DISPLAY=:4242", 1, "DISPLAY=:4242", "unset DISPLAY"},
      {"Wayland display without a compositor", "XDG_RUNTIME_DIR=RUNTIME WAYLAND_DISPLAY=plavo-nowhere", 1,
       "WAYLAND_DISPLAY=plavo-nowhere", "unset WAYLAND_DISPLAY"},
      {"both named", "XDG_RUNTIME_DIR=RUNTIME DISPLAY=:4242 WAYLAND_DISPLAY=plavo-nowhere", 1,
       "DISPLAY=:4242, WAYLAND_DISPLAY=plavo-nowhere", "unset DISPLAY WAYLAND_DISPLAY"},
      // The driver asked for is what failed, not the X display beside it.
      {"Wayland asked for by name", "XDG_RUNTIME_DIR=RUNTIME SDL_VIDEODRIVER=wayland DISPLAY=:4242", 1,
       "(SDL_VIDEODRIVER=wayland, WAYLAND_DISPLAY unset)", "unset SDL_VIDEODRIVER DISPLAY"},
      {"headless asked for", "DISPLAY=:4242 SDL_VIDEODRIVER=dummy", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
    fs::create_directory(folder.path() + "/runtime");
    std::string environment = c.environment;
    const size_t runtime = environment.find("RUNTIME");
    if (runtime != std::string::npos) environment.replace(runtime, 7, folder.path() + "/runtime");
    const std::string errors = folder.path() + "/stderr.txt";
    const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                environment + " LANG=C LC_ALL=C SDL_AUDIODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=20" +
                                " timeout 120 ./Plavo 2> " + errors + " > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string stderrText = ReadWholeFile(errors);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << stderrText;
    if (c.exitCode == 0) continue;
    const std::string log = ReadWholeFile(game + "/Game_ErrorLog.txt");
    for (const char* text : {c.named, c.advice}) {
      EXPECT_NE(stderrText.find(text), std::string::npos) << text << "\n" << stderrText;
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
    // The failed start leaves the game's Game.ini as it was (none): no crash guard armed for the
    // next start, nothing of its own written.
    EXPECT_FALSE(fs::exists(game + "/Game.ini"));
  }
}

namespace {

// A listener on the TCP port of X display N (6000 + N), as a display that does not answer: one
// that accepts every connection and never answers, as a frozen X server does, or any other
// program holding the port; or one whose queue of connections is full (it takes none from it),
// where a new connection is never made, as with a host that drops the packets. For ":N" the X
// library falls back to that port when the display has no socket of its own.
class UnansweringDisplayListener {
 public:
  enum class Kind { kAcceptsSilently, kQueueFull };
  explicit UnansweringDisplayListener(Kind kind) {
    for (int number = 4300; number < 4400 && display_ < 0; ++number) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(6000 + number));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // A queue of one: the listener's own connections fill it.
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(fd, kind == Kind::kQueueFull ? 0 : 8) == 0) {
        listener_ = fd;
        display_ = number;
        address_ = address;
      } else {
        close(fd);
      }
    }
    if (listener_ < 0) return;
    if (kind == Kind::kAcceptsSilently) {
      thread_ = std::thread([this] { Accept(); });
    } else {
      FillTheQueue();
    }
  }
  ~UnansweringDisplayListener() {
    stop_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int fd : accepted_) close(fd);
    for (int fd : fillers_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  // The display's number; below 0 when no port was free.
  int display() const { return display_; }
  int accepted() const { return accepted_count_.load(); }
  // For a full queue: whether a connection of its own was left unmade.
  bool full() const { return full_; }

 private:
  void Accept() {
    while (!stop_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      accepted_.push_back(fd);  // held open, never read nor written
      ++accepted_count_;
    }
  }
  // Connects until a connection is not made within a while: the queue is full from then on.
  void FillTheQueue() {
    for (int i = 0; i < 16 && !full_; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      fillers_.push_back(fd);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0) continue;
      pollfd wait{fd, POLLOUT, 0};
      full_ = errno == EINPROGRESS && poll(&wait, 1, 300) == 0;
    }
  }
  int listener_ = -1;
  int display_ = -1;
  sockaddr_in address_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<int> accepted_;
  std::atomic<int> accepted_count_{0};
  std::vector<int> fillers_;
  bool full_ = false;
};

}  // namespace

// A display that does not answer ends the start after a bounded wait, with the box that names
// the display and says what became of the connection: made and left unanswered (a frozen X
// server, another program on the display's port), or never made (a full queue of connections, a
// host that drops the packets); the game's Game.ini and saves stay as they were. The wait was for
// ever, and nothing was said; then a connection never made was told as one accepted.
TEST(NoDisplayRun, ADisplayThatDoesNotAnswerEndsTheStartAndSaysWhatBecameOfTheConnection) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER / PLAVO_SOURCE_DIR not set";
  using Kind = UnansweringDisplayListener::Kind;
  const struct {
    const char* name;
    Kind kind;
    const char* said;
  } cases[] = {
      {"accepts and stays silent", Kind::kAcceptsSilently, ": it accepted the connection and sent nothing back."},
      {"full queue of connections", Kind::kQueueFull,
       ": no connection to it was made within the wait (it takes no more connections, or nothing gets through to it)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnansweringDisplayListener listener(c.kind);
    ASSERT_GE(listener.display(), 0) << "no free display port";
    if (c.kind == Kind::kQueueFull) {
      ASSERT_TRUE(listener.full()) << "the queue did not fill";
    }
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
    const std::string ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n";
    WriteWholeFile(game + "/Game.ini", ini);
    fs::create_directory(game + "/Save");
    WriteWholeFile(game + "/Save/SaveData01.sav", "a save of an earlier play");
    const std::string display = ":" + std::to_string(listener.display());
    const std::string errors = folder.path() + "/stderr.txt";
    // A short answer time for the test; `timeout` ends a start that waits on regardless (124).
    const std::string command = "cd " + game + " && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=" + display +
                                " PLAVO_DISPLAY_ANSWER_MS=1500 LANG=C LC_ALL=C SDL_AUDIODRIVER=dummy" +
                                " timeout 120 ./Plavo 2> " + errors + " > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string stderrText = ReadWholeFile(errors);
    EXPECT_EQ(WEXITSTATUS(status), 1) << stderrText;
    EXPECT_EQ(listener.accepted() > 0, c.kind == Kind::kAcceptsSilently) << "the player reached the listener";
    const std::string log = ReadWholeFile(game + "/Game_ErrorLog.txt");
    for (const std::string& text : {"The display does not answer (DISPLAY=" + display + ")" + c.said, std::string("unset DISPLAY")}) {
      EXPECT_NE(stderrText.find(text), std::string::npos) << text << "\n" << stderrText;
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
    EXPECT_EQ(ReadWholeFile(game + "/Game.ini"), ini);
    EXPECT_EQ(ReadWholeFile(game + "/Save/SaveData01.sav"), "a save of an earlier play");
    int saves = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(game + "/Save")) ++saves;
    EXPECT_EQ(saves, 1);
  }
}
