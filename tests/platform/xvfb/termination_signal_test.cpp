// SIGTERM at each moment the player may wait at ends it within 5 s as a close of the game does:
// a box of the start-up (the crash guard's, in a window of the player's own or the desktop's; that
// of a Game.ini the user may not write), an error box in play, the Game.ini the exit cannot write,
// the show of the window, and the connection to a display that never answers. The box goes with
// the signal and no other box waits after it; Game.ini says the start ended, and what could not
// be written is said on standard error and in the error log.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/whole_file.h"
#include "fixtures/xvfb_player.h"

namespace termination_signal {

namespace fs = std::filesystem;

void PauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The box of a Game.ini that cannot be written, in either language of the game.
int GameIniFailures(const std::string& text) {
  return CountOf(text, "Game.iniに書き込めませんでした") + CountOf(text, "Unable to write to Game.ini");
}

// A process's state letter from /proc ('T' stopped, 'Z' ended and not waited for); 0 when gone.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
}

bool Alive(pid_t pid) {
  const char state = StateOf(pid);
  return state != '\0' && state != 'Z';
}

// The threads of a process other than its main one that would take SIGINT or SIGTERM (neither
// blocked), with their names. Whichever thread takes a signal runs the handler, and one taken
// by a worker reaches the main thread's looks only when that worker next runs.
std::vector<std::string> OtherThreadsTakingTheEndSignals(pid_t pid) {
  std::vector<std::string> takers;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    if (task.path().filename() == std::to_string(pid)) continue;
    std::ifstream status(task.path() / "status");
    std::string name;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(5);
      if (line.rfind("SigBlk:", 0) != 0) continue;
      const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
      const unsigned long long endSignals = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
      if ((blocked & endSignals) != endSignals) takers.push_back(task.path().filename().string() + name);
    }
  }
  return takers;
}

// A display's server that takes the connection and never answers: a TCP listener on the port of
// display number N (6000 + N) on this machine.
class SilentDisplay {
 public:
  SilentDisplay() {
    for (int number = 40; number < 100 && display_.empty(); ++number) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return;
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(6000 + number));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 4) == 0) {
        listener_ = fd;
        display_ = "127.0.0.1:" + std::to_string(number);
      } else {
        close(fd);
      }
    }
  }
  ~SilentDisplay() {
    for (const int fd : accepted_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;

  const std::string& display() const { return display_; }
  // Whether a client has connected (taken, and kept unanswered).
  bool Connected() {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return !accepted_.empty();
  }

 private:
  int listener_ = -1;
  std::string display_;
  std::vector<int> accepted_;
};

class TerminationSignalTest : public plavo_test::XvfbPlayerTest {
 protected:
  TerminationSignalTest() : XvfbPlayerTest(1024, 768, {"Xvfb", "xdotool"}, Game::kTestGame) {}
  void TearDown() override { plavo_test::KillChild(pid_); }

  std::string GameIni() const { return ReadWholeFile(game_ + "/Game.ini"); }
  std::string Log() const { return ReadWholeFile(game_ + "/Game_ErrorLog.txt"); }
  bool ShowsAWindow() const {
    return !server_->VisibleWindow(pid_, [](const auto& b) { return b.width > 0 && b.height > 0; }).empty();
  }
  // The game's start-up has finished (Game.ini written after it) and play has raised the test
  // game's first error box, which waits for a key.
  bool InPlayAtAnErrorBox() const {
    return GameIni().rfind("Start=0", 0) == 0 && Log().find("--------------------") != std::string::npos;
  }

  // The player started with `environment` in the C locale, its standard error into `errors`.
  void StartInTheCLocale(std::vector<std::pair<std::string, std::string>> environment, const std::string& errors) {
    plavo_test::PlayerStart start;
    start.environment = std::move(environment);
    start.environment.insert(start.environment.end(), {{"LANG", "C"}, {"LC_ALL", "C"}});
    start.errors = errors;
    pid_ = StartPlayer(start);
  }
  // No thread of the player but its main one would take SIGINT or SIGTERM.
  void ExpectOnlyTheMainThreadTakesTheEndSignals() const {
    const std::vector<std::string> takers = OtherThreadsTakingTheEndSignals(pid_);
    EXPECT_TRUE(takers.empty()) << takers.size() << " other threads would take the signal, the first "
                                << (takers.empty() ? "" : takers.front());
  }
  // SIGTERM (and SIGCONT, for a player stopped at a moment): whether the player ended within 5 s.
  // It is gone after it either way (killed when still there).
  bool EndedBySigtermWithinFiveSeconds(int* status) {
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);
    const bool ended = plavo_test::EndsWithin(pid_, 500, 10, status);
    if (!ended) plavo_test::KillChild(pid_);
    pid_ = -1;
    return ended;
  }

  pid_t pid_ = -1;
};

