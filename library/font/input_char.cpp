// The input-character buffer and the input method's state (see input_char.h).
#include "library/font/input_char.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/core/char_code.h"
#include "library/core/clock.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/message_pump.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/font/key_input.h"

namespace ZeRad {

namespace {

constexpr UINT kImeStartComposition = 0x010D;
constexpr UINT kImeEndComposition = 0x010E;
constexpr UINT kImeComposition = 0x010F;
constexpr UINT kImeSetContext = 0x0281;
constexpr UINT kImeNotify = 0x0282;
constexpr UINT kImeRequest = 0x0288;

// The nine editing keys' control codes, in table order.
constexpr char16_t kControlCodes[] = {0x10, 0x1D, 0x1C, 0x1E, 0x1F, 0x1A, 0x19, 0x17, 0x15};

struct InputCharState {
  char16_t units[kInputCharSlots];
  int write;
  int read;
  char pending[16];
  int pendingCount;
  // The input method.
  int composing;
  char16_t composition[1025];
  char16_t savedComposition[1025];  // kept across the input method's re-open
  int compositionCursor;  // in characters
  uint32_t clauses[1024];
  int clauseCount;
  uint8_t attributes[1024];
  int attributeCount;
  CANDIDATELIST* candidates;  // a copy on the library's heap, or null
  int candidateBytes;
  HIMC keptContext;  // the context set aside while the input method is detached
  int inOpenStatus;
  int imeInUse;
  int imeOpen;
  int programRequest;
  int handleRequest;
  int reopenStep;
};

InputCharState g_charInput{};

int Advance(int index) { return index == kInputCharSlots - 1 ? 0 : index + 1; }

void FreeCandidates() {
  if (g_charInput.candidates != nullptr) MemFree(g_charInput.candidates);
  g_charInput.candidates = nullptr;
  g_charInput.candidateBytes = 0;
}

// Copies the input method's candidate list; a list that cannot be read leaves none.
void ReadCandidates(HWND window) {
  if (WinApiTable.ImmGetContext == nullptr || WinApiTable.ImmGetCandidateListW == nullptr) return;
  HIMC context = WinApiTable.ImmGetContext(window);
  if (context == nullptr) return;
  const DWORD size = WinApiTable.ImmGetCandidateListW(context, 0, nullptr, 0);
  if (size != 0) {
    FreeCandidates();
    auto* list = static_cast<CANDIDATELIST*>(MemAlloc(size, "input_char.cpp", __LINE__));
    if (list == nullptr)
      FatalErrorExitFormatUtf16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                                static_cast<int>(size));
    if (WinApiTable.ImmGetCandidateListW(context, 0, list, size) == 0) {
      MemFree(list);
      AppendLogFormatUtf16(u"漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
    } else {
      g_charInput.candidates = list;
      g_charInput.candidateBytes = static_cast<int>(size);
    }
  }
  WinApiTable.ImmReleaseContext(window, context);
}

void DropComposition() {
  FreeCandidates();
  g_charInput.composing = 0;
  g_charInput.composition[0] = 0;
  g_charInput.compositionCursor = 0;
  g_charInput.clauseCount = 0;
  g_charInput.attributeCount = 0;
}

// Reads the composition string: at most 1024 bytes, so the text always ends with a zero unit.
void ReadComposition(HIMC context) {
  std::memset(g_charInput.composition, 0, sizeof g_charInput.composition);
  WinApiTable.ImmGetCompositionStringW(context, GCS_COMPSTR, g_charInput.composition, 1024);
}

// Tells an open input method to drop its composition.
void CancelComposition() {
  WinApi_EnsureLoaded();
  HWND window = GetWindowState().mainWindow;
  if (window == nullptr || !g_charInput.imeInUse || !g_charInput.imeOpen || WinApiTable.ImmGetContext == nullptr) return;
  if (HIMC context = WinApiTable.ImmGetContext(window); context != nullptr) {
    WinApiTable.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    WinApiTable.ImmReleaseContext(window, context);
  }
}

// The input method asks for the text around the cursor to convert again: the active handle's
// selection, or its whole text. Its answer, the part it takes, leaves the handle; the converted
// text comes back as a result string.
LRESULT HandleReconvert(HWND window, LPARAM lParam) {
  KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(KeyInput_GetActive());
  if (r == nullptr) return 0;
  const bool selected = r->selectStart != -1 && r->selectStart != r->selectEnd;
  const int low = selected ? std::clamp(std::min(r->selectStart, r->selectEnd), 0, r->length) : 0;
  const int high = selected ? std::clamp(std::max(r->selectStart, r->selectEnd), 0, r->length) : r->length;
  const int units = high - low;
  const DWORD size = static_cast<DWORD>(units) * 2 + 34;
  if (lParam == 0) return static_cast<LRESULT>(size);
  auto* header = reinterpret_cast<RECONVERTSTRING*>(lParam);
  // The record must be as large as the size asked for: the text may have grown since.
  if (header->dwSize < size) return 0;
  header->dwSize = size;
  header->dwVersion = 0;
  header->dwStrLen = static_cast<DWORD>(units);
  header->dwStrOffset = sizeof(RECONVERTSTRING);
  header->dwTargetStrLen = 0;
  header->dwTargetStrOffset = 0;
  auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<std::uint8_t*>(header) + sizeof(RECONVERTSTRING));
  std::memcpy(text, r->text + low, sizeof(char16_t) * static_cast<size_t>(units));
  text[units] = 0;
  if (WinApiTable.ImmGetContext == nullptr || WinApiTable.ImmSetCompositionStringW == nullptr) return 0;
  HIMC context = WinApiTable.ImmGetContext(window);
  if (context == nullptr) return 0;
  if (selected) {
    header->dwCompStrOffset = 0;
    header->dwCompStrLen = static_cast<DWORD>(units);
  } else {
    header->dwCompStrOffset = static_cast<DWORD>(r->cursor) * 2;
    header->dwCompStrLen = static_cast<DWORD>(units);
  }
  WinApiTable.ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, header, size, nullptr, 0);
  // A reconversion the input method refused leaves the text as it was.
  if (WinApiTable.ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, header, size, nullptr, 0)) {
    if (!selected) {
      const int start = std::clamp(static_cast<int>(header->dwCompStrOffset / 2), 0, r->length);
      const int end = std::clamp(start + static_cast<int>(header->dwCompStrLen), start, r->length);
      r->selectStart = start;
      r->selectEnd = end;
      r->cursor = end;
    }
    KeyInput_DeleteSelection(r);
  }
  WinApiTable.ImmReleaseContext(window, context);
  return 0;
}

