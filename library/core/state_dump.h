// The writer every whole-state dump shares. A dump lists each record's fields once, in a table of
// visits (a struct of `template <class V> static void Visit(V& v, const Record& r)`, each calling
// v("name", r.name) for a field), and says in a style what it writes its own way. The writer puts
// a record with a line per field ("camera.position.x=0"), a record inside it with a line per field
// of its own, and any other value on one line: a record as {name=value,...}, a list as [a,b,...],
// a map as {key:value,...}, a plain value as state_lines.h writes it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "library/core/state_lines.h"

namespace ZeRad {

// For each record a dump lists field by field, its type's name and the names of its fields.
using StateRecordFields = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Collects the field names a record's visit gives.
struct StateFieldNames {
  std::vector<std::string> names;
  template <class T>
  void operator()(const char* name, const T&) {
    names.emplace_back(name);
  }
};

// A record the table `Fields` lists field by field.
template <class Fields, class T>
concept StateRecord = requires(StateFieldNames& names, const T& record) { Fields::Visit(names, record); };

// Adds the names `Fields` gives the fields of a T, visiting one made as a `Made` from `args` (a
// record whose own constructor belongs to the records derived from it).
template <class Fields, class T, class Made = T, class... Args>
void AddStateRecordFields(StateRecordFields& out, const char* name, Args&&... args) {
  const auto record = std::make_unique<Made>(std::forward<Args>(args)...);
  StateFieldNames names;
  Fields::Visit(names, static_cast<const T&>(*record));
  out.emplace_back(name, std::move(names.names));
}

// The 64-bit FNV-1a hash of `size` bytes: a long value's stand-in, the same from run to run.
inline std::uint64_t StateHash(const void* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// `count` bytes as two lower-case hex digits each.
inline std::string StateHex(const void* data, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

namespace state_dump_kinds {

template <class T>
struct List : std::false_type {};
template <class T, class A>
struct List<std::vector<T, A>> : std::true_type {};
template <class T, std::size_t N>
struct List<std::array<T, N>> : std::true_type {};
template <class K, class C, class A>
struct List<std::set<K, C, A>> : std::true_type {};
template <class T>
struct Map : std::false_type {};
template <class K, class M, class C, class A>
struct Map<std::map<K, M, C, A>> : std::true_type {};
template <class T>
struct Atomic : std::false_type {};
template <class T>
struct Atomic<std::atomic<T>> : std::true_type {};
template <class T>
struct UniquePtr : std::false_type {};
template <class T, class D>
struct UniquePtr<std::unique_ptr<T, D>> : std::true_type {};

// What a list holds: a standard list's element, a built-in array's with all its extents.
template <class T>
struct Element {
  using type = void;
};
template <class T>
  requires List<T>::value
struct Element<T> {
  using type = typename T::value_type;
};
template <class T, std::size_t N>
struct Element<T[N]> {
  using type = std::remove_all_extents_t<T>;
};

template <class T>
constexpr std::size_t ValueCount() {
  if constexpr (std::is_array_v<T>) {
    return std::extent_v<T> * ValueCount<std::remove_extent_t<T>>();
  } else {
    return 1;
  }
}

}  // namespace state_dump_kinds

// A list a dump writes as [a,b,...]: a built-in array, a vector, a standard array or a set.
template <class T>
constexpr bool kStateList = std::is_array_v<T> || state_dump_kinds::List<T>::value;

// What a dump writes its own way; a dump's style derives from this and hides what it changes.
// A style may also say which values it writes itself, before every common rule: kOwnText<T>
// (a variable template) for which, and a static OwnText(const T&) returning the text.
template <class FieldsTable>
struct StateDumpStyle {
  using Fields = FieldsTable;
  template <class T>
  static constexpr bool kOwnText = false;
  // The records written with a line per field where they stand alone; the others on one line.
  template <class T>
  static constexpr bool kSpread = true;
  // Of those, the ones written with a line per field in a list too, under "key[i].".
  template <class T>
  static constexpr bool kSpreadInList = true;
  // A list of records written with a line per field starts with a line of its count.
  static constexpr bool kListCount = false;
  // A list of records written on one line each has a line per record ("key[i]={...}"), not one
  // line for the whole list.
  static constexpr bool kLinePerRecord = false;
  // A pointer to a record written as that record (or "null"), not as whether it is set.
  static constexpr bool kFollowPointers = false;
  // Bytes (a built-in array of uint8_t) written as hex, not as a list of numbers.
  static constexpr bool kBytesAsHex = false;
  // A list of lists of plain values holding more than this many written with a line per row;
  // 0 writes every such list on one line.
  static constexpr std::size_t kRowValues = 0;
  // A value whose text is longer than this written as its count and a hash of its text; 0 writes
  // every value whole.
  static constexpr std::size_t kLongValue = 0;
  // The fields of a record written with a line per field.
  template <class Writer, class T>
  static void VisitSpread(Writer& out, const T& record) {
    Fields::Visit(out, record);
  }
};

// Writes a dump's lines as its style says: Put a value under a key, or a Line the dump makes.
template <class Style>
class StateDumpWriter {
 public:
  using Fields = typename Style::Fields;

  explicit StateDumpWriter(std::vector<std::string>& lines) : lines_(lines) {}

  // A value as the text of its line.
  template <class T>
  static std::string Text(const T& value) {
    if constexpr (Style::template kOwnText<T>) {
      return Style::OwnText(value);
    } else if constexpr (kRecord<T>) {
      OneLine w;
      Fields::Visit(w, value);
      return w.text.empty() ? "{}" : w.text + "}";
    } else if constexpr (Style::kBytesAsHex && std::is_array_v<T> &&
                         std::is_same_v<std::remove_extent_t<T>, std::uint8_t>) {
      return StateHex(value, std::extent_v<T>);
    } else if constexpr (kStateScalar<T>) {
      return StateScalarText(value);
    } else if constexpr (state_dump_kinds::Atomic<T>::value) {
      return Text(value.load());
    } else if constexpr (state_dump_kinds::UniquePtr<T>::value) {
      return value == nullptr ? "null" : "set";
    } else if constexpr (kStateList<T>) {
      std::string out = "[";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        out += Text(element);
      }
      return out + "]";
    } else if constexpr (state_dump_kinds::Map<T>::value) {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, mapped] : value) {
        if (!first) out += ',';
        first = false;
        out += Text(key) + ":" + Text(mapped);
      }
      return out + "}";
    } else {
      static_assert(!sizeof(T*), "the dump has no way to write this field");
    }
  }

