// Tests of the library log's file bytes: byte-order mark, time stamps, indentation, continued
// lines, the line-feed rule, UTF-8 output, formatted entries, long entries, and disabled output.
// They run in a fresh process in its own folder, since the log's folder is fixed at first use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "tests/fixtures/temp_pattern.h"

namespace ZeRad {
namespace {

std::string ReadLog() {
  std::ifstream in("Log.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "<T>" in the expected text stands for a time stamp; everything else must match exactly.
bool Matches(const std::string& actual, const std::string& expected) {
  std::string pattern;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 3, "<T>") == 0) {
      pattern += "[0-9]+";
      i += 2;
    } else if (std::string("\\^$.|?*+()[]{}").find(expected[i]) != std::string::npos) {
      pattern += '\\';
      pattern += expected[i];
    } else {
      pattern += expected[i];
    }
  }
  return std::regex_match(actual, std::regex(pattern));
}

struct Case {
  const char* name;
  std::function<void()> write;
  std::string expected;  // the file after the byte-order mark
};

[[noreturn]] void RunFileByteCases() {
    std::string folder = plavo_test::TempPath("plavo_log_XXXXXX");
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::exit(2);
    SetNarrowCharCode(CHARCODE_UTF8);  // as the engine does first
    Log_SetOutputEnabled(1);
    const std::u16string longText(600, u'z');
    const std::vector<Case> cases = {
        {"letter and line feed", [] { AppendLogUtf16(u"A\n"); }, "<T>:A\r\n"},
        {"two indent levels",
         [] {
           Log_Open();
           IndentLog();
           IndentLog();
           AppendLogUtf16(u"x\n");
         },
         "<T>:\t\tx\r\n"},
        {"unindent stops at zero",
         [] {
           Log_Open();
           UnindentLog();
           AppendLogUtf16(u"x\n");
         },
         "<T>:x\r\n"},
        {"continued line",
         [] {
           AppendLogUtf16(u"abc");
           AppendLogUtf16(u"def\n");
         },
         "<T>:abcdef\r\n"},
        {"two lines, one stamp", [] { AppendLogUtf16(u"a\nb\n"); }, "<T>:a\r\nb\r\n"},
        {"kept from the first CR LF on", [] { AppendLogUtf16(u"a\nb\r\nc\nd"); }, "<T>:a\r\nb\r\nc\nd"},
        {"Japanese as UTF-8", [] { AppendLogUtf16(u"初期化\n"); }, "<T>:\xE5\x88\x9D\xE6\x9C\x9F\xE5\x8C\x96\r\n"},
        {"Shift-JIS text", [] { AppendLogShiftJis("\x82\xA0\n"); }, "<T>:\xE3\x81\x82\r\n"},
        {"narrow UTF-8 text", [] { Log_AppendNarrow("caf\xC3\xA9\n"); }, "<T>:caf\xC3\xA9\r\n"},
        {"formatted UTF-16", [] { AppendLogFormatUtf16(u"%d-%s", 5, u"x"); }, "<T>:5-x\r\n"},
        {"formatted wide", [] { AppendLogFormatWide(u"%.3f", 0.5); }, "<T>:0.500\r\n"},
        {"formatted Shift-JIS", [] { AppendLogFormatShiftJis("n=%03d", 7); }, "<T>:n=007\r\n"},
        {"long entry", [&longText] { AppendLogUtf16(longText.c_str()); }, "<T>:" + std::string(600, 'z')},
        {"long narrow entry", [] { Log_AppendNarrow(std::string(600, 'y').c_str()); }, "<T>:" + std::string(600, 'y')},
        {"narrow Shift-JIS text",
         [] {
           SetNarrowCharCode(CHARCODE_SHIFTJIS);
           Log_AppendNarrow("\x95\x5C\\x\x83\x5C\n");
           SetNarrowCharCode(CHARCODE_UTF8);
         },
         "<T>:表\\xソ\r\n"},
        {"narrow Big5 text",
         [] {
           SetNarrowCharCode(CHARCODE_BIG5);
           Log_AppendNarrow("\xB3\x5C\\x\n");
           SetNarrowCharCode(CHARCODE_UTF8);
         },
         "<T>:許\\x\r\n"},
    };
    bool ok = true;
    for (const Case& c : cases) {
      Log_Close();  // the next entry creates the file anew
      c.write();
      const std::string log = ReadLog();
      if (log.compare(0, 3, "\xEF\xBB\xBF") != 0 || !Matches(log.substr(3), c.expected)) {
        std::fprintf(stderr, "case %s: got [%s]\n", c.name, log.c_str());
        ok = false;
      }
    }
    std::exit(ok ? 0 : 1);
}

TEST(LogTest, FileBytes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunFileByteCases(), ::testing::ExitedWithCode(0), "");
}