LRESULT HandleComposition(HWND window, LPARAM flags) {
  if (WinApiTable.ImmGetContext == nullptr) return 0;
  HIMC context = WinApiTable.ImmGetContext(window);
  if (context == nullptr) return 0;
  if (flags & GCS_COMPSTR) ReadComposition(context);
  if (flags & GCS_RESULTSTR) {
    char16_t result[1025] = {};
    WinApiTable.ImmGetCompositionStringW(context, GCS_RESULTSTR, result, 1024);
    for (int i = 0; i < 1024 && result[i] != 0; ++i) PushInputChar(result[i]);
    ReadComposition(context);
    FreeCandidates();
  }
  if (flags & GCS_CURSORPOS) {
    const LONG units = WinApiTable.ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
    const int cursor = Str_CountCharsW(g_charInput.composition, std::clamp<LONG>(units, 0, 1024));
    // The candidates were for the clause at the old cursor.
    if (cursor != g_charInput.compositionCursor) FreeCandidates();
    g_charInput.compositionCursor = cursor;
  }
  if (flags & GCS_COMPCLAUSE) {
    const LONG bytes = WinApiTable.ImmGetCompositionStringW(context, GCS_COMPCLAUSE, g_charInput.clauses, sizeof g_charInput.clauses);
    g_charInput.clauseCount = std::clamp<LONG>(bytes, 0, sizeof g_charInput.clauses) / 4;
  }
  if (flags & GCS_COMPATTR) {
    const LONG bytes =
        WinApiTable.ImmGetCompositionStringW(context, GCS_COMPATTR, g_charInput.attributes, sizeof g_charInput.attributes);
    g_charInput.attributeCount = std::clamp<LONG>(bytes, 0, sizeof g_charInput.attributes);
  }
  WinApiTable.ImmReleaseContext(window, context);
  return 0;
}

}  // namespace

bool IsInputControlCode(char16_t unit) {
  for (char16_t code : kControlCodes)
    if (code == unit) return true;
  return false;
}

int InputChar_IsRingFull() {
  return g_charInput.write + 1 == g_charInput.read || (g_charInput.read == 0 && g_charInput.write == kInputCharSlots - 1) ? 1 : 0;
}

int PushInputChar(char16_t unit) {
  if (InputChar_IsRingFull()) return -1;
  g_charInput.units[g_charInput.write] = unit;
  g_charInput.write = Advance(g_charInput.write);
  return 0;
}

