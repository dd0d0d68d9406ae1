// The download job: StartDownload checks and prepares on the GUI thread, RunDownloadWorker
// transfers on its own thread, PollDownload finishes on the GUI thread once the worker ended.
#include "engine/interpreter/download_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/core/code_page_conversion.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/error_box.h"
#include "engine/core/zip_extract.h"
#include "library/core/clock.h"
#include "platform/win32/file_api.h"
#include "platform/win32/user32_inject.h"

namespace fs = std::filesystem;

DownloadJob g_DownloadJob;

namespace {

constexpr int kTempFileAttempts = 100;
constexpr size_t kReadBlock = 4096;
constexpr size_t kInitialReserveLimit = 16 * 1024 * 1024;
constexpr size_t kWriteBlock = 4 * 1024 * 1024;

std::string CollapseDoubleSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) path.erase(at, 1);
  return path;
}

std::string DownloadFolder() {
  std::string folder = GameFolder.empty() ? GetExeFolderUtf8() : GameFolder;
  if (folder.back() != '/') folder += '/';
  return folder;
}

void ReleaseWaitingRunner(DownloadJob& job) {
  if (job.waitingRunner == 0) return;
  if (Game_CommandRunner* runner = FindRunnerBySerial(job.waitingRunner)) runner->downloadWait = 0;
  job.waitingRunner = 0;
}

std::string Render(const DownloadMessage& m) {
  if (m.Empty()) return std::string();
  const std::string pattern = m.localize ? LocalizeUtf8(m.text) : m.text;
  if (pattern.find("%s") == std::string::npos) return pattern;
  return ReplaceAllText(pattern, "%s", m.argument);
}

void CloseInternetHandles(DownloadJob& job) {
  for (std::atomic<HINTERNET>* h : {&job.request, &job.connection, &job.internet}) {
    if (HINTERNET open = h->exchange(nullptr)) InternetCloseHandle(open);
  }
}

// A decimal length of at most kDownloadBodyLimit bytes, or -1.
int64_t ParseContentLength(const char* text) {
  int64_t value = 0;
  if (*text == '\0') return -1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > kDownloadBodyLimit) return -1;
  }
  return value;
}

int OpenTempFile(DownloadJob& job) {
  const std::string base = job.tempPath;
  for (int attempt = 0; attempt < kTempFileAttempts; ++attempt) {
    const std::string path = attempt == 0 ? base : base + std::to_string(attempt);
    // A link at the name is never written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      job.tempPath = path;
      return fd;
    }
  }
  return -1;
}

// False also once the job is cancelled, which is looked for between blocks: a body of some
// hundred megabytes takes seconds to write, which the abort of the program's end waits for.
bool WriteAll(int fd, const std::string& bytes, const std::atomic<bool>& cancel) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (cancel.load()) return false;
    const ssize_t n = ::write(fd, bytes.data() + done, std::min(kWriteBlock, bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

void Fail(DownloadJob& job) { job.status.store(-1); }

// Moves the finished temporary file to its place (replacing what is there, never writing
// through a link there). False when it cannot.
bool PlaceFile(const std::string& temp, const std::string& finalPath) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(finalPath, ec))) return false;
  fs::rename(temp, finalPath, ec);
  if (!ec) return true;
  const std::string partial = finalPath + ".part";
  fs::remove(partial, ec);
  if (!fs::copy_file(temp, partial, ec)) return false;
  fs::rename(partial, finalPath, ec);
  if (ec) fs::remove(partial, ec);
  return !ec;
}