// Each moment: what the game folder holds, how the player runs, when it is there; then SIGTERM
// (and SIGCONT, for a player stopped at the moment).
struct Moment {
  const char* name;
  std::function<void()> prepare;
  std::vector<std::pair<std::string, std::string>> environment;
  bool asNobody;
  std::function<bool()> reached;
  std::function<void()> atMoment;  // before the signal
  bool endsBySignalItself;         // nothing of the game begun: the signal's own action ends it
  int gameIniFailuresSaid;         // on standard error, and in the log
  bool gameIniFinished;            // Game.ini holds Start=0 after it; else it is as before
};

TEST_F(TerminationSignalTest, SigtermEndsThePlayerWithinFiveSecondsAtEveryMoment) {
  const passwd* nobody = getpwnam("nobody");
  const bool canBeNobody = geteuid() == 0 && nobody != nullptr;
  fs::permissions(folder_.path(), fs::perms::others_exec, fs::perm_options::add);
  const std::string errors = folder_.path() + "/player-errors.txt";
  const std::string standIn = folder_.path() + "/bin";
  const std::string standInPid = folder_.path() + "/box-pid";
  SilentDisplay silent;
  ASSERT_FALSE(silent.display().empty()) << "no free port for a display of our own";
  const auto closeTheFolder = [&] {
    // Root's again: the player's user may read it but write neither it nor Game.ini.
    ASSERT_EQ(chown(game_.c_str(), 0, 0), 0);
    fs::permissions(game_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    if (fs::exists(game_ + "/Game.ini")) {
      ASSERT_EQ(chown((game_ + "/Game.ini").c_str(), 0, 0), 0);
    }
  };
  const auto crashGuard = [&] { WriteWholeFile(game_ + "/Game.ini", "Start=1\r\n"); };
  const auto crashGuardShows = [&] { return Log().find("SoftModeFlag=1") != std::string::npos && ShowsAWindow(); };
  const std::vector<std::pair<std::string, std::string>> ownBox = {{"PLAVO_SYSTEM_MESSAGE_BOX", "off"}};

  const Moment moments[] = {
      {"the crash guard's box in a window of the player's own", crashGuard, ownBox, false, crashGuardShows, nullptr,
       false, 0, true},
      {"the crash guard's box of the desktop", crashGuard,
       {{"PATH", standIn + ":" + std::getenv("PATH")}}, false, [&] { return fs::exists(standInPid); }, nullptr, false,
       0, true},
      {"the box of a Game.ini the user may not write",
       [&] {
         WriteWholeFile(game_ + "/Game.ini", "Start=0\r\n");
         WriteWholeFile(game_ + "/Game_ErrorLog.txt", "");
         ASSERT_EQ(chown((game_ + "/Game_ErrorLog.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         closeTheFolder();
       },
       ownBox, true, [&] { return GameIniFailures(Log()) > 0 && ShowsAWindow(); }, nullptr, false, 2, false},
      {"an error box in play", nullptr, {}, false, [&] { return InPlayAtAnErrorBox(); }, nullptr, false, 0, true},
      {"the Game.ini the exit may not write",
       [&] { ASSERT_EQ(chown(game_.c_str(), nobody->pw_uid, nobody->pw_gid), 0); }, {}, true,
       [&] { return InPlayAtAnErrorBox(); }, closeTheFolder, false, 1, true},
      {"the show of the window", nullptr, {{"PLAVO_STOP_AT", "window"}}, false, [&] { return StateOf(pid_) == 'T'; }, nullptr,
       false, 0, true},
      {"the connection to a display that never answers", nullptr, {{"DISPLAY", silent.display()}}, false,
       [&] { return silent.Connected(); }, nullptr, true, 0, false},
  };

  // The desktop's box program, standing in for one that waits for its user.
  fs::create_directories(standIn);
  WriteWholeFile(standIn + "/zenity", "#!/bin/sh\necho $$ > " + standInPid + "\nexec sleep 600\n");
  fs::permissions(standIn + "/zenity", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    if (m.asNobody && !canBeNobody) {
      std::printf("skipped (needs root and a user nobody): %s\n", m.name);
      continue;
    }
    closeTheFolder();
    for (const char* name : {"/Game.ini", "/Game_ErrorLog.txt"}) fs::remove(game_ + name);
    fs::remove(standInPid);
    if (m.prepare) m.prepare();
    if (HasFatalFailure()) return;
    const std::string gameIniBefore = GameIni();

    plavo_test::PlayerStart start;
    start.environment = {{"PLAVO_GRAPHICS", "software"}, {"LANG", "C"}, {"LC_ALL", "C"}};
    start.environment.insert(start.environment.end(), m.environment.begin(), m.environment.end());
    start.errors = errors;
    if (m.asNobody) {
      start.user = static_cast<int>(nobody->pw_uid);
      start.group = static_cast<int>(nobody->pw_gid);
    }
    pid_ = StartPlayer(start);
    ASSERT_GT(pid_, 0);
    bool reached = false;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!(reached = m.reached()) && std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "the player " << plavo_test::HowItEnded(status) << " before the moment\n" << ReadWholeFile(errors);
      }
      PauseMs(50);
    }
    ASSERT_TRUE(reached) << "the moment was not reached\n" << ReadWholeFile(errors);
    // The player waits there.
    PauseMs(300);
    ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "the player ended by itself: " << plavo_test::HowItEnded(status);
    if (m.atMoment) m.atMoment();
    if (HasFatalFailure()) return;

    const bool ended = EndedBySigtermWithinFiveSeconds(&status);
    if (!ended) {
      ADD_FAILURE() << "still running 5 s after SIGTERM\n" << ReadWholeFile(errors);
      continue;
    }
    if (m.endsBySignalItself) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << plavo_test::HowItEnded(status);
      EXPECT_FALSE(fs::exists(game_ + "/Game_ErrorLog.txt"));
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << plavo_test::HowItEnded(status);
    }
    if (m.gameIniFinished) {
      EXPECT_EQ(GameIni().rfind("Start=0\r\n", 0), 0U) << GameIni();
    } else {
      EXPECT_EQ(GameIni(), gameIniBefore);
    }
    const std::string said = ReadWholeFile(errors);
    EXPECT_EQ(GameIniFailures(said), m.gameIniFailuresSaid) << said;
    EXPECT_EQ(GameIniFailures(Log()), m.gameIniFailuresSaid) << Log();
    // The desktop's box went with the player.
    if (fs::exists(standInPid)) {
      const pid_t box = std::stoi(ReadWholeFile(standInPid));
      for (int i = 0; i < 100 && Alive(box); ++i) PauseMs(10);
      EXPECT_FALSE(Alive(box)) << "the desktop's box still waits";
      if (Alive(box)) kill(box, SIGKILL);
    }
  }
}

// SIGTERM in the middle of the start's slow steps (the library's start, at its first frame, as a
// hardware device is made, fills its colour table or the default font clears its cache; the title
// block, as it begins) ends the start there, on every back end, as a close of the game does:
// status 0 within 5 s, and Game.ini says the start ended (it held Start=1 from just before the
// library's start). The start went on to the end of its title block before, where play's first
// pump saw the close, and the library's start to its end: seconds more on a loaded machine. The
// player stops itself at the moment and, should the start go on after the signal, again at the
// next moment it must not reach: the step's own look ended it, not one after it. For a step that
// repeats its work (the colour table's slices, the font cache's rows, the first frames) that
// moment is the step's own end, as a look after the step ends the start before any later moment.
TEST_F(TerminationSignalTest, SigtermInTheMiddleOfTheStartEndsItThere) {
  const std::string errors = folder_.path() + "/player-errors.txt";
  struct Case {
    const char* graphics;
    const char* moment;
    const char* notReached;  // after the signal
    bool olderBackEndChosen = false;  // Game.ini asks for Direct3D 9: no Direct3D 11 start before it
  };
  const Case cases[] = {{"software", "presented", "first-frames"},
                        {"software", "title", "play"},
                        {"d3d11", "presented", "first-frames"},
                        {"d3d9", "title", "play"},
                        {"d3d11", "colour-table", "colour-table-filled"},
                        {"d3d9", "colour-table", "colour-table-filled"},
                        {"d3d11", "font-cache", "font-cache-cleared"},
                        {"d3d9", "font-cache", "font-cache-cleared"},
                        {"d3d11", "device-set-up", "device"},
                        {"d3d9", "device-set-up", "device", true}};
  for (const auto& [graphics, moment, notReached, olderBackEndChosen] : cases) {
    SCOPED_TRACE(std::string(graphics) + " at " + moment);
    fs::remove(game_ + "/Game.ini");
    if (olderBackEndChosen) WriteWholeFile(game_ + "/Game.ini", "Start=0\r\nOld_DirectX_Use=1\r\n");
    plavo_test::PlayerStart start;
    start.environment = {{"PLAVO_GRAPHICS", graphics}, {"LIBGL_ALWAYS_SOFTWARE", "1"},
                         {"PLAVO_STOP_AT", std::string(moment) + "," + notReached}, {"LANG", "C"}, {"LC_ALL", "C"}};
    start.errors = errors;
    pid_ = StartPlayer(start);
    ASSERT_GT(pid_, 0);
    int status = 0;
    const auto waitForStop = [&](int seconds) {
      for (int i = 0; i < seconds * 100; ++i) {
        const pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (got == pid_) return true;
        PauseMs(10);
      }
      return false;
    };
    ASSERT_TRUE(waitForStop(300) && WIFSTOPPED(status)) << "the player did not stop at the moment: "
                                                        << plavo_test::HowItEnded(status) << "\n" << ReadWholeFile(errors);
    // The signal must reach the thread that looks for it at once, whatever the other threads do.
    ExpectOnlyTheMainThreadTakesTheEndSignals();
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);
    const bool ended = waitForStop(5);
    if (ended && WIFSTOPPED(status)) {
      ADD_FAILURE() << "the start went on to the moment \"" << notReached << "\" after SIGTERM";
      kill(pid_, SIGCONT);
      ASSERT_TRUE(waitForStop(60) && !WIFSTOPPED(status)) << "still running a minute after SIGTERM";
    } else if (!ended) {
      plavo_test::KillChild(pid_);
      pid_ = -1;
      ADD_FAILURE() << "still running 5 s after SIGTERM";
      continue;
    }
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << plavo_test::HowItEnded(status);
    EXPECT_EQ(GameIni().rfind("Start=0\r\n", 0), 0U) << GameIni();
  }
}

