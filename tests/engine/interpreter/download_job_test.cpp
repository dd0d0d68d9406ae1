// The download job against servers the test starts on 127.0.0.1: files and texts, names taken
// from URLs, folders made for the target, refusals, POST bodies, status codes, redirects, a cut
// connection, a large body, the abort, the proxy switch, TLS with a test authority, programs
// refused and zip archives unpacked.
#include "engine/interpreter/download_job.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/error_box.h"
#include "http_test_server.h"
#include "engine/core/zip_test_archive.h"
#include "engine/core/whole_file.h"

// Each networked test runs the one global download job against a server inside the test process,
// then judges it by the files in a temporary game folder, by string variables, by the count of
// error boxes and by the progress in g_DownloadJob.visible. StartDownload only sets the job going
// and PollDownload carries it on to its end, so a test either calls Get, which does both, or
// starts the job itself to look at it or abort it midway. A true return means the start was
// accepted; the outcome is visible.status, which is 0 while the job runs, 1 on success and -1 on
// failure. The job, the game folder and the settings are process-wide, so the fixture sets them
// before a test and stops the job after it.
extern char** environ;

namespace fs = std::filesystem;
using download_test::HttpRequest;
using download_test::HttpTestServer;

namespace {

// GoogleTest builds a new fixture for each test, so routes and the last request never carry over.
// TearDown runs before the members are destroyed, so server_ still answers while a leftover job is
// being stopped.
class DownloadJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs side by side apart, and the test's name does the same within
    // one run. The remove_all below clears what an earlier process with the same id may have left.
    folder_ = fs::temp_directory_path() / ("plavo_download_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    savedFolder_ = GameFolder;
    GameFolder = folder_.string() + "/";
    TestPlayFlag = 0;
    g_GameRuntime.sceneNumber = 1;  // error boxes show only while a game runs
    g_GameIni.proxyHost = "NO";  // the machine's proxy settings never reach these tests
    g_GameIni.proxyPort.clear();
  }
  void TearDown() override {
    // A test that stopped at a failed ASSERT may leave its job running. It must end before
    // GameFolder is put back and the folder removed, or it could still be writing there.
    AbortDownload();
    Finish();
    GameFolder = savedFolder_;
    TestPlayFlag = 0;
    fs::remove_all(folder_);
  }
  // Polls like the map frame until the job is idle again.
  void Finish() {
    // The limit turns a job that never ends into a failed expectation instead of a hung test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_DownloadJob.busy && std::chrono::steady_clock::now() < deadline) {
      PollDownload();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // When the job is already idle on entry the loop does not run at all, and this is then the
    // only poll.
    PollDownload();
  }
  // Returns whether the job was started, not whether it succeeded: a refused target or a 404 still
  // gives true, so callers check visible.status or the stored file. The zip tests pass a negative
  // resultTarget, which has the archive unpacked into the target.
  bool Get(const std::string& url, const std::string& target, int32_t resultTarget = 0) {
    const bool started = StartDownload(url, target, false, resultTarget, 0, false, "", false);
    Finish();
    return started;
  }
  // Looks for "_tmp" anywhere in a name, in all subfolders. A test must therefore not store a file
  // whose own name contains it.
  bool TempFilesLeft() const {
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      if (entry.path().filename().string().find("_tmp") != std::string::npos) return true;
    }
    return false;
  }

  fs::path folder_;
  std::string savedFolder_;
  HttpTestServer server_;
};

TEST(DownloadFileName, ComesFromTheLastPartOfThePath) {
  // The query has to go before the last '/' is looked for: in "file.txt?x=1/2" the last '/' lies
  // in the query and would give the name "2". The one-character "x" falls back to index.htm while
  // the longer "nofolder" gives no name. A name of ".." would mean the parent folder, so it
  // becomes index.htm too.
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://h/a/b/file.txt", "file.txt"},
      {"http://h/a/b/file.txt?x=1/2", "file.txt"},  // the query is not part of the name
      {"http://h/dir/", "index.htm"},
      {"http://h/dir/?q=name.txt", "index.htm"},
      {"x", "index.htm"},
      {"nofolder", ""},                               // no '/' after the first character
      {"http://h/a\\..\\evil", "a_.._evil"},          // one plain name, never a path
      {"http://h/..", "index.htm"},
      {"http://h/c:name", "c_name"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadFileNameFromUrl(c.url), c.name) << c.url;
}