void RunDownloadWorker(DownloadJob& job) {
  int fd = -1;
  if (!job.textOnly) {
    fd = OpenTempFile(job);
    if (fd < 0) {
      job.messages[0] = {"ネット接続エラー：一時ファイルが作成できませんでした", "", true};
      job.messages[1] = {job.tempPath, "", false};
      Fail(job);
      return;
    }
  }
  auto finish = [&](bool ok) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    CloseInternetHandles(job);
    if (!ok) Fail(job);
  };
  std::string host(4096, '\0'), path(4096, '\0');
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = static_cast<DWORD>(host.size());
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = static_cast<DWORD>(path.size());
  if (!InternetCrackUrlA(job.url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return finish(false);
  }
  host.resize(parts.dwHostNameLength);
  path.resize(parts.dwUrlPathLength);
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;

  std::string verb = "GET", headers = "Accept: */*\r\n\r\n", body;
  if (job.post) {
    verb = "POST";
    std::string type = "application/x-www-form-urlencoded";
    body = job.postContent;
    const size_t open = job.postContent.find("<<CONTENT>>");
    const size_t close = open == std::string::npos ? open : job.postContent.find("<<CONTENT_END>>", open);
    if (close != std::string::npos) {
      type = job.postContent.substr(open + 11, close - open - 11);
      body = job.postContent.substr(close + 15);
    }
    // One header line only: a type holding a line break could add headers of its own.
    type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == '\r' || c == '\n'; }),
               type.end());
    headers = "Content-Type: " + type;
  }

  DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  if (job.proxyHost == "NO") {
    access = INTERNET_OPEN_TYPE_DIRECT;
  } else if (!job.proxyHost.empty()) {
    access = INTERNET_OPEN_TYPE_PROXY;
    proxy = job.proxyHost + ":" + job.proxyPort;
  }
  job.lastHttpStatus.store(-1);
  HINTERNET internet = InternetOpenA("ZELK RPG EDITOR", access, proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0);
  job.internet.store(internet);
  if (internet == nullptr) {
    job.messages[0] = {"ファイル %s のダウンロードに失敗しました", job.fileName, true};
    job.messages[1] = {job.url, "", false};
    return finish(false);
  }
  HINTERNET connection = InternetConnectA(internet, host.c_str(), parts.nPort, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  job.connection.store(connection);
  if (connection == nullptr) return finish(false);
  HINTERNET request = HttpOpenRequestA(connection, verb.c_str(), path.c_str(), nullptr, nullptr, nullptr, flags, 0);
  job.request.store(request);
  if (request == nullptr || job.cancel.load()) return finish(false);
  if (!HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                        body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()))) {
    return finish(false);
  }
  DWORD code = 0, size = sizeof code;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) {
    return finish(false);
  }
  job.lastHttpStatus.store(static_cast<int32_t>(code));
  if (code != 200) return finish(false);

  char lengthText[1025] = {};
  DWORD lengthSize = sizeof lengthText - 1;
  int64_t length = -1;
  if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, nullptr)) {
    length = ParseContentLength(lengthText);
  }
  const bool lengthKnown = length >= 0;
  job.total.store(lengthKnown ? static_cast<int32_t>(length) : kDownloadUnknownTotal);
  job.received.store(0);
  job.body.clear();
  job.body.reserve(std::min<size_t>(lengthKnown ? static_cast<size_t>(length) : 0, kInitialReserveLimit));
  job.status.store(0);

  char block[kReadBlock];
  for (;;) {
    DWORD got = 0;
    const bool read = !job.cancel.load() && InternetReadFile(request, block, sizeof block, &got);
    if (!read || job.body.size() + got > static_cast<size_t>(kDownloadBodyLimit)) {
      job.messages[0] = {"ファイル %s のダウンロードが途中中断されてしまいました", job.fileName, true};
      return finish(false);
    }
    const int32_t received = job.received.load() + static_cast<int32_t>(got);
    job.received.store(received);
    const int32_t elapsed = (ZeRad::GetTimeMilliseconds() - job.startTime) / 1000;
    job.elapsedSeconds.store(elapsed);
    const int32_t perSecond = received / std::max(1, elapsed);
    job.bytesPerSecond.store(perSecond);
    if (lengthKnown) {
      job.remainingSeconds.store(static_cast<int32_t>((length - received) / std::max(1, perSecond)));
    }
    if (got == 0) break;
    job.body.append(block, got);
  }

  if (job.resultTarget > 0) {
    const std::string text(job.body.c_str());  // up to the first zero byte
    job.resultText = job.textInGameCodePage ? ConvertCodePageToUtf8(text, job.dataLocale) : text;
  }
  if (!job.textOnly && !WriteAll(fd, job.body, job.cancel)) {
    if (job.cancel.load()) return finish(false);
    job.messages[0] = {"ネット接続エラー：一時ファイルが作成できませんでした", "", true};
    job.messages[1] = {job.tempPath, "", false};
    return finish(false);
  }
  const bool looksLikeProgram = LooksLikeProgram(std::string_view(job.body).substr(0, 4));
  job.body.clear();
  job.body.shrink_to_fit();
  finish(true);

  std::string finalPath = job.destinationPath;
  if (!finalPath.empty() && (finalPath.back() == '/' || finalPath.back() == '\\')) {
    finalPath = Win32File_ResolvePath(CollapseDoubleSlashes(finalPath + "/" + job.fileName));
  }
  std::error_code ec;
  if (job.resultTarget == -5 || job.resultTarget == -2) {
    // An abort stops the unpacking between entries and blocks: an archive of many entries, each
    // flushed to disk, takes seconds, which the program's end waited for.
    const bool opened = ExtractZipArchive(job.tempPath, job.destinationPath + "/", [&job] { return job.cancel.load(); });
    fs::remove(job.tempPath, ec);
    if (job.cancel.load()) return Fail(job);
    // A body that is no zip archive at all (an error page sent with status 200) unpacked
    // nothing: the game is told the download failed rather than that it finished.
    if (!opened) {
      job.messages[0] = {"ファイル %s のダウンロードに失敗しました", job.fileName, true};
      job.messages[1] = {job.url, "", false};
      return Fail(job);
    }
    job.status.store(1);
    return;
  }
  if (job.textOnly) {
    job.status.store(1);
    return;
  }
  // Nothing downloaded is ever placed where it could be run as a program.
  if (looksLikeProgram || IsProgramFileName(finalPath)) {
    fs::remove(job.tempPath, ec);
    return Fail(job);
  }
  if (PlaceFile(job.tempPath, finalPath)) {
    fs::remove(job.tempPath, ec);
    job.status.store(1);
    return;
  }
  job.messages[0] = {"[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。", "", false};
  job.messages[1] = {finalPath, "", false};
  fs::remove(job.tempPath, ec);
  Fail(job);
}