TEST(LogTest, DisabledOutputWritesNothingButKeepsTheError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string folder = plavo_test::TempPath("plavo_log_XXXXXX");
        if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::exit(2);
        Log_SetOutputEnabled(0);
        const int result = AppendLogUtf16WithErrorCode(5, u"failed");
        const bool noFile = access("Log.txt", F_OK) != 0;
        const bool stored = GetLastErrorCode() == 5 && std::u16string(GetLastErrorText()) == u"failed";
        const bool failValue = AppendLogAndFail("x") == -1 && AppendLogUtf16(u"y\n") == 0;
        std::exit(result == -1 && noFile && stored && failValue ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LogTest, UnwritableFolderLosesEntriesQuietly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string folder = plavo_test::TempPath("plavo_log_XXXXXX");
        if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::exit(2);
        Log_SetOutputEnabled(1);
        AppendLogUtf16(u"first\n");
        // The folder goes away: entries are dropped and the writer still reports success.
        if (rmdir(folder.c_str()) != 0 &&
            (unlink((folder + "/Log.txt").c_str()) != 0 || rmdir(folder.c_str()) != 0)) {
          std::exit(3);
        }
        std::exit(AppendLogUtf16(u"second\n") == 0 && AppendLogUtf16WithErrorCode(4, u"third") == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Threads that write the very first entries at once open the log once: every entry reaches the
// file exactly once, after a single byte-order mark. Opened twice, the second opening deleted
// the file under the first thread's entries and set up the log lock again while it was held,
// which could leave the other writers waiting on it for ever.
[[noreturn]] void FirstEntriesFromManyThreads() {
  std::string folder = plavo_test::TempPath("plavo_log_XXXXXX");
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::exit(2);
  Log_SetOutputEnabled(1);
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  int badRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    Log_Close();  // the next entries open the log anew
    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t, &ready, &done] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        const std::u16string text = u"writer " + std::u16string(1, static_cast<char16_t>(u'A' + t)) + u"\n";
        AppendLogUtf16(text.c_str());
        done.fetch_add(1);
      });
    }
    // Writers stuck on the log lock never end: give them a minute, then fail.
    for (int waited = 0; done.load() < kThreads; ++waited) {
      if (waited == 60000) {
        std::fprintf(stderr, "round %d: %d of %d writers still waiting on the log\n", round, kThreads - done.load(), kThreads);
        std::_Exit(3);
      }
      usleep(1000);
    }
    for (std::thread& w : writers) w.join();
    const std::string log = ReadLog();
    bool ok = log.compare(0, 3, "\xEF\xBB\xBF") == 0 && log.find("\xEF\xBB\xBF", 3) == std::string::npos;
    for (int t = 0; t < kThreads && ok; ++t) {
      const std::string entry = std::string(":writer ") + static_cast<char>('A' + t) + "\r\n";
      const size_t at = log.find(entry);
      ok = at != std::string::npos && log.find(entry, at + 1) == std::string::npos;
    }
    if (!ok) {
      if (badRounds == 0) std::fprintf(stderr, "round %d: [%s]\n", round, log.c_str());
      ++badRounds;
    }
  }
  if (badRounds != 0) std::fprintf(stderr, "%d of %d rounds lost or doubled entries\n", badRounds, kRounds);
  std::exit(badRounds == 0 ? 0 : 1);
}

TEST(LogTest, FirstEntriesFromManyThreadsOpenTheLogOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstEntriesFromManyThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ZeRad