TEST_F(DownloadJobTest, StoresTheBodyAsAFileAndPublishesTheProgress) {
  server_.Serve("/files/data.txt", "downloaded text\n");
  // The target ends in '/', so it is a folder and the name data.txt comes from the URL.
  ASSERT_TRUE(Get(server_.Url("/files/data.txt"), "Saved/"));
  EXPECT_EQ(ReadWholeFile(folder_ / "Saved" / "data.txt"), "downloaded text\n");
  EXPECT_EQ(g_DownloadJob.visible.status, 1);
  EXPECT_EQ(g_DownloadJob.visible.received, 16);
  EXPECT_EQ(g_DownloadJob.visible.total, 16);
  EXPECT_EQ(LastHttpStatus(), 200);
  // What the game's system values 43..48 and 51 read.
  EXPECT_EQ(g_GameRuntime.downloadValues, (std::array<int32_t, 6>{16, 16, g_DownloadJob.visible.bytesPerSecond,
                                                                   g_DownloadJob.visible.elapsedSeconds, 0, 1}));
  EXPECT_EQ(g_GameRuntime.downloadStatus, 200);
  EXPECT_EQ(server_.LastRequest().headers.find("User-Agent: ZELK RPG EDITOR") != std::string::npos, true);
  EXPECT_FALSE(TempFilesLeft());
}

TEST_F(DownloadJobTest, TargetFoldersAreMadeAndANamedTargetIsUsedAsIs) {
  server_.Serve("/", "root page");
  // The backslash must count as a folder separator; on Linux it would otherwise be an ordinary
  // character in a single folder name. Without a trailing '/', as in "One/renamed.dat" below, the
  // last part is the file's name.
  ASSERT_TRUE(Get(server_.Url("/"), "One\\Two/"));
  EXPECT_EQ(ReadWholeFile(folder_ / "One" / "Two" / "index.htm"), "root page");
  ASSERT_TRUE(Get(server_.Url("/"), "One/renamed.dat"));
  EXPECT_EQ(ReadWholeFile(folder_ / "One" / "renamed.dat"), "root page");
}

TEST_F(DownloadJobTest, ResultTextGoesToTheStringVariable) {
  // The length is given because a plain literal would end at its zero byte: 8 characters, the zero
  // and 6 more make 15. The whole body is sent, so the cut at the zero happens on the receiving
  // side.
  server_.Serve("/text", std::string("line one\0hidden", 15));
  ASSERT_TRUE(StartDownload(server_.Url("/text"), "", true, 3000004, 0, false, "", false));
  Finish();
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000004), "line one");  // up to the first zero byte
  EXPECT_FALSE(fs::exists(folder_ / "text"));
}

TEST_F(DownloadJobTest, RefusedTargetsAndMissingNames) {
  // The counter runs on for the whole process, so only differences from this value mean anything.
  const long boxes = g_ErrorBoxCount;
  server_.Serve("/f.txt", "x");
  // Outside test play a refused target is silent.
  EXPECT_TRUE(Get(server_.Url("/f.txt"), "../outside/"));
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  EXPECT_EQ(g_DownloadJob.visible.status, -1);
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "outside"));
  // In test play it is reported, and so is a drive name.
  TestPlayFlag = 1;
  EXPECT_TRUE(Get(server_.Url("/f.txt"), "C:/x/"));
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  // This URL yields no file name, so the job fails before any server is asked.
  EXPECT_TRUE(Get("nofolder", "x/"));
  EXPECT_EQ(g_ErrorBoxCount, boxes + 2);
  EXPECT_FALSE(g_DownloadJob.busy);
}