// The game reads the visible values and the last HTTP status through its system values.
void Publish(const DownloadJob& job) {
  const DownloadProgress& v = job.visible;
  g_GameRuntime.downloadValues = {v.received, v.total, v.bytesPerSecond, v.elapsedSeconds, v.remainingSeconds, v.status};
  g_GameRuntime.downloadStatus = job.lastHttpStatus.load();
}

void JoinWorker(DownloadJob& job) {
  if (job.worker.joinable()) job.worker.join();
}

}  // namespace

DownloadJob::~DownloadJob() {
  cancel.store(true);
  if (HINTERNET open = request.load()) InternetCloseHandle(open);
  JoinWorker(*this);
}

int32_t LastHttpStatus() { return g_DownloadJob.lastHttpStatus.load(); }

std::string DownloadFileNameFromUrl(const std::string& url) {
  const std::string a = url.substr(0, url.find('?'));
  if (a.size() <= 1) return "index.htm";
  const size_t slash = a.rfind('/');
  if (slash == std::string::npos || slash < 1) return std::string();
  if (slash + 1 == a.size()) return "index.htm";
  std::string name = a.substr(slash + 1);
  // One plain name inside the download folder: no separators, drive marks or control bytes.
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\' || c == ':' || c == '*' || c == '"' || c == '<' || c == '>' || c == '|') c = '_';
  }
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) return "index.htm";
  return name;
}

