// The Live2D layer's own small framework: a string with cached conversions into the library's
// character codes, a growable vector, the JSON value classes read with a model's settings, the
// id table and the renderer's shared render state. Only their construction and destruction at
// Live2D start-up and shut-down run in this system.
#pragma once

#include <cstdint>

#include "library/core/memory.h"
#include "library/core/threads.h"

namespace ZeRad {

// Supplies strings, owning vectors and JSON values whose text results are handed out as references
// or pointers instead of copies. A string reads from its heap block when it has one and from its
// inline array otherwise, and the JSON values keep their text in such a string. D_JsonValue
// answers a conversion with the caller's default and a type test with false; the derived classes
// override the answers that fit their own type. The shared JSON values and the renderer's objects
// hang off two global records.
class D_csmString {
 public:
  D_csmString();
  explicit D_csmString(const char* text);
  virtual ~D_csmString();
  D_csmString& operator=(const char* text);
  // Takes over every field as it stands (the framework only hands over short temporaries).
  D_csmString& operator=(const D_csmString& other);
  // With copy construction off, a string is passed by reference, and copying one has to go through
  // the assignment above.
  D_csmString(const D_csmString&) = delete;

  void Clear();
  bool operator==(const char* text) const;
  bool EqualsString(const D_csmString& other) const;
  // The heap pointer alone picks the storage: while it is null the text is in the inline array,
  // which is part of the object, so the result must not outlive the string.
  const char* GetRawString() const { return heap_ != nullptr ? heap_ : inline_; }
  int GetLength() const { return length_; }
  int GetHashcode() const { return hash_; }
  bool IsOnHeap() const { return heap_ != nullptr; }
  // The text in the library's narrow and wide character codes, converted on first request.
  const char* GetNarrow();
  const char16_t* GetWide();

  static int Hash(const char* text, int length);

 private:
  void Store(const char* text);
  void DropCaches();

  char* heap_;
  int32_t length_;
  int32_t hash_;
  char inline_[64];
  struct NarrowCache {
    uint8_t valid;
    char* heap;
    int32_t length;
    char buffer[64];
  } narrow_;
  struct WideCache {
    uint8_t valid;
    char16_t* heap;
    int32_t length;
    char16_t buffer[128];
  } wide_;
};

// Owns one MemAlloc-style block. The first count_ slots must hold constructed objects, as Clear
// destroys exactly those; slots from there up to capacity_ are treated as raw memory.
template <class T>
class D_csmVector {
 public:
  D_csmVector() = default;
  virtual ~D_csmVector() { Clear(); }
  // MemFree runs no destructors, so the elements are destroyed by hand first. Afterwards the count
  // is 0 and the pointer null, which makes a second Clear, or the destructor after a Clear, do
  // nothing.
  void Clear() {
    for (int i = 0; i < count_; ++i) elements_[i].~T();
    Free();
  }
  T* elements_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;

 private:
  void Free() {
    if (elements_ != nullptr) MemFree(elements_);
    elements_ = nullptr;
    count_ = capacity_ = 0;
  }
};

struct D_CubismRenderState_ZeRad {
  struct Stored {
    int32_t values[16];
  };
};

// The render-state vector holds plain records: its destructor only frees the block.
template <>
inline void D_csmVector<D_CubismRenderState_ZeRad::Stored>::Clear() {
  // Skipping the destructor loop loses nothing, since a record is sixteen plain integers. A full
  // specialisation is an ordinary function, so without inline every source file including this
  // header would define it again.
  Free();
}

// The numbers on the right follow declaration order, so inserting or moving a virtual would shift
// those after it.
class D_JsonValue {
 public:
  D_JsonValue() = default;
  virtual ~D_JsonValue() = default;
  // Returns a reference, so an implementation needs storage that outlives the call; the string,
  // error and null values use stringBuffer_ for this.
  virtual D_csmString& GetString(const D_csmString& defaultValue, const D_csmString& indent) = 0;  // slot 1
  virtual const char* GetRawString(const D_csmString& defaultValue, const D_csmString& indent);    // 2
  virtual const char* GetNarrowString(const D_csmString& defaultValue, const D_csmString& indent); // 3
  virtual const char16_t* GetWideString(const D_csmString& defaultValue, const D_csmString& indent);  // 4
  // A value of another type gives the default back: ToInt(7) on a D_JsonString returns 7. The
  // caller cannot tell that from a real 7 without asking IsNumber.
  virtual int ToInt(int defaultValue) { return defaultValue; }                    // 5
  virtual float ToFloat(float defaultValue) { return defaultValue; }              // 6
  virtual bool ToBoolean(bool defaultValue) { return defaultValue; }              // 7
  virtual int GetSize() { return 0; }                                             // 8
  virtual void* GetArray(void* defaultValue) { return defaultValue; }             // 9
  virtual void* GetVector(void* defaultValue) { return defaultValue; }            // 10
  virtual D_csmVector<D_csmString>* GetKeys();                                    // 11
  virtual D_JsonValue& operator[](int index);                                     // 12
  virtual D_JsonValue& operator[](const char* key);                               // 13
  virtual D_JsonValue& operator[](const D_csmString& key);                        // 14
  virtual bool IsError() { return false; }                                        // 15
  virtual bool IsNull() { return false; }                                         // 16
  virtual bool IsBool() { return false; }                                         // 17
  virtual bool IsNumber() { return false; }                                       // 18
  virtual bool IsString() { return false; }                                       // 19
  virtual bool IsArray() { return false; }                                        // 20
  virtual bool IsMap() { return false; }                                          // 21
  // A comparison with a type the value does not override is simply unequal, with no conversion
  // between types.
  virtual bool Equals(bool) { return false; }                                     // 22
  virtual bool Equals(int) { return false; }                                      // 23
  virtual bool Equals(float) { return false; }                                    // 24
  virtual bool Equals(const char*) { return false; }                              // 25
  virtual bool Equals(const D_csmString&) { return false; }                       // 26
  virtual bool IsStatic() { return false; }                                       // 27
  virtual D_JsonValue* SetErrorNotForClientCall(const char* text);                // 28

