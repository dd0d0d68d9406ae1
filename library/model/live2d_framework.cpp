// The Live2D framework classes: the string with its cached conversions, the JSON values' default
// behaviour, the statics, the id table and the renderer's shared objects.
#include "library/model/live2d_framework.h"

#include <cstring>
#include <new>

#include "library/core/char_code.h"
#include "library/core/string_functions.h"

namespace ZeRad {

// Supplies the string, JSON and id-table support that the Live2D start-up code creates and
// releases. A string keeps its UTF-8 text inline or in a heap block, and converts it to narrow or
// wide form on first request, caching the result until the text changes. JSON values that lack an
// operation answer with shared static objects, so Live2D_CreateJsonStatics must run before they
// are used. Framework objects are built inside library allocator blocks and have to be destroyed
// by the matching helper.
LIVE2D_JSON_STATICS Live2D_JsonStatics{};
LIVE2D_RENDERER_SHARED Live2D_RendererShared{};

namespace {

constexpr const char* kLive2DFrameworkSource = "ZaVirIZizAzid2UDorodo4";
constexpr int kInlineText = 63;    // texts of this many bytes or more go to the heap
// Lengths are compared without the terminator: a narrow text of 62 bytes takes 63 with its zero
// and stays in the object, while one of 63 goes to the heap.
constexpr int kInlineNarrow = 63;
constexpr int kInlineWide = 127;

// One block of the library allocator holding a framework object, built in place.
template <class T, class... Args>
T* MakeInBlock(Args&&... args) {
  // If allocation fails the constructor doesn't run and the caller gets null.
  void* block = MemAlloc(sizeof(T), kLive2DFrameworkSource, 59);
  return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Counterpart of MakeInBlock: the destructor is called by hand because MemFree only returns the
// memory. The pointer is taken by reference and nulled, so a second call does nothing.
template <class T>
void UnmakeInBlock(T*& object) {
  if (object == nullptr) return;
  object->~T();
  MemFree(object);
  object = nullptr;
}

}  // namespace

// ---- D_csmString ----

D_csmString::D_csmString() : heap_(nullptr), length_(0), hash_(0), inline_{}, narrow_{}, wide_{} {}

// The default constructor runs first because Store calls DropCaches, which would otherwise free
// uninitialised pointers.
D_csmString::D_csmString(const char* text) : D_csmString() { Store(text); }

D_csmString::~D_csmString() { Clear(); }

// Works from the last byte to the first, multiplying by 31: "ab" gives 98 * 31 + 97 = 3135. Bytes
// count as signed, so 0xE3 adds -29. The unsigned arithmetic lets overflow wrap, and -1 is
// replaced by -2, so no text hashes to -1.
int D_csmString::Hash(const char* text, int length) {
  int32_t h = 0;
  for (int i = length - 1; i >= 0; --i)
    h = static_cast<int32_t>(static_cast<uint32_t>(h) * 31u + static_cast<uint32_t>(static_cast<int8_t>(text[i])));
  return h == -1 ? -2 : h;
}

// Must run whenever the text changes, or the getters would go on returning the old conversion.
void D_csmString::DropCaches() {
  if (narrow_.heap != nullptr) MemFree(narrow_.heap);
  if (wide_.heap != nullptr) MemFree(wide_.heap);
  narrow_.heap = nullptr;
  wide_.heap = nullptr;
  narrow_.valid = wide_.valid = 0;
  narrow_.length = wide_.length = 0;
}

// Null or empty text changes nothing, and an existing heap_ is not freed here, so callers start
// from a cleared string. A text of 62 bytes is copied inline; one of 63 gets a block of 64.
void D_csmString::Store(const char* text) {
  const int length = text != nullptr ? Str_Length(CHARCODE_UTF8, text) : 0;
  if (length <= 0) return;
  DropCaches();
  if (length >= kInlineText) {
    heap_ = static_cast<char*>(MemAlloc(static_cast<uint32_t>(length) + 1, kLive2DFrameworkSource, 1346));
    // Without the block the string stays empty rather than claiming a text it cannot show.
    if (heap_ == nullptr) return;
    std::memcpy(heap_, text, static_cast<size_t>(length) + 1);
  } else {
    std::memcpy(inline_, text, static_cast<size_t>(length) + 1);
  }
  length_ = length;
  hash_ = Hash(GetRawString(), length_);
}

D_csmString& D_csmString::operator=(const char* text) {
  // Clearing first is what makes assigning null or "" empty the string. The text must not lie in
  // this string's own storage, which is released or emptied before Store reads it.
  Clear();
  Store(text);
  return *this;
}

D_csmString& D_csmString::operator=(const D_csmString& other) {
  if (this == &other) return *this;
  heap_ = other.heap_;
  length_ = other.length_;
  hash_ = other.hash_;
  std::memcpy(inline_, other.inline_, sizeof inline_);
  narrow_ = other.narrow_;
  wide_ = other.wide_;
  return *this;
}

void D_csmString::Clear() {
  if (heap_ != nullptr) MemFree(heap_);
  heap_ = nullptr;
  DropCaches();
  length_ = 0;
  // Zero is also what Hash gives for an empty text, so a cleared string matches a newly built one.
  hash_ = 0;
  inline_[0] = 0;
}

bool D_csmString::operator==(const char* text) const {
  // Null counts as length 0 and so equals an empty string; the loop then never touches the
  // pointer.
  const int length = text != nullptr ? Str_Length(CHARCODE_UTF8, text) : 0;
  if (length != length_) return false;
  const char* own = GetRawString();
  for (int i = length - 1; i >= 0; --i)
    if (own[i] != text[i]) return false;
  return true;
}

bool D_csmString::EqualsString(const D_csmString& other) const {
  // Equal hashes don't prove equal texts, so the bytes are still compared.
  if (length_ != other.length_ || hash_ != other.hash_) return false;
  return std::memcmp(GetRawString(), other.GetRawString(), static_cast<size_t>(length_)) == 0;
}

const char* D_csmString::GetNarrow() {
  if (!narrow_.valid) {
    EnsureDefaultCharCodes();
    const CharCodeId code = GetNarrowCharCode();
    // The first pass only measures, terminator included: ten ASCII letters give 11 bytes and a
    // length of 10. The second pass writes.
    const int bytes = CharCode_ConvertString(GetRawString(), length_, CHARCODE_UTF8, nullptr, 0, code);
    narrow_.length = bytes > 0 ? bytes - 1 : 0;
    char* out = narrow_.buffer;
    if (narrow_.length >= kInlineNarrow) {
      narrow_.heap = static_cast<char*>(MemAlloc(static_cast<uint32_t>(narrow_.length) + 1, kLive2DFrameworkSource, 1513));
      out = narrow_.heap;
    }
    if (out != nullptr)
      CharCode_ConvertString(GetRawString(), length_, CHARCODE_UTF8, out, narrow_.length + 1, code);
    else
      narrow_.length = 0, narrow_.buffer[0] = 0;
    // A failed allocation is cached as well, as an empty text. Its length of 0 makes the return
    // below pick the buffer, not the null heap pointer.
    narrow_.valid = 1;
  }
  return narrow_.length < kInlineNarrow ? narrow_.buffer : narrow_.heap;
}

// Works like GetNarrow, but the converter counts bytes while wide_.length counts 16-bit units: 22
// bytes are 11 units, so a length of 10. The returned pointer belongs to the string and lasts
// until its caches are dropped.
const char16_t* D_csmString::GetWide() {
  if (!wide_.valid) {
    EnsureDefaultCharCodes();
    const CharCodeId code = GetWideCharCode();
    const int bytes = CharCode_ConvertString(GetRawString(), length_, CHARCODE_UTF8, nullptr, 0, code);
    wide_.length = bytes > 0 ? bytes / 2 - 1 : 0;
    char16_t* out = wide_.buffer;
    if (wide_.length >= kInlineWide) {
      wide_.heap = static_cast<char16_t*>(MemAlloc(static_cast<uint32_t>(wide_.length + 1) * 2, kLive2DFrameworkSource, 1543));
      out = wide_.heap;
    }
    if (out != nullptr)
      CharCode_ConvertString(GetRawString(), length_, CHARCODE_UTF8, out, (wide_.length + 1) * 2, code);
    else
      wide_.length = 0, wide_.buffer[0] = 0;
    wide_.valid = 1;
  }
  return wide_.length < kInlineWide ? wide_.buffer : wide_.heap;
}

// ---- JSON values ----

const char* D_JsonValue::GetRawString(const D_csmString& defaultValue, const D_csmString& indent) {
  // The pointer belongs to the string GetString refers to, not to the caller.
  return GetString(defaultValue, indent).GetRawString();
}
const char* D_JsonValue::GetNarrowString(const D_csmString& defaultValue, const D_csmString& indent) {
  return GetString(defaultValue, indent).GetNarrow();
}
const char16_t* D_JsonValue::GetWideString(const D_csmString& defaultValue, const D_csmString& indent) {
  return GetString(defaultValue, indent).GetWide();
}

// The vector is shared by the values that have no keys of their own; callers must not delete it.
D_csmVector<D_csmString>* D_JsonValue::GetKeys() { return Live2D_JsonStatics.emptyKeys; }

// A reference can't be null, so a lookup on a value without elements refers to a shared static
// object instead.
D_JsonValue& D_JsonValue::operator[](int) {
  return *Live2D_JsonStatics.nullValue->SetErrorNotForClientCall("D_JsonError:type mismatch");
}
D_JsonValue& D_JsonValue::operator[](const char*) {
  return *Live2D_JsonStatics.nullValue->SetErrorNotForClientCall("D_JsonError:type mismatch");
}
D_JsonValue& D_JsonValue::operator[](const D_csmString&) {
  return *Live2D_JsonStatics.errorValue->SetErrorNotForClientCall("D_JsonError:type mismatch");
}

// This default drops the message and hands back the shared error value.
D_JsonValue* D_JsonValue::SetErrorNotForClientCall(const char*) { return Live2D_JsonStatics.errorValue; }

D_csmString& D_JsonBoolean::GetString(const D_csmString&, const D_csmString&) {
  // Assigning drops the cached conversions, so each call ends the life of narrow or wide pointers
  // obtained from this value earlier.
  stringBuffer_ = value_ ? "true" : "false";
  return stringBuffer_;
}

// ---- statics, id table, shared objects ----

void Live2D_CreateJsonStatics() {
  // Overwrites the pointers without releasing them, so Live2D_ReleaseJsonStatics must come between
  // two calls.
  LIVE2D_JSON_STATICS& s = Live2D_JsonStatics;
  s.trueValue = MakeInBlock<D_JsonBoolean>(true);
  s.falseValue = MakeInBlock<D_JsonBoolean>(false);
  s.errorValue = MakeInBlock<D_JsonError>("ERROR", true);
  s.nullValue = MakeInBlock<D_JsonNullValue>();
  s.emptyKeys = MakeInBlock<D_csmVector<D_csmString>>();
}

void Live2D_ReleaseJsonStatics() {
  LIVE2D_JSON_STATICS& s = Live2D_JsonStatics;
  UnmakeInBlock(s.trueValue);
  UnmakeInBlock(s.falseValue);
  UnmakeInBlock(s.errorValue);
  UnmakeInBlock(s.nullValue);
  UnmakeInBlock(s.emptyKeys);
}

D_CubismIdTable* Live2D_CreateIdTable() {
  auto* table = static_cast<D_CubismIdTable*>(MemAlloc(sizeof(D_CubismIdTable), kLive2DFrameworkSource, 59));
  if (table == nullptr) return nullptr;
  // The block is raw memory with no constructor run, so every field used later is set by hand.
  Lock_Initialize(&table->lock);
  std::memset(table->ids, 0, sizeof table->ids);
  table->count = 0;
  return table;
}

// Takes the lock away first, so no other thread may still be using the table. Only the first count
// slots are visited, and the table's own block is left to Live2D_DeleteIdTable.
void D_CubismIdTable_Destroy(D_CubismIdTable* table) {
  Lock_Delete(&table->lock);
  for (int i = 0; i < table->count; ++i) UnmakeInBlock(table->ids[i]);
  table->count = 0;
}

void Live2D_DeleteIdTable(D_CubismIdTable* table) {
  if (table == nullptr) return;
  D_CubismIdTable_Destroy(table);
  MemFree(table);
}

// Can be called on its own; the pointer is nulled, so Live2D_ReleaseRendererShared then skips it.
void Live2D_DeleteRenderState() { UnmakeInBlock(Live2D_RendererShared.renderState); }

void Live2D_ReleaseRendererShared() {
  Live2D_DeleteRenderState();
  UnmakeInBlock(Live2D_RendererShared.other);
}

// Nulls only its local copy of the pointer, so the caller has to clear its own.
void Live2D_DeleteFrameworkObject(D_CubismFrameworkObject* object) { UnmakeInBlock(object); }

}  // namespace ZeRad