  template <class T>
  void Put(const std::string& key, const T& value) {
    if constexpr (kSpread<T>) {
      Spread(key, value);
    } else if constexpr (kLeadsToSpread<T>) {
      if (value == nullptr) {
        Line(key, "null");
      } else {
        Spread(key, *value);
      }
    } else if constexpr (kRecordList<T>) {
      using Element = typename state_dump_kinds::Element<T>::type;
      if constexpr (kSpread<Element> && Style::template kSpreadInList<Element>) {
        if constexpr (Style::kListCount) Line(key, "<" + std::to_string(std::size(value)) + " items>");
        std::size_t i = 0;
        for (const auto& element : value) Put(key + "[" + std::to_string(i++) + "]", element);
      } else if constexpr (Style::kLinePerRecord) {
        std::size_t i = 0;
        for (const auto& element : value) Line(key + "[" + std::to_string(i++) + "]", Text(element));
      } else {
        PutValue(key, value);
      }
    } else if constexpr (Style::kRowValues != 0 && std::is_array_v<T> && std::is_array_v<std::remove_extent_t<T>> &&
                         state_dump_kinds::ValueCount<T>() > Style::kRowValues) {
      for (std::size_t i = 0; i < std::extent_v<T>; ++i) Put(key + "[" + std::to_string(i) + "]", value[i]);
    } else {
      PutValue(key, value);
    }
  }

  void Line(const std::string& key, const std::string& text) { lines_.push_back(key + "=" + text); }

  // A field of the record being written with a line per field.
  template <class T>
  void operator()(const char* name, const T& value) {
    Put(prefix_ + name, value);
  }

 private:
  template <class T>
  static constexpr bool kRecord = StateRecord<Fields, T>;
  template <class T>
  static constexpr bool kSpread = kRecord<T> && Style::template kSpread<T>;
  template <class T>
  static constexpr bool kRecordList = kStateList<T> && kRecord<typename state_dump_kinds::Element<T>::type>;

  template <class T>
  struct LeadsToSpread : std::false_type {};
  template <class T, class D>
  struct LeadsToSpread<std::unique_ptr<T, D>> : std::bool_constant<kSpread<T>> {};
  template <class T>
  struct LeadsToSpread<T*> : std::bool_constant<Style::kFollowPointers && kSpread<std::remove_cv_t<T>>> {};
  template <class T>
  static constexpr bool kLeadsToSpread = LeadsToSpread<T>::value;

  // A record's fields on one line: {name=value,...}.
  struct OneLine {
    std::string text;
    template <class T>
    void operator()(const char* name, const T& value) {
      text += text.empty() ? "{" : ",";
      text += name;
      text += '=';
      text += Text(value);
    }
  };

  template <class T>
  static std::size_t CountOf(const T& value) {
    if constexpr (kStateList<T> || state_dump_kinds::Map<T>::value || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, std::u16string>) {
      return std::size(value);
    } else {
      return 1;
    }
  }

  template <class T>
  void PutValue(const std::string& key, const T& value) {
    std::string text = Text(value);
    if (Style::kLongValue != 0 && text.size() > Style::kLongValue) {
      char shortened[64];
      std::snprintf(shortened, sizeof shortened, "<%zu items, hash %016llx>", CountOf(value),
                    static_cast<unsigned long long>(StateHash(text.data(), text.size())));
      text = shortened;
    }
    Line(key, text);
  }

  template <class T>
  void Spread(const std::string& key, const T& record) {
    const std::string saved = prefix_;
    prefix_ = key + ".";
    Style::VisitSpread(*this, record);
    prefix_ = saved;
  }

  std::vector<std::string>& lines_;
  std::string prefix_;
};

}  // namespace ZeRad