 protected:
  D_csmString stringBuffer_;
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(bool value) : value_(value) {}
  D_csmString& GetString(const D_csmString&, const D_csmString&) override;
  bool ToBoolean(bool) override { return value_; }
  bool IsBool() override { return true; }
  // Overriding one Equals hides the other overloads, hence the using below. Without it,
  // Equals("x") on a D_JsonBoolean would turn the pointer into true and compare that.
  bool Equals(bool value) override { return value == value_; }
  using D_JsonValue::Equals;
  bool IsStatic() override { return true; }

 private:
  bool value_;
};

class D_JsonString : public D_JsonValue {
 public:
  // The buffer is a base class member, so it cannot be set in the initialiser list and is assigned
  // in the body.
  explicit D_JsonString(const char* text) { stringBuffer_ = text; }
  D_csmString& GetString(const D_csmString&, const D_csmString&) override { return stringBuffer_; }
  bool IsString() override { return true; }
  bool Equals(const char* text) override { return stringBuffer_ == text; }
  bool Equals(const D_csmString& other) override { return stringBuffer_.EqualsString(other); }
  using D_JsonValue::Equals;
};

// Inherits IsString, so an error answers true to both tests. Ask IsError first, or the error text
// passes for an ordinary string value.
class D_JsonError : public D_JsonString {
 public:
  D_JsonError(const char* text, bool isStatic) : D_JsonString(text), isStatic_(isStatic) {}
  bool IsError() override { return true; }
  bool IsStatic() override { return isStatic_; }
  // Rewrites this object instead of making a new one, so whoever else holds a pointer to the same
  // error sees the new text too.
  D_JsonValue* SetErrorNotForClientCall(const char* text) override {
    stringBuffer_ = text;
    return this;
  }

 private:
  bool isStatic_;
};

class D_JsonNullValue : public D_JsonValue {
 public:
  D_JsonNullValue() { stringBuffer_ = "D_JsonNullValue"; }
  // The default is ignored here: a null value yields its fixed text, so use IsNull to detect it.
  D_csmString& GetString(const D_csmString&, const D_csmString&) override { return stringBuffer_; }
  bool IsNull() override { return true; }
  bool IsStatic() override { return true; }
};

struct D_CubismIdTable {
  // With 8-byte pointers this array alone takes 65536 * 8 = 524288 bytes, too much to put on a
  // typical thread's stack.
  D_csmString* ids[65536];
  int32_t count;
  TRACKED_LOCK lock;
};
void D_CubismIdTable_Destroy(D_CubismIdTable* table);

// The statics of the JSON classes, made at Live2D start-up.
struct LIVE2D_JSON_STATICS {
  D_JsonBoolean* trueValue;
  D_JsonBoolean* falseValue;
  D_JsonError* errorValue;
  D_JsonNullValue* nullValue;
  D_csmVector<D_csmString>* emptyKeys;
};
extern LIVE2D_JSON_STATICS Live2D_JsonStatics;

// What a Live2D model record and the renderer hold of the framework: objects deleted through
// their virtual destructors (nothing in this system makes one).
class D_CubismFrameworkObject {
 public:
  virtual ~D_CubismFrameworkObject() = default;
};

// The renderer's shared objects.
struct LIVE2D_RENDERER_SHARED {
  D_csmVector<D_CubismRenderState_ZeRad::Stored>* renderState;
  D_CubismFrameworkObject* other;
};
extern LIVE2D_RENDERER_SHARED Live2D_RendererShared;

void Live2D_CreateJsonStatics();
void Live2D_ReleaseJsonStatics();
D_CubismIdTable* Live2D_CreateIdTable();
void Live2D_DeleteIdTable(D_CubismIdTable* table);
void Live2D_DeleteRenderState();
void Live2D_ReleaseRendererShared();
void Live2D_DeleteFrameworkObject(D_CubismFrameworkObject* object);

}  // namespace ZeRad
