// The HTTP download job: one GET or POST at a time on a worker thread, its body kept as text
// for a string variable or stored as a file in the game folder (optionally unpacked as a zip
// archive). The map frame polls it once per frame; the poll publishes the progress to the
// system values, reports failures in the error box and releases the waiting command.
//
// Threads: the worker writes the progress counters (atomics) while it runs; its messages,
// result text and body are read by the GUI thread only after the worker has been joined. A
// reset or exit aborts it: a cancel flag, the request handle closed (which ends a transfer in
// progress promptly), then the worker joined before anything is freed. After the transfer the
// worker looks at the flag between the blocks of the body's write and of the zip's entries.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/win32/wininet.h"

// A line of the failure report: a catalog key (formatted with `argument` after its lookup on
// the GUI thread), or a text shown as it is.
struct DownloadMessage {
  std::string text;
  std::string argument;
  bool localize = true;
  bool Empty() const { return text.empty(); }
};

// What the game's system values 43 to 48 read.
struct DownloadProgress {
  int32_t received = 0;
  int32_t total = 0;  // -1 when the server gave no length
  int32_t bytesPerSecond = 0;
  int32_t elapsedSeconds = 0;
  int32_t remainingSeconds = 0;
  int32_t status = -1;
};

// The largest body kept in memory; a longer one fails as an interrupted transfer.
inline constexpr int64_t kDownloadBodyLimit = 512LL * 1024 * 1024;
// The total used while the server gives no length.
inline constexpr int32_t kDownloadUnknownTotal = 100000000;

struct DownloadJob {
  bool busy = false;
  bool post = false;
  std::string fileName;
  bool textOnly = false;
  std::atomic<int32_t> status{-1};  // -1 failed or idle, 0 running, 1 finished
  std::atomic<int32_t> received{0}, total{0}, bytesPerSecond{0}, elapsedSeconds{0},
      remainingSeconds{0};
  int32_t startTime = 0;
  int32_t resultTarget = 0;
  std::string destinationPath;
  std::string url;
  std::string folder;  // ends in '/'
  uint64_t waitingRunner = 0;  // serial of the runner that waits for the end, 0 none
  std::string tempPath;
  std::string postContent;
  bool textInGameCodePage = false;
  std::string proxyHost, proxyPort;
  std::string dataLocale;
  std::atomic<HINTERNET> internet{nullptr}, connection{nullptr}, request{nullptr};
  std::string body;
  std::array<DownloadMessage, 3> messages;
  std::string resultText;
  std::atomic<int32_t> lastHttpStatus{-1};
  std::thread worker;
  bool workerStarted = false;
  std::atomic<bool> workerEnded{false};
  std::atomic<bool> cancel{false};
  DownloadProgress visible;

  ~DownloadJob();
};

extern DownloadJob g_DownloadJob;

// False while a request still runs (the caller reports that); true otherwise, also after a
// refusal that has been reported. `waitingRunner` (a runner serial, 0 none) gets its download
// wait set until the job ends.
bool StartDownload(const std::string& url, const std::string& target, bool textOnly,
                   int32_t resultTarget, uint64_t waitingRunner, bool post,
                   const std::string& postContent, bool textInGameCodePage);
// Once per map frame on the GUI thread.
void PollDownload();
// Stops a running request and forgets it (reset, a system value, exit).
void AbortDownload();
// Reports the lines (when one is not empty), frees the body, removes the temporary file and
// returns the job to idle with status -1.
void FailDownload(const DownloadMessage& line1, const DownloadMessage& line2,
                  const DownloadMessage& line3);

// The file name a URL's last path part gives ("index.htm" for a URL ending in '/'); empty when
// the URL names none. Never holds a separator, ".." or a character a file name cannot take.
std::string DownloadFileNameFromUrl(const std::string& url);

// The last HTTP status code a response gave, -1 until one arrived.
int32_t LastHttpStatus();
