// The input method stand-in over SDL's text editing (see imm32.h).
#include "platform/win32/imm32.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Holds one input method state for the whole process, guarded by its mutex. The Win32Imm_
// functions put composition text, results and candidates in, and the Imm functions hand them out
// in Windows' record formats or change them for the application. Committed results wait in a queue
// until read, apart from the composition, so a new composition does not overwrite them. Detaching
// the context drops text and candidates and makes the setters refuse input until a context is
// associated again.
struct Composition {
  std::mutex mutex;
  std::u16string text;
  // Committed texts not yet read: each result message reads (and so takes) the oldest.
  std::deque<std::u16string> results;
  // Cursor and converted range count UTF-16 units of the text, not bytes. Clearing the text does
  // not reset them, so readers must check them against its current length.
  int cursor = 0;
  int convertedStart = 0;
  int convertedLength = 0;
  std::vector<std::u16string> candidates;
  DWORD selection = 0;
  DWORD pageStart = 0;
  DWORD pageSize = 0;
  // Closed until a composition shows that an input method is in use.
  bool open = false;
  bool detached = false;
};

// Callers lock the mutex themselves; it is not recursive, so a function holding it must not call
// another that locks it.
Composition& ImeState() {
  static Composition state;
  return state;
}

// The one context of the process: any non-null value.
HIMC TheContext() { return reinterpret_cast<HIMC>(static_cast<uintptr_t>(1)); }

// Without a buffer this reports the bytes needed; with one it copies what fits and returns the
// bytes copied, adding no terminator. Six bytes into a buffer of four give 4.
LONG CopyImeString(const void* data, size_t bytes, LPVOID buffer, DWORD bufferBytes) {
  if (bufferBytes == 0 || buffer == nullptr) return static_cast<LONG>(bytes);
  const size_t n = std::min<size_t>(bytes, bufferBytes);
  std::memcpy(buffer, data, n);
  return static_cast<LONG>(n);
}

}  // namespace

HIMC ImmGetContext(HWND window) {
  if (window == nullptr) return nullptr;
  std::lock_guard lock(ImeState().mutex);
  return ImeState().detached ? nullptr : TheContext();
}

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

HIMC ImmAssociateContext(HWND window, HIMC context) {
  if (window == nullptr) return nullptr;
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  const HIMC previous = s.detached ? nullptr : TheContext();
  // Any non-null context attaches again, as there is only one. Results already queued survive
  // detaching.
  s.detached = context == nullptr;
  if (s.detached) s.text.clear(), s.candidates.clear();
  return previous;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes) {
  if (context == nullptr) return IMM_ERROR_GENERAL;
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  switch (index) {
    case GCS_COMPSTR: return CopyImeString(s.text.data(), s.text.size() * 2, buffer, bufferBytes);
    case GCS_RESULTSTR: {
      if (s.results.empty()) return 0;
      // A copy, because pop_front destroys the queued string before its characters are handed out.
      const std::u16string front = s.results.front();
      // A size query leaves the result queued for the read that follows; a read takes it even when
      // the buffer was too short for all of it.
      if (buffer != nullptr && bufferBytes != 0) s.results.pop_front();
      return CopyImeString(front.data(), front.size() * 2, buffer, bufferBytes);
    }
    case GCS_CURSORPOS: return s.cursor;
    // One attribute byte for each UTF-16 unit, so the size is half that of the composition string.
    case GCS_COMPATTR: {
      std::vector<BYTE> attributes(s.text.size(), ATTR_INPUT);
      for (int i = 0; i < s.convertedLength; ++i)
        if (s.convertedStart + i < static_cast<int>(attributes.size()))
          attributes[static_cast<size_t>(s.convertedStart + i)] = ATTR_TARGET_CONVERTED;
      return CopyImeString(attributes.data(), attributes.size(), buffer, bufferBytes);
    }
    case GCS_COMPCLAUSE: {
      // Clause boundaries: the converted part is a clause of its own.
      std::vector<DWORD> bounds{0};
      const DWORD total = static_cast<DWORD>(s.text.size());
      const DWORD start = static_cast<DWORD>(s.convertedStart), end = start + static_cast<DWORD>(s.convertedLength);
      // The conditions keep the bounds strictly increasing and within the text. Five units with
      // two converted from 1 give 0, 1, 3, 5, returned as 16 bytes; an empty text gives the single
      // bound 0.
      if (s.convertedLength > 0 && start > 0 && start < total) bounds.push_back(start);
      if (s.convertedLength > 0 && end > start && end < total) bounds.push_back(end);
      if (total > 0) bounds.push_back(total);
      return CopyImeString(bounds.data(), bounds.size() * sizeof(DWORD), buffer, bufferBytes);
    }
    default: return 0;
  }
}