// After SIGTERM the process is gone within 5 s, not only ended by its own code: a library of the
// process whose exit handler waits for a job of its own (here a module preloaded into the player,
// whose handler waits half a minute for its worker) does not hold it once Game.ini is written. A
// start cut short in the library's start, and one ended after it, as the title block begins.
TEST_F(TerminationSignalTest, SigtermEndsTheProcessWithoutWaitingForItsLibrariesExitHandlers) {
  const std::string errors = folder_.path() + "/player-errors.txt";
  const std::string module = (fs::read_symlink("/proc/self/exe").parent_path() / "libplavo_slow_exit.so").string();
  ASSERT_TRUE(fs::exists(module)) << module;
  for (const char* moment : {"presented", "title"}) {
    SCOPED_TRACE(moment);
    fs::remove(game_ + "/Game.ini");
    StartInTheCLocale({{"PLAVO_GRAPHICS", "software"}, {"PLAVO_STOP_AT", moment}, {"LD_PRELOAD", module}}, errors);
    ASSERT_GT(pid_, 0);
    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 30000 && (got = waitpid(pid_, &status, WNOHANG | WUNTRACED)) == 0; ++i) PauseMs(10);
    ASSERT_TRUE(got == pid_ && WIFSTOPPED(status)) << "the player did not stop at the moment: "
                                                    << plavo_test::HowItEnded(status) << "\n" << ReadWholeFile(errors);
    const bool ended = EndedBySigtermWithinFiveSeconds(&status);
    ASSERT_TRUE(ended) << "still there 5 s after SIGTERM; Game.ini: " << GameIni();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << plavo_test::HowItEnded(status);
    EXPECT_EQ(GameIni().rfind("Start=0\r\n", 0), 0U) << GameIni();
  }
}