int GetInputCharW(char16_t* buffer, int consume) {
  const int start = g_charInput.read;
  if (g_charInput.read == g_charInput.write) {
    if (buffer != nullptr) buffer[0] = buffer[1] = 0;
    return 0;
  }
  const char16_t first = g_charInput.units[g_charInput.read];
  g_charInput.read = Advance(g_charInput.read);
  int count = 1;
  if (buffer != nullptr) buffer[0] = first;
  if (first >= 0xD800 && first <= 0xDBFF && !IsInputControlCode(first)) {
    if (g_charInput.read == g_charInput.write) {
      // The second unit has not arrived yet: the pair waits in the buffer.
      g_charInput.read = start;
      return 0;
    }
    if (buffer != nullptr) buffer[1] = g_charInput.units[g_charInput.read];
    g_charInput.read = Advance(g_charInput.read);
    count = 2;
  }
  if (!consume) g_charInput.read = start;
  return count;
}

int ClearInputCharBuffer() {
  // Characters typed before the clear that the window system still holds go too: the pump hands
  // them in and each is taken out, until a read finds none or the program ends. The count bounds
  // the pumping against a stream of characters that never pauses; the ring is emptied after it.
  char16_t unit[2];
  for (int taken = 0; taken < kInputCharSlots && Window_ProcessMessages() == 0; ++taken) {
    if (GetInputCharW(unit, 1) == 0) break;
  }
  g_charInput.pendingCount = 0;
  g_charInput.read = g_charInput.write = 0;
  g_charInput.composition[0] = 0;
  CancelComposition();
  return 0;
}

int InputChar_Initialize() {
  AppendLogUtf16(u"文字コードバッファの初期化を行います... ");
  const int inUse = g_charInput.imeInUse, request = g_charInput.programRequest;
  const HIMC kept = g_charInput.keptContext;
  FreeCandidates();
  g_charInput = InputCharState{};
  g_charInput.imeInUse = inUse;
  g_charInput.programRequest = request;
  g_charInput.keptContext = kept;
  // Without a request the input method stays detached from the window.
  WinApi_EnsureLoaded();
  HWND window = GetWindowState().mainWindow;
  if (!g_charInput.imeInUse && window != nullptr && WinApiTable.ImmAssociateContext != nullptr)
    if (HIMC previous = WinApiTable.ImmAssociateContext(window, nullptr); previous != nullptr) g_charInput.keptContext = previous;
  KeyInput_ResetModule();
  AppendLogUtf16(u"完了しました\n");
  return 0;
}

int InputChar_Terminate() {
  FreeCandidates();
  return 0;
}

LRESULT IME_HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  KeyInput_RestartBlink();
  switch (message) {
    case kImeStartComposition:
      g_charInput.compositionCursor = 0;
      g_charInput.composing = 1;
      return 0;
    case kImeEndComposition:
      g_charInput.composing = 0;
      g_charInput.composition[0] = 0;
      return 0;
    case kImeComposition:
      WinApi_EnsureLoaded();
      return HandleComposition(window, lParam);
    case kImeSetContext:
      // None of the system's input method windows show: the library draws the composition.
      WinApi_EnsureLoaded();
      return WinApiTable.DefWindowProcW(window, message, wParam, 0);
    case kImeNotify:
      WinApi_EnsureLoaded();
      if (wParam == IMN_SETOPENSTATUS) {
        if (g_charInput.inOpenStatus) return 0;
        g_charInput.inOpenStatus = 1;
        WinApiTable.DefWindowProcW(window, message, wParam, lParam);
        // The input method's own messages about the switch arrive just after it: let them in
        // before its status is read.
        const uint64_t start = GetPerformanceCounter();
        while (Window_ProcessMessages() == 0 && PerformanceCountToMicroseconds(GetPerformanceCounter() - start) < 2000) {
        }
        if (WinApiTable.ImmGetContext != nullptr) {
          if (HIMC context = WinApiTable.ImmGetContext(window); context != nullptr) {
            g_charInput.imeOpen = WinApiTable.ImmGetOpenStatus(context) ? 1 : 0;
            WinApiTable.ImmReleaseContext(window, context);
          }
        }
        g_charInput.inOpenStatus = 0;
        return 0;
      }
      if (wParam == IMN_OPENCANDIDATE || wParam == IMN_CHANGECANDIDATE || wParam == IMN_SETCANDIDATEPOS) {
        ReadCandidates(window);
        return 0;
      }
      if (wParam == IMN_CLOSECANDIDATE) {
        FreeCandidates();
        return 0;
      }
      return WinApiTable.DefWindowProcW(window, message, wParam, lParam);
    case kImeRequest:
      WinApi_EnsureLoaded();
      if (wParam == IMR_RECONVERTSTRING && KeyInput_GetRecord(KeyInput_GetActive()) != nullptr) return HandleReconvert(window, lParam);
      return WinApiTable.DefWindowProcW(window, message, wParam, lParam);
    default:
      return 0;
  }
}

