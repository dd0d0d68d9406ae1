// The clipboard and message boxes of the user32 stand-in. The clipboard holds UTF-16 text
// (CF_UNICODETEXT) in SDL's clipboard with a display, in the process otherwise; it is opened by
// one thread at a time, as on Windows. Message boxes are SDL message boxes, or standard error
// with the default button's answer when headless; where SDL's box cannot open, the text goes to
// standard error and into a message window of our own.
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/global_memory.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32_dialog.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/user32_inject.h"

using namespace user32_detail;

namespace {

struct Clipboard {
  std::mutex mutex;
  DWORD openedBy = 0;
  bool open = false;
  std::u16string headlessText;
  bool headlessHasText = false;
  HGLOBAL handedOut = nullptr;  // the block GetClipboardData gave; freed at the next change
};

Clipboard& GetClipboard() {
  static Clipboard* clipboard = new Clipboard();
  return *clipboard;
}

bool OpenedByCaller(Clipboard& clipboard) { return clipboard.open && clipboard.openedBy == GetCurrentThreadId(); }

void DropHandedOut(Clipboard& clipboard) {
  if (clipboard.handedOut != nullptr) GlobalFree(clipboard.handedOut);
  clipboard.handedOut = nullptr;
}

bool UseSdl() { return EnsureVideo() && std::this_thread::get_id() == GetState().videoThread; }

}  // namespace

BOOL OpenClipboard(HWND) {
  Clipboard& clipboard = GetClipboard();
  std::lock_guard lock(clipboard.mutex);
  if (clipboard.open && clipboard.openedBy != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  clipboard.open = true;
  clipboard.openedBy = GetCurrentThreadId();
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& clipboard = GetClipboard();
  std::lock_guard lock(clipboard.mutex);
  if (!OpenedByCaller(clipboard)) return FALSE;
  clipboard.open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& clipboard = GetClipboard();
  std::lock_guard lock(clipboard.mutex);
  if (!OpenedByCaller(clipboard)) return FALSE;
  DropHandedOut(clipboard);
  clipboard.headlessText.clear();
  clipboard.headlessHasText = false;
  if (UseSdl()) SDL_SetClipboardText("");
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  Clipboard& clipboard = GetClipboard();
  std::lock_guard lock(clipboard.mutex);
  if (!OpenedByCaller(clipboard) || format != CF_UNICODETEXT || data == nullptr) return nullptr;
  const auto* text = static_cast<const char16_t*>(GlobalLock(data));
  const SIZE_T units = GlobalSize(data) / sizeof(char16_t);
  if (text == nullptr) return nullptr;
  std::u16string value(text, units);
  value = value.substr(0, value.find(u'\0'));
  DropHandedOut(clipboard);
  if (UseSdl()) {
    SDL_SetClipboardText(Win32Text_Utf16ToUtf8(value).c_str());
  } else {
    clipboard.headlessText = value;
    clipboard.headlessHasText = true;
  }
  GlobalFree(data);  // the clipboard owns the block now
  return data;
}

HANDLE GetClipboardData(UINT format) {
  Clipboard& clipboard = GetClipboard();
  std::lock_guard lock(clipboard.mutex);
  if (!OpenedByCaller(clipboard) || format != CF_UNICODETEXT) return nullptr;
  std::u16string value;
  if (UseSdl()) {
    if (!SDL_HasClipboardText()) return nullptr;
    char* text = SDL_GetClipboardText();
    value = Win32Text_Utf8ToUtf16(text != nullptr ? text : "");
    SDL_free(text);
  } else {
    if (!clipboard.headlessHasText) return nullptr;
    value = clipboard.headlessText;
  }
  DropHandedOut(clipboard);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (value.size() + 1) * sizeof(char16_t));
  if (block == nullptr) return nullptr;
  auto* out = static_cast<char16_t*>(GlobalLock(block));
  std::memcpy(out, value.c_str(), (value.size() + 1) * sizeof(char16_t));
  clipboard.handedOut = block;
  return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_UNICODETEXT) return FALSE;
  Clipboard& clipboard = GetClipboard();
  std::lock_guard lock(clipboard.mutex);
  if (UseSdl()) return SDL_HasClipboardText() ? TRUE : FALSE;
  return clipboard.headlessHasText ? TRUE : FALSE;
}

namespace {

struct ButtonSet {
  int ids[3];
  const char* labels[3];
  int count;
};

ButtonSet ButtonsOf(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL, 0}, {"OK", "Cancel", nullptr}, 2};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, 3};
    case MB_YESNO: return {{IDYES, IDNO, 0}, {"Yes", "No", nullptr}, 2};
    default: return {{IDOK, 0, 0}, {"OK", nullptr, nullptr}, 1};
  }
}

int DefaultIndex(UINT type, int count) {
  const int index = (type & MB_DEFBUTTON3) != 0 ? 2 : (type & MB_DEFBUTTON2) != 0 ? 1 : 0;
  return index < count ? index : 0;
}