// The MIDI synthesizer's library on a slow disk (a preloaded module makes its sound font's load,
// or its release, wait 20 s): SIGTERM ends the process within 5 s while the load runs, before the
// release (the signal at the title block) and while the release runs (in the end that follows
// the game's window destroyed in play). The start ran the load, and the end the release, on the
// main thread, where the signal was seen only once the call returned.
TEST_F(TerminationSignalTest, SigtermEndsTheProcessAroundTheSynthesizersSlowLoadAndRelease) {
  const std::string errors = folder_.path() + "/player-errors.txt";
  const std::string module = (fs::read_symlink("/proc/self/exe").parent_path() / "libplavo_slow_synth.so").string();
  ASSERT_TRUE(fs::exists(module)) << module;
  const std::string mark = folder_.path() + "/in-the-slow-call";
  struct Case {
    const char* slowCall;
    const char* stopAt;  // the signal comes there; else once the slow call has begun
    bool closedInPlay;   // the game's window is destroyed at the first error box in play
  };
  const Case cases[] = {{"load", "", false}, {"release", "title", false}, {"release", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slowCall) + (*c.stopAt != 0 ? std::string(", signal at ") + c.stopAt : ", signal inside it"));
    fs::remove(game_ + "/Game.ini");
    fs::remove(game_ + "/Game_ErrorLog.txt");
    fs::remove(mark);
    StartInTheCLocale({{"PLAVO_GRAPHICS", "software"}, {"LD_PRELOAD", module}, {"PLAVO_TEST_SLOW_SYNTH", c.slowCall},
                       {"PLAVO_TEST_SLOW_SYNTH_MARK", mark}, {"PLAVO_STOP_AT", c.stopAt}},
                      errors);
    ASSERT_GT(pid_, 0);
    int status = 0;
    pid_t got = 0;
    std::string closed;
    const auto there = [&] {
      got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
      if (got != 0 || *c.stopAt != 0) return got != 0;
      if (c.closedInPlay && closed.empty() && InPlayAtAnErrorBox()) {
        closed = server_->VisibleWindow(pid_, [](const auto& b) { return b.width == 640 && b.height == 480; });
        if (!closed.empty()) server_->Run("xdotool windowclose " + closed);
      }
      return fs::exists(mark);
    };
    for (int i = 0; i < 9000 && !there(); ++i) PauseMs(10);
    if (*c.stopAt != 0) {
      ASSERT_TRUE(got == pid_ && WIFSTOPPED(status)) << "the player did not stop at the moment: "
                                                      << plavo_test::HowItEnded(status) << "\n" << ReadWholeFile(errors);
    } else {
      ASSERT_TRUE(got == 0 && fs::exists(mark)) << "the slow call was not reached: "
                                                << (got != 0 ? plavo_test::HowItEnded(status) : "still running") << "\n"
                                                << ReadWholeFile(errors);
    }
    const bool ended = EndedBySigtermWithinFiveSeconds(&status);
    if (!ended) {
      ADD_FAILURE() << "still there 5 s after SIGTERM; Game.ini: " << GameIni();
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << plavo_test::HowItEnded(status);
    EXPECT_EQ(GameIni().rfind("Start=0\r\n", 0), 0U) << GameIni();
  }
}