int IME_ApplyEnable(int force) {
  const int want = g_charInput.programRequest || g_charInput.handleRequest ? 1 : 0;
  if (want == g_charInput.imeInUse && !force) return 0;
  WinApi_EnsureLoaded();
  HWND window = GetWindowState().mainWindow;
  if (WinApiTable.WINNLSEnableIME != nullptr && window != nullptr) WinApiTable.WINNLSEnableIME(window, want);
  g_charInput.imeInUse = want;
  if (window != nullptr && WinApiTable.ImmAssociateContext != nullptr) {
    if (!want) {
      if (HIMC previous = WinApiTable.ImmAssociateContext(window, nullptr); previous != nullptr)
        g_charInput.keptContext = previous;
    } else if (g_charInput.keptContext != nullptr) {
      WinApiTable.ImmAssociateContext(window, g_charInput.keptContext);
    }
  }
  if (!want) DropComposition();
  return 0;
}

int SetIMEEnable(int flag) {
  g_charInput.programRequest = flag != 0 ? 1 : 0;
  return IME_ApplyEnable(0);
}

void IME_SetHandleRequest(int flag) { g_charInput.handleRequest = flag != 0 ? 1 : 0; }
int IME_IsInUse() { return g_charInput.imeInUse; }
int IME_IsComposing() { return g_charInput.composing; }
int IME_IsInputActive() { return g_charInput.imeInUse && g_charInput.imeOpen ? 1 : 0; }

int IME_RequestReopen() {
  if (g_charInput.imeInUse && g_charInput.imeOpen) g_charInput.reopenStep = 1;
  return 0;
}

// After the application comes back to the front the input method is closed and opened again,
// with the composition in progress set back into it.
int IME_RunReopen() {
  if (g_charInput.reopenStep == 0) return 0;
  g_charInput.reopenStep = 0;
  WinApi_EnsureLoaded();
  HWND window = GetWindowState().mainWindow;
  if (window == nullptr || WinApiTable.ImmGetContext == nullptr) return 0;
  HIMC context = WinApiTable.ImmGetContext(window);
  if (context == nullptr) return 0;
  std::memcpy(g_charInput.savedComposition, g_charInput.composition, sizeof g_charInput.savedComposition);
  WinApiTable.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  WinApiTable.ImmSetOpenStatus(context, FALSE);
  WinApiTable.ImmSetOpenStatus(context, TRUE);
  WinApiTable.ImmSetOpenStatus(context, TRUE);
  int units = 0;
  while (g_charInput.savedComposition[units] != 0) ++units;
  if (WinApiTable.ImmSetCompositionStringW != nullptr)
    WinApiTable.ImmSetCompositionStringW(context, SCS_SETSTR, g_charInput.savedComposition, static_cast<DWORD>(units) * 2, nullptr, 0);
  WinApiTable.ImmReleaseContext(window, context);
  return 0;
}

const char16_t* IME_GetComposition(int* cursor, const uint8_t** attributes, int* attributeCount,
                                   const uint32_t** clauses, int* clauseCount) {
  if (cursor != nullptr) *cursor = g_charInput.compositionCursor;
  if (attributes != nullptr) *attributes = g_charInput.attributes;
  if (attributeCount != nullptr) *attributeCount = g_charInput.attributeCount;
  if (clauses != nullptr) *clauses = g_charInput.clauses;
  if (clauseCount != nullptr) *clauseCount = g_charInput.clauseCount;
  return g_charInput.composition;
}

const CANDIDATELIST* IME_GetCandidateList(int* bytes) {
  if (bytes != nullptr) *bytes = g_charInput.candidateBytes;
  return g_charInput.candidates;
}

int Str_CountCharsW(const char16_t* text, int units) {
  int chars = 0;
  for (int i = 0; i < units && text[i] != 0; ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    ++chars;
  }
  return chars;
}

int Str_SurrogatePartW(const char16_t* text, int index) {
  int i = 0;
  while (i < index && text[i] != 0) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      if (i + 1 == index) return 2;
      i += 2;
    } else {
      ++i;
    }
  }
  if (text[i] == 0) return -1;
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF ? 1 : 0;
}

}  // namespace ZeRad