BOOL ImmGetOpenStatus(HIMC context) {
  if (context == nullptr) return FALSE;
  std::lock_guard lock(ImeState().mutex);
  return ImeState().open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
  if (context == nullptr) return FALSE;
  std::lock_guard lock(ImeState().mutex);
  ImeState().open = open != FALSE;
  return TRUE;
}

// Requests it does not handle also return TRUE; FALSE means a null context or a page start beyond
// the candidates.
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value) {
  if (context == nullptr) return FALSE;
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  if (action == NI_COMPOSITIONSTR && index == CPS_CANCEL) {
    s.text.clear();
    s.candidates.clear();
  } else if (action == NI_SETCANDIDATE_PAGESIZE && index == 0) {
    s.pageSize = value;
  } else if (action == NI_SETCANDIDATE_PAGESTART && index == 0) {
    if (!s.candidates.empty() && value >= s.candidates.size()) return FALSE;
    s.pageStart = value;
  }
  return TRUE;
}

// Lays out the fixed fields, then one offset per candidate, then the terminated strings, with
// offsets in bytes from the start of the list. Candidates of one and two units give a 32-byte
// header, strings at 32 and 36, and a total of 42.
DWORD ImmGetCandidateListW(HIMC context, DWORD index, CANDIDATELIST* list, DWORD bufferBytes) {
  if (context == nullptr || index != 0) return 0;
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  if (s.detached || s.candidates.empty()) return 0;
  const size_t header = offsetof(CANDIDATELIST, dwOffset) + sizeof(DWORD) * s.candidates.size();
  size_t size = header;
  for (const std::u16string& c : s.candidates) size += (c.size() + 1) * 2;
  if (bufferBytes == 0 || list == nullptr) return static_cast<DWORD>(size);
  // A short buffer gets nothing, unlike composition strings, which are cut to fit.
  if (bufferBytes < size) return 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(list);
  CANDIDATELIST head{static_cast<DWORD>(size), IME_CAND_READ, static_cast<DWORD>(s.candidates.size()), s.selection,
                     s.pageStart, s.pageSize, {0}};
  // Stops before dwOffset, since the offset table can be longer than the single entry the struct
  // declares; the loop writes it.
  std::memcpy(bytes, &head, offsetof(CANDIDATELIST, dwOffset));
  size_t at = header;
  for (size_t i = 0; i < s.candidates.size(); ++i) {
    const DWORD offset = static_cast<DWORD>(at);
    std::memcpy(bytes + offsetof(CANDIDATELIST, dwOffset) + i * sizeof(DWORD), &offset, sizeof offset);
    const std::u16string& c = s.candidates[i];
    std::memcpy(bytes + at, c.c_str(), (c.size() + 1) * 2);
    at += (c.size() + 1) * 2;
  }
  return static_cast<DWORD>(size);
}

namespace {

// The text and the part to reconvert of a record that holds together, else false.
bool ReadReconvert(const void* comp, DWORD compBytes, RECONVERTSTRING* header, const char16_t** text) {
  if (comp == nullptr || compBytes < sizeof(RECONVERTSTRING)) return false;
  std::memcpy(header, comp, sizeof *header);
  // String offsets are in bytes but lengths in UTF-16 units, hence the doubling. The 64-bit sum
  // cannot wrap, so a huge length fails the bounds check.
  const std::uint64_t end = static_cast<std::uint64_t>(header->dwStrOffset) + static_cast<std::uint64_t>(header->dwStrLen) * 2;
  if (header->dwSize > compBytes || header->dwStrOffset < sizeof(RECONVERTSTRING) || end > header->dwSize || header->dwStrOffset % 2 != 0) {
    return false;
  }
  *text = reinterpret_cast<const char16_t*>(static_cast<const std::uint8_t*>(comp) + header->dwStrOffset);
  return true;
}

}  // namespace

BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID comp, DWORD compBytes, LPVOID, DWORD) {
  if (context == nullptr) return FALSE;
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  if (s.detached) return FALSE;
  switch (index) {
    case SCS_SETSTR: {
      if (comp == nullptr && compBytes != 0) return FALSE;
      // The size is in bytes, so an odd last byte is dropped. Null with size 0 empties the
      // composition.
      s.text.assign(static_cast<const char16_t*>(comp), compBytes / 2);
      s.cursor = static_cast<int>(s.text.size());
      s.convertedStart = s.convertedLength = 0;
      return TRUE;
    }
    // Only adjusts the caller's record and leaves the composition alone. With a 10-unit string, a
    // part at byte 12 of length 8 starts at unit 6 and is cut to 4 units.
    case SCS_QUERYRECONVERTSTRING: {
      RECONVERTSTRING header;
      const char16_t* text = nullptr;
      if (!ReadReconvert(comp, compBytes, &header, &text)) return FALSE;
      // The part starts within the text and ends at its end at the latest.
      const DWORD start = std::min(header.dwCompStrOffset / 2, header.dwStrLen);
      header.dwCompStrOffset = start * 2;
      header.dwCompStrLen = std::min(header.dwCompStrLen, header.dwStrLen - start);
      header.dwTargetStrOffset = header.dwCompStrOffset;
      header.dwTargetStrLen = header.dwCompStrLen;
      std::memcpy(comp, &header, sizeof header);
      return TRUE;
    }
    case SCS_SETRECONVERTSTRING: {
      RECONVERTSTRING header;
      const char16_t* text = nullptr;
      if (!ReadReconvert(comp, compBytes, &header, &text)) return FALSE;
      const DWORD start = header.dwCompStrOffset / 2;
      // Refuses a part outside the string instead of trimming it as the query does. Testing start
      // first keeps the unsigned subtraction from wrapping.
      if (start > header.dwStrLen || header.dwCompStrLen > header.dwStrLen - start) return FALSE;
      s.text.assign(text + start, header.dwCompStrLen);
      s.cursor = static_cast<int>(s.text.size());
      s.convertedStart = 0;
      s.convertedLength = static_cast<int>(s.text.size());
      s.open = true;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

bool Win32Imm_SetComposition(const std::u16string& text, int cursor, int convertedStart, int convertedLength) {
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  if (s.detached) return false;
  s.text = text;
  const int units = static_cast<int>(text.size());
  s.cursor = std::clamp(cursor, 0, units);
  s.convertedStart = std::clamp(convertedStart, 0, units);
  // Limited by what remains after the clamped start: in a 5-unit text, start 3 with length 4
  // becomes length 2.
  s.convertedLength = std::clamp(convertedLength, 0, units - s.convertedStart);
  return true;
}

bool Win32Imm_SetResult(const std::u16string& text) {
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  // A result is refused while the input method is closed, so nothing queues up in that state.
  if (s.detached || !s.open) return false;
  s.results.push_back(text);
  s.text.clear();
  s.candidates.clear();
  return true;
}

bool Win32Imm_SetCandidates(const std::vector<std::u16string>& candidates, int selection) {
  Composition& s = ImeState();
  std::lock_guard lock(s.mutex);
  // Candidates need a composition to belong to; an empty list is accepted without one, so that the
  // list can be taken down.
  if (s.detached || (s.text.empty() && !candidates.empty())) return false;
  s.candidates = candidates;
  // Returns before the clamp below, whose upper bound would be -1 for an empty list.
  if (candidates.empty()) return true;
  s.selection = static_cast<DWORD>(std::clamp(selection, 0, static_cast<int>(candidates.size()) - 1));
  // Rounds down to the page holding the selection: selection 7 with pages of 3 starts at 6. A page
  // size of 0 means none was set and would divide by zero.
  s.pageStart = s.pageSize == 0 ? 0 : s.selection - s.selection % s.pageSize;
  return true;
}

bool Win32Imm_HasCandidates() {
  std::lock_guard lock(ImeState().mutex);
  return !ImeState().candidates.empty();
}

bool Win32Imm_IsComposing() {
  std::lock_guard lock(ImeState().mutex);
  return !ImeState().text.empty();
}