// The threads that other libraries start as the player opens its devices leave SIGINT and
// SIGTERM to the main thread, as the player's own do: a preloaded module stands in for those
// libraries (each SDL subsystem's start, each audio device, pad and window opened and each OpenGL
// context made starts a thread "lib-worker" of its own, as a sound server's client does), on every
// back end; and so does the display probe's thread, which connects to the display while the main
// thread waits for it a bounded time. Such a thread starts with the mask of the thread that made
// it: the main thread's, which takes the signals.
TEST_F(TerminationSignalTest, ThreadsOfTheLibrariesBehindTheDevicesLeaveTheSignalsToTheMainThread) {
  const std::string errors = folder_.path() + "/player-errors.txt";
  const std::string module =
      (fs::read_symlink("/proc/self/exe").parent_path() / "libplavo_thread_starting.so").string();
  ASSERT_TRUE(fs::exists(module)) << module;
  SilentDisplay silent;
  ASSERT_FALSE(silent.display().empty()) << "no free port for a display of our own";
  const auto workers = [&] {
    int n = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error))
      n += ReadWholeFile((task.path() / "comm").string()) == "lib-worker\n" ? 1 : 0;
    return n;
  };
  struct Case {
    const char* name;
    std::pair<std::string, std::string> setting;
  };
  const Case cases[] = {{"software", {"PLAVO_GRAPHICS", "software"}},
                        {"d3d11", {"PLAVO_GRAPHICS", "d3d11"}},
                        {"d3d9", {"PLAVO_GRAPHICS", "d3d9"}},
                        {"the probe of a display that never answers", {"DISPLAY", silent.display()}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(game_ + "/Game.ini");
    const bool probe = c.setting.first == "DISPLAY";
    StartInTheCLocale({c.setting, {"LD_PRELOAD", module}, {"PLAVO_STOP_AT", "title"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, errors);
    ASSERT_GT(pid_, 0);
    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 30000; ++i) {
      if ((got = waitpid(pid_, &status, WNOHANG | WUNTRACED)) != 0 || (probe && silent.Connected())) break;
      PauseMs(10);
    }
    if (probe) {
      ASSERT_TRUE(got == 0 && silent.Connected()) << "no connection to the display: " << plavo_test::HowItEnded(status);
    } else {
      ASSERT_TRUE(got == pid_ && WIFSTOPPED(status)) << "the player did not stop at the title: "
                                                      << plavo_test::HowItEnded(status) << "\n" << ReadWholeFile(errors);
      EXPECT_GT(workers(), 0) << "the stand-in started no thread";
    }
    ExpectOnlyTheMainThreadTakesTheEndSignals();
    const bool ended = EndedBySigtermWithinFiveSeconds(&status);
    EXPECT_TRUE(ended) << "still there 5 s after SIGTERM";
    // Before the connection, the signal's own action ends the process.
    if (ended && probe) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << plavo_test::HowItEnded(status);
    }
    if (ended && !probe) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << plavo_test::HowItEnded(status);
    }
  }
}

}  // namespace termination_signal