TEST_F(DownloadJobTest, ASecondStartWhileTheFirstRunsIsRefused) {
  server_.Route("/slow", [this](int fd, const HttpRequest&) {
    // Announces 100000 bytes but sends 3, then one every 20 ms, which would take over half an
    // hour. The transfer is thus surely still running at the second start and at the abort. The
    // loop ends when the client is gone or the server stops, so the handler does not outlive the
    // test.
    HttpTestServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc");
    while (!server_.Stopping() && HttpTestServer::Send(fd, "x")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ASSERT_TRUE(StartDownload(server_.Url("/slow"), "", false, 0, 0, false, "", false));
  EXPECT_FALSE(StartDownload(server_.Url("/slow"), "", false, 0, 0, false, "", false));
  // The abort ends the transfer promptly, frees it and leaves no temporary file.
  const auto start = std::chrono::steady_clock::now();
  // No poll follows, so the checks below require that AbortDownload itself has ended the job, set
  // the status and removed the temporary file by the time it returns.
  AbortDownload();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(g_DownloadJob.busy);
  EXPECT_EQ(g_DownloadJob.visible.status, -1);
  EXPECT_FALSE(TempFilesLeft());
  EXPECT_FALSE(fs::exists(folder_ / "slow"));
}

TEST_F(DownloadJobTest, PostSendsTheContentWithItsType) {
  // Sends back the method and the body, so one string shows both that the request was a POST and
  // what it carried.
  server_.Route("/echo", [](int fd, const HttpRequest& r) {
    const std::string body = r.method + "|" + r.body;
    HttpTestServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  ASSERT_TRUE(StartDownload(server_.Url("/echo"), "", true, 3000001, 0, true, "a=1&b=2", false));
  Finish();
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000001), "POST|a=1&b=2");
  EXPECT_NE(server_.LastRequest().headers.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);

  // Text between the two markers replaces the default content type, and the body starts after the
  // end marker. The line break inside the type has to be dropped: kept, it would end the header
  // and make X-Evil a header of its own.
  ASSERT_TRUE(StartDownload(server_.Url("/echo"), "", true, 3000001, 0, true,
                            "<<CONTENT>>application/json\r\nX-Evil: 1<<CONTENT_END>>{\"k\":2}", false));
  Finish();
  EXPECT_EQ(g_VariableStore.GetStringByCallId(3000001), "POST|{\"k\":2}");
  const std::string headers = server_.LastRequest().headers;
  EXPECT_NE(headers.find("Content-Type: application/jsonX-Evil: 1"), std::string::npos);
  EXPECT_EQ(headers.find("\r\nX-Evil"), std::string::npos);
}

TEST_F(DownloadJobTest, FailedResponsesEndWithStatusMinusOne) {
  server_.Status("/gone", "404 Not Found");
  server_.Status("/moved", "302 Found", "Location: /target.txt\r\n");
  server_.Status("/elsewhere", "302 Found", "Location: ftp://127.0.0.1/target.txt\r\n");
  server_.Serve("/target.txt", "the target");
  // The handler returns after 100 of the 10000 announced bytes, which closes the connection early.
  server_.Route("/cut", [](int fd, const HttpRequest&) {
    HttpTestServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(100, 'c'));
  });
  const long boxes = g_ErrorBoxCount;
  // A 404 fails without a message.
  ASSERT_TRUE(Get(server_.Url("/gone"), "a/"));
  EXPECT_EQ(g_DownloadJob.visible.status, -1);
  EXPECT_EQ(LastHttpStatus(), 404);
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  // A redirect within http is followed; the file keeps the name of the asked URL.
  ASSERT_TRUE(Get(server_.Url("/moved"), "b/"));
  EXPECT_EQ(ReadWholeFile(folder_ / "b" / "moved"), "the target");
  // One to another scheme is not.
  ASSERT_TRUE(Get(server_.Url("/elsewhere"), "c/"));
  EXPECT_EQ(g_DownloadJob.visible.status, -1);
  EXPECT_FALSE(fs::exists(folder_ / "c" / "elsewhere"));
  // A connection cut before the announced length is reported as interrupted.
  ASSERT_TRUE(Get(server_.Url("/cut"), "d/"));
  EXPECT_EQ(g_DownloadJob.visible.status, -1);
  // The count was taken before the first request, so exactly one more also shows that the redirect
  // to ftp added no box.
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_FALSE(fs::exists(folder_ / "d" / "cut"));
  EXPECT_FALSE(TempFilesLeft());
}

TEST_F(DownloadJobTest, LargeBodiesAndBodiesWithoutALength) {
  // The extra 17 bytes keep the length off any round block size, so the last read is a partial
  // one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // Gives 0, 16, 32, 49 and so on, with zero bytes among them, so a body handled as text would be
  // cut short. The pattern repeats every 2048 bytes; a lost block of that size shows in the
  // length, not in the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  server_.Serve("/big.bin", big);
  ASSERT_TRUE(Get(server_.Url("/big.bin"), "x/"));
  EXPECT_EQ(ReadWholeFile(folder_ / "x" / "big.bin"), big);

  // With no Content-Length the end of the connection marks the end of the body. The pause between
  // the parts leaves time for the loop below to see a job with some bytes received and the total
  // still unknown.
  server_.Route("/stream.txt", [](int fd, const HttpRequest&) {
    HttpTestServer::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nfirst part ");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HttpTestServer::Send(fd, "second part");
  });
  ASSERT_TRUE(StartDownload(server_.Url("/stream.txt"), "y/", false, 0, 0, false, "", false));
  bool sawUnknownTotal = false;
  // Polls here instead of calling Finish, because the unknown total, -1, can only be seen between
  // polls while the job runs.
  while (g_DownloadJob.busy) {
    PollDownload();
    if (g_DownloadJob.visible.status == 0 && g_DownloadJob.visible.received > 0) {
      sawUnknownTotal = sawUnknownTotal || g_DownloadJob.visible.total == -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(sawUnknownTotal);
  EXPECT_EQ(ReadWholeFile(folder_ / "y" / "stream.txt"), "first part second part");
}

TEST_F(DownloadJobTest, ProxySettingNoNeverUsesAProxy) {
  server_.Serve("/p.txt", "direct");
  // A proxy that does not exist: the machine's settings would fail the request.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  g_GameIni.proxyHost = "";
  // The counterpart to the direct request below: the environment's proxy is used, nothing listens
  // there and no file appears. Without this step the later success would not show that "NO" makes
  // the difference.
  ASSERT_TRUE(Get(server_.Url("/p.txt"), "pre/"));
  EXPECT_FALSE(fs::exists(folder_ / "pre" / "p.txt"));
  g_GameIni.proxyHost = "NO";
  ASSERT_TRUE(Get(server_.Url("/p.txt"), "direct/"));
  ::unsetenv("http_proxy");
  EXPECT_EQ(ReadWholeFile(folder_ / "direct" / "p.txt"), "direct");
}

TEST_F(DownloadJobTest, ProgramsAreNeverStored) {
  server_.Serve("/tool.exe", "MZ whatever");
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and the E of ELF is one. The name is harmless, so the refusal has to come from the content.
  server_.Serve("/innocent.dat", std::string("\x7f" "ELF\x02\x01", 6));
  // The reverse case: the content is plain text, so the name alone must lead to the refusal,
  // although .so is not its last extension.
  server_.Serve("/lib.so.1", "data");
  for (const char* path : {"/tool.exe", "/innocent.dat", "/lib.so.1"}) {
    ASSERT_TRUE(Get(server_.Url(path), "p/"));
    EXPECT_EQ(g_DownloadJob.visible.status, -1) << path;
  }
  EXPECT_FALSE(fs::exists(folder_ / "p" / "tool.exe"));
  EXPECT_FALSE(fs::exists(folder_ / "p" / "innocent.dat"));
  EXPECT_FALSE(fs::exists(folder_ / "p" / "lib.so.1"));
  EXPECT_FALSE(TempFilesLeft());
}

TEST_F(DownloadJobTest, ZipArchivesAreUnpackedIntoTheTarget) {
  const std::string zipPath = (folder_ / "made.zip").string();
  // The third entry points one level above the target and would land in the game folder itself. It
  // is left out without failing the download: the status is still 1 and the other file is placed.
  ASSERT_TRUE(download_test::WriteZip(zipPath, {{"Data/", ""}, {"Data/Map.map", "map bytes"},
                                                {"../evil.txt", "no"}}));
  server_.Serve("/pack.zip", ReadWholeFile(zipPath));
  ASSERT_TRUE(Get(server_.Url("/pack.zip"), "Unpacked", -5));
  EXPECT_EQ(g_DownloadJob.visible.status, 1);
  EXPECT_EQ(ReadWholeFile(folder_ / "Unpacked" / "Data" / "Map.map"), "map bytes");
  EXPECT_FALSE(fs::exists(folder_ / "evil.txt"));
  EXPECT_FALSE(TempFilesLeft());
  // Something that is not a zip archive fails the download.
  server_.Serve("/broken.zip", "not a zip at all");
  ASSERT_TRUE(Get(server_.Url("/broken.zip"), "Unpacked", -2));
  EXPECT_EQ(g_DownloadJob.visible.status, -1);
}

// The abort of the program's end stops the unpacking of a downloaded archive between its entries:
// an archive of many entries, each flushed to disk as it is placed, held the end until the last
// was placed. The entries placed stay whole, and nothing half-written or temporary is left.
TEST_F(DownloadJobTest, AnAbortStopsTheUnpackingBetweenEntries) {
  // Enough entries that the abort, sent once the first file appears, arrives long before the last
  // one is placed.
  constexpr int kEntries = 3000;
  std::vector<download_test::ZipEntry> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back({"Many/" + std::to_string(i) + ".txt", std::string(1000, 'a')});
  const std::string zipPath = (folder_ / "many.zip").string();
  ASSERT_TRUE(download_test::WriteZip(zipPath, entries));
  server_.Serve("/many.zip", ReadWholeFile(zipPath));
  ASSERT_TRUE(StartDownload(server_.Url("/many.zip"), "Unpacked", false, -5, 0, false, "", false));
  const fs::path many = folder_ / "Unpacked" / "Many";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits without polling, so the transfer and the unpacking must go on by themselves.
  while (!fs::exists(many / "0.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(fs::exists(many / "0.txt")) << "the unpacking did not begin";
  AbortDownload();
  int placed = 0;
  for (const auto& entry : fs::directory_iterator(many)) {
    EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
    // Each entry was made 1000 bytes long, so another size would mean a file left half-written.
    EXPECT_EQ(fs::file_size(entry.path()), 1000u) << entry.path();
    ++placed;
  }
  EXPECT_LT(placed, kEntries);
  EXPECT_FALSE(g_DownloadJob.busy);
  EXPECT_EQ(g_DownloadJob.visible.status, -1);
  EXPECT_FALSE(TempFilesLeft());
}

// ---- TLS against a server with a certificate from a test authority ----

bool Shell(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

// Runs a small Python HTTPS server as a child process for as long as the object lives, serving
// dir/www with certName's certificate and key, which must exist beforehand. If the start fails,
// Port() is 0.
class TlsServer {
 public:
  TlsServer(const fs::path& dir, const std::string& certName) {
    const std::string script = (dir / "tls_server.py").string();
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before python3 is started. Binding port 0 lets the system pick a free port, which the
    // script prints.
    std::ofstream(script) << R"(import http.server, ssl, sys, os
os.chdir(sys.argv[3])
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
server = http.server.HTTPServer(('127.0.0.1', 0), Quiet)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
    const std::string cert = (dir / (certName + ".pem")).string();
    const std::string key = (dir / (certName + ".key")).string();
    const std::string www = (dir / "www").string();
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, which is how the port gets back to the test.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"python3", script.c_str(), cert.c_str(), key.c_str(), www.c_str(), nullptr};
    // Passing environ on gives the child this process's environment. On failure pid_ goes back to
    // -1, so the destructor has nothing to stop.
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    // Blocks until the child prints its port, by which time its socket is listening, so a client
    // can connect at once. If the child dies first, the read meets the end of the pipe, but only
    // because this process has closed its own write end above.
    if (in != nullptr && std::fscanf(in, "%d", &port_) != 1) port_ = 0;
    if (in != nullptr) std::fclose(in);
  }
  ~TlsServer() {
    // The guard matters: kill with -1 would signal every process the user may signal, and with 0
    // the whole process group. The waitpid afterwards keeps the child from staying behind as a
    // zombie.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(DownloadJobTest, TlsIsVerifiedAgainstTheTrustedAuthorityAndTheHostName) {
  if (!Shell("command -v openssl") || !Shell("command -v python3")) GTEST_SKIP() << "needs openssl and python3";
  const fs::path dir = folder_ / "tls";
  fs::create_directories(dir / "www");
  std::ofstream(dir / "www" / "secure.txt") << "over tls";
  const std::string d = dir.string();
  ASSERT_TRUE(Shell("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                  "-subj /CN=PlavoTestCA"));
  for (const auto& [name, san] : {std::pair<std::string, std::string>{"good", "IP:127.0.0.1"},
                                  std::pair<std::string, std::string>{"wrong", "DNS:wrong.invalid"}}) {
    // -nodes leaves the key unencrypted, so the server can load it without asking for a
    // passphrase.
    ASSERT_TRUE(Shell("cd " + d + " && openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                    ".csr -subj /CN=" + name + " && printf 'subjectAltName=" + san + "' > " + name +
                    ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " +
                    name + ".pem -days 2 -extfile " + name + ".ext"));
  }
  SetInternetExtraCaFileForTests((dir / "ca.pem").string());
  {
    TlsServer good(dir, "good");
    ASSERT_GT(good.Port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(good.Port()) + "/secure.txt";
    ASSERT_TRUE(Get(url, "ok/"));
    EXPECT_EQ(ReadWholeFile(folder_ / "ok" / "secure.txt"), "over tls");
  }
  {
    TlsServer wrong(dir, "wrong");
    ASSERT_GT(wrong.Port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(wrong.Port()) + "/secure.txt";
    ASSERT_TRUE(Get(url, "refused/"));
    EXPECT_EQ(g_DownloadJob.visible.status, -1);
    EXPECT_FALSE(fs::exists(folder_ / "refused" / "secure.txt"));
  }
  // The setting is process-wide, so it is taken back for the last case and for later tests.
  SetInternetExtraCaFileForTests("");
  {
    // Without the test authority the system's store does not know the server.
    TlsServer good(dir, "good");
    const std::string url = "https://127.0.0.1:" + std::to_string(good.Port()) + "/secure.txt";
    ASSERT_TRUE(Get(url, "untrusted/"));
    EXPECT_FALSE(fs::exists(folder_ / "untrusted" / "secure.txt"));
  }
}

}  // namespace