bool StartDownload(const std::string& url, const std::string& target, bool textOnly,
                   int32_t resultTarget, uint64_t waitingRunner, bool post,
                   const std::string& postContent, bool textInGameCodePage) {
  DownloadJob& job = g_DownloadJob;
  if (job.busy) return false;
  JoinWorker(job);  // an ended worker that an abort left unjoined
  job.busy = true;
  job.waitingRunner = waitingRunner;
  if (waitingRunner != 0) {
    if (Game_CommandRunner* runner = FindRunnerBySerial(waitingRunner)) runner->downloadWait = 1;
  }
  job.textOnly = textOnly;
  job.url = url;
  job.post = post;
  job.postContent = postContent;
  job.textInGameCodePage = textInGameCodePage;
  job.messages = {};
  job.resultText.clear();

  if (target.find(':') != std::string::npos || target.find("..") != std::string::npos) {
    if (TestPlayFlag == 1) {
      FailDownload({"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", "", true},
                   {"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", "", true},
                   {GetErrorLocationText(), "", false});
    } else {
      FailDownload({}, {}, {});
    }
    return true;
  }
  const std::string name = DownloadFileNameFromUrl(url);
  if (name.empty()) {
    FailDownload({"URLにファイル名が指定されていません", "", true}, {"URL : %s", url, false}, {});
    return true;
  }
  job.fileName = name;
  job.folder = DownloadFolder();
  CreateFoldersForPath(target, job.folder);
  // Folders and files that are there in another letter case are the ones the game means.
  job.destinationPath = Win32File_ResolvePath(CollapseDoubleSlashes(job.folder + target));
  job.resultTarget = resultTarget;
  job.startTime = ZeRad::GetTimeMilliseconds();
  job.bytesPerSecond.store(0);
  job.tempPath = job.folder + name + "_tmp";
  job.proxyHost = g_GameIni.proxyHost;
  job.proxyPort = g_GameIni.proxyPort;
  job.dataLocale = CurrentDataLocaleName();
  job.cancel.store(false);
  job.workerEnded.store(false);
  job.status.store(0);
  job.workerStarted = true;
  job.worker = std::thread([] {
    Win32Platform_LeaveEndSignalsToMainThread();
    RunDownloadWorker(g_DownloadJob);
    g_DownloadJob.workerEnded.store(true);
  });
  return true;
}

void PollDownload() {
  DownloadJob& job = g_DownloadJob;
  const int32_t total = job.total.load();
  job.visible.received = job.received.load();
  job.visible.total = total == kDownloadUnknownTotal ? -1 : total;
  job.visible.bytesPerSecond = job.bytesPerSecond.load();
  job.visible.elapsedSeconds = job.elapsedSeconds.load();
  job.visible.remainingSeconds = job.remainingSeconds.load();
  job.visible.status = job.status.load();
  Publish(job);
  if (!job.busy || !job.workerEnded.load()) return;
  JoinWorker(job);
  if (job.status.load() == -1) {
    FailDownload(job.messages[0], job.messages[1], job.messages[2]);
    return;
  }
  if (job.status.load() == 1 && job.resultTarget > 0) {
    g_VariableStore.SetStringByCallId(job.resultTarget, nullptr, job.resultText);
  }
  job.busy = false;
  ReleaseWaitingRunner(job);
}

void FailDownload(const DownloadMessage& line1, const DownloadMessage& line2,
                  const DownloadMessage& line3) {
  DownloadJob& job = g_DownloadJob;
  if (!line1.Empty() || !line2.Empty() || !line3.Empty()) {
    ErrorBox(true, Render(line1), Render(line2), Render(line3));
  }
  job.body.clear();
  job.body.shrink_to_fit();
  CloseInternetHandles(job);
  std::error_code ec;
  if (!job.textOnly && !job.tempPath.empty()) fs::remove(job.tempPath, ec);
  job.total.store(-1);
  job.received.store(-1);
  job.status.store(-1);
  job.busy = false;
  ReleaseWaitingRunner(job);
}

void AbortDownload() {
  DownloadJob& job = g_DownloadJob;
  if (!job.workerStarted) return;
  if (job.worker.joinable() && !job.workerEnded.load()) {
    job.cancel.store(true);
    if (HINTERNET open = job.request.load()) InternetCloseHandle(open);
    JoinWorker(job);
    FailDownload({}, {}, {});
    job.visible.status = -1;
    Publish(job);
  }
}