// SDL's box, or false when it cannot open (no helper program on the desktop, a display server
// that refuses it). For tests, PLAVO_SYSTEM_MESSAGE_BOX stands in for the desktop's box: "off"
// makes it fail to open; "default" makes it open and be answered at once with its default
// button, showing nothing.
bool ShowSdlMessageBox(const std::string& text, const std::string& caption, UINT type, const ButtonSet& buttons,
                       int defaultIndex, int* chosen) {
  const char* setting = std::getenv("PLAVO_SYSTEM_MESSAGE_BOX");
  if (setting != nullptr && std::strcmp(setting, "off") == 0) return false;
  if (setting != nullptr && std::strcmp(setting, "default") == 0) {
    *chosen = buttons.ids[defaultIndex];
    return true;
  }
  SDL_MessageBoxButtonData data[3];
  for (int i = 0; i < buttons.count; ++i) {
    Uint32 flags = 0;
    if (i == defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons.ids[i] == IDCANCEL || (buttons.count == 1)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[i] = SDL_MessageBoxButtonData{flags, buttons.ids[i], buttons.labels[i]};
  }
  const UINT icon = type & 0xF0;
  const Uint32 kind = icon == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
                      : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                               : SDL_MESSAGEBOX_INFORMATION;
  const SDL_MessageBoxData box{kind, nullptr, caption.c_str(), text.c_str(), buttons.count, data, nullptr};
  *chosen = 0;
  return SDL_ShowMessageBox(&box, chosen) == 0;
}

int EscapeIndex(const ButtonSet& buttons, int defaultIndex) {
  for (int i = 0; i < buttons.count; ++i)
    if (buttons.ids[i] == IDCANCEL) return i;
  return buttons.count == 1 ? 0 : defaultIndex;
}

// The processes a thread of this process started (forked) and that have not been waited for.
std::vector<pid_t> ChildrenOfThread(pid_t thread) {
  std::ifstream list("/proc/self/task/" + std::to_string(thread) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

// Ends the desktop's box when SIGINT or SIGTERM comes while it waits. SDL shows it through a
// process of its own (the desktop's dialog program, or a fork that draws it) and waits for that
// process: some of its waits go on through the signal, others give up at it and leave the box
// on the screen. The watch ends the processes the calling thread started since the box began,
// while SDL waits and once more when it is done.
class SystemBoxSignalWatch {
 public:
  SystemBoxSignalWatch() : thread_(gettid()), before_(ChildrenOfThread(thread_)), watch_([this] { Watch(); }) {}
  ~SystemBoxSignalWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watch_.join();
    // A box SDL stopped waiting for is waited for here, so that no process of it is left.
    if (TerminationRequested()) EndNewChildren(true);
  }
  SystemBoxSignalWatch(const SystemBoxSignalWatch&) = delete;
  SystemBoxSignalWatch& operator=(const SystemBoxSignalWatch&) = delete;

 private:
  void EndNewChildren(bool wait) {
    for (const pid_t child : ChildrenOfThread(thread_)) {
      if (std::find(before_.begin(), before_.end(), child) != before_.end()) continue;
      kill(child, SIGKILL);
      if (wait) waitpid(child, nullptr, 0);
    }
  }

  void Watch() {
    Win32Platform_LeaveEndSignalsToMainThread();
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (TerminationRequested()) EndNewChildren(false);
      wake_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  const pid_t thread_;
  const std::vector<pid_t> before_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watch_;
};

// A box that is not shown: its text goes to standard error, and its answer is the one given.
int SayOnStandardError(const std::string& text, const std::string& caption, int answer) {
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  return answer;
}

int ShowMessageBox(const std::string& text, const std::string& caption, UINT type) {
  const ButtonSet buttons = ButtonsOf(type);
  const int defaultIndex = DefaultIndex(type, buttons.count);
  // The program is to end: nobody answers a box any more, and it answers as its closing would.
  const int closedAnswer = buttons.ids[EscapeIndex(buttons, defaultIndex)];
  if (TerminationRequested()) return SayOnStandardError(text, caption, closedAnswer);
  if (!EnsureVideo() || std::this_thread::get_id() != GetState().videoThread) {
    return SayOnStandardError(text, caption, buttons.ids[defaultIndex]);
  }
  int chosen = 0;
  bool shown = false;
  {
    const SystemBoxSignalWatch watch;
    shown = ShowSdlMessageBox(text, caption, type, buttons, defaultIndex, &chosen);
  }
  if (shown) return chosen > 0 ? chosen : buttons.ids[defaultIndex];
  if (TerminationRequested()) return SayOnStandardError(text, caption, closedAnswer);
  // The system's box did not open: the text must not be lost, so it goes to standard error
  // and into a window of our own.
  SayOnStandardError(text, caption, 0);
  chosen = Win32Dialog_RunMessageBox(Win32Text_Utf8ToUtf16(text), Win32Text_Utf8ToUtf16(caption), buttons.ids,
                                     buttons.labels, buttons.count, defaultIndex, EscapeIndex(buttons, defaultIndex));
  return chosen > 0 ? chosen : buttons.ids[defaultIndex];
}

}  // namespace

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  return ShowMessageBox(Win32Text_Utf16ToUtf8(text), Win32Text_Utf16ToUtf8(caption), type);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return ShowMessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "", type);
}
