// The library's own printf engine: one formatter for every character code, used for every log
// line and every formatted text. It never calls the C library's printf for numbers: integers
// and floating-point texts (three-digit exponents, "1.#INF"-style special values, hex floats)
// are generated here.
//
// How arguments travel. The engine reads its arguments through one of two carriers:
//  - C varargs (Str_FormatN, Str_Format, Str_FormatV, Str_FormatEngine) for callers that are
//    themselves variadic C-style functions (the log, the narrow and wide wrappers);
//  - a typed argument pack (Str_FormatArgs, and the Str_FormatChecked templates built on it),
//    where every argument carries its kind and a missing argument reads as 0 instead of
//    reading past the caller's stack.
// The engine's 'l' length means 32 bits, so a 64-bit value (long, size_t, int64_t, a pointer
// as a number) must only meet %lld / %I64d. Str_FormatChecked checks a literal format against
// its argument types at compile time and refuses to build on any mismatch; Fmt_ArgsMatch and
// ZERAD_FORMAT_CHECK / ZERAD_CHECKED_FORMAT give the same check to callers that pass a literal
// on to C varargs.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ZeRad {

// ---- engine entry points (C varargs) --------------------------------------------------------

// Formats into out (outSize units of formatCode). Returns the units written without the
// terminator; 0 when out cannot take a terminator; -1 when the widened format cannot be
// allocated (out untouched).
int Str_FormatEngine(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out,
                     int outSize, const void* format, va_list args);
int Str_FormatN(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out,
                int outSize, const void* format, ...);
// Unbounded forms: the caller guarantees the room.
int Str_Format(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out,
               const void* format, ...);
int Str_FormatV(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out,
                const void* format, va_list args);

// Reads the run of '0'..'9' (at most 1024) at the start of values; *count (when given) gets
// its length; returns the number modulo 2^32 read as a signed int.
int Fmt_ParseDecimalRun(const uint32_t* values, int* count);

// ---- typed argument pack --------------------------------------------------------------------

// Text8/16/32 are pointers to strings of 1-, 2- and 4-byte units; Null is a null pointer
// constant; Pointer is any other pointer.
enum class FormatArgKind : uint8_t { Int32, Int64, Double, Pointer, Null, Text8, Text16, Text32 };

struct FormatArg {
  FormatArgKind kind;
  union {
    uint64_t integer;  // Int32 values are kept sign- or zero-extended by their type
    double real;
    const void* pointer;
  };
};

int Str_FormatArgs(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out,
                   int outSize, const void* format, const FormatArg* args, int argCount);

namespace fmt_detail {

// The kind of argument a C-style caller's value becomes after the default promotions.
template <class T>
consteval FormatArgKind KindOf() {
  using U = std::remove_cv_t<std::decay_t<T>>;
  if constexpr (std::is_enum_v<U>) {
    return KindOf<std::underlying_type_t<U>>();
  } else if constexpr (std::is_null_pointer_v<U>) {
    return FormatArgKind::Null;
  } else if constexpr (std::is_pointer_v<U>) {
    using C = std::remove_cv_t<std::remove_pointer_t<U>>;
    if constexpr (std::is_same_v<C, char> || std::is_same_v<C, signed char> || std::is_same_v<C, unsigned char> ||
                  std::is_same_v<C, char8_t>) {
      return FormatArgKind::Text8;
    } else if constexpr (std::is_same_v<C, char16_t>) {
      return FormatArgKind::Text16;
    } else if constexpr (std::is_same_v<C, char32_t>) {
      return FormatArgKind::Text32;
    } else {
      return FormatArgKind::Pointer;
    }
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
    return FormatArgKind::Double;
  } else {
    static_assert(std::is_integral_v<U>, "a format argument must be a number, a character or a pointer");
    return sizeof(U) <= 4 ? FormatArgKind::Int32 : FormatArgKind::Int64;
  }
}

template <class T>
FormatArg MakeArg(const T& value) {
  using U = std::remove_cv_t<std::decay_t<T>>;
  FormatArg a{};
  a.kind = KindOf<T>();
  if constexpr (std::is_enum_v<U>) {
    a.integer = static_cast<uint64_t>(static_cast<int64_t>(static_cast<std::underlying_type_t<U>>(value)));
  } else if constexpr (std::is_null_pointer_v<U>) {
    a.pointer = nullptr;
  } else if constexpr (std::is_pointer_v<U>) {
    a.pointer = static_cast<const void*>(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    a.real = static_cast<double>(value);
  } else if constexpr (std::is_signed_v<U>) {
    a.integer = static_cast<uint64_t>(static_cast<int64_t>(value));
  } else {
    a.integer = static_cast<uint64_t>(value);
  }
  return a;
}

template <class T>
constexpr uint32_t UnitValue(T c) {
  return static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(c));
}

// One conversion specification after its '%', as the engine reads it. Shared by the engine and
// the compile-time checker so both take exactly the same arguments.
struct Directive {
  bool hash = false, zero = false, minus = false, plus = false, space = false;
  int width = -1;
  int precision = -1;
  int length = -1;  // -1 none, 0 h, 1 l, 2 ll, 3 w, 4 I, 5 I32, 6 I64
  bool flagsClosed = false, precisionStage = false, lengthSeen = false;
  uint32_t conversion = 0;
};

enum class DirectiveEnd { Conversion, Consumed, Abandon, End };

template <class T>
constexpr int ParseDecimalRun(const T* v, int* count) {
  uint32_t value = 0;
  int n = 0;
  while (n < 1024 && UnitValue(v[n]) >= '0' && UnitValue(v[n]) <= '9') {
    value = value * 10u + (UnitValue(v[n]) - '0');
    ++n;
  }
  if (count) *count = n;
  return static_cast<int>(value);
}

constexpr bool IsConversionLetter(uint32_t c) {
  switch (c) {
    case 'c': case 'C': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
    case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A': case 's': case 'S':
      return true;
    default:
      return false;
  }
}

// Parses from f[j] (the character after '%'). takeInt() supplies a '*' argument. On return j
// is the index after the conversion (Conversion, Consumed) or of the character that abandoned
// the specification (Abandon) or of the terminator (End).
template <class T, class TakeInt>
constexpr DirectiveEnd ParseDirective(const T* f, size_t& j, Directive& s, TakeInt&& takeInt) {
  for (;;) {
    const uint32_t c = UnitValue(f[j]);
    switch (c) {
      case 0:
        return DirectiveEnd::End;
      case ' ': case '#': case '+': case '-':
        if (s.flagsClosed) return DirectiveEnd::Abandon;
        if (c == ' ') s.space = true;
        else if (c == '#') s.hash = true;
        else if (c == '+') s.plus = true;
        else s.minus = true;
        ++j;
        continue;
      case '*': {
        if (s.lengthSeen) return DirectiveEnd::Abandon;
        const int v = takeInt();
        if (s.precisionStage) s.precision = v < 0 ? -1 : v;
        else s.width = v;
        ++j;
        continue;
      }
      case '.':
        if (s.precisionStage) return DirectiveEnd::Abandon;
        s.precisionStage = true;
        s.precision = 0;
        s.flagsClosed = true;
        ++j;
        continue;
      case 'h': case 'l': case 'w': case 'I':
        if (c == 'h') {
          s.length = 0;
          ++j;
        } else if (c == 'w') {
          s.length = 3;
          ++j;
        } else if (c == 'l') {
          if (UnitValue(f[j + 1]) == 'l') { s.length = 2; j += 2; }
          else { s.length = 1; ++j; }
        } else {
          if (UnitValue(f[j + 1]) == '3' && UnitValue(f[j + 2]) == '2') { s.length = 5; j += 3; }
          else if (UnitValue(f[j + 1]) == '6' && UnitValue(f[j + 2]) == '4') { s.length = 6; j += 3; }
          else { s.length = 4; ++j; }
        }
        s.flagsClosed = s.precisionStage = s.lengthSeen = true;
        continue;
      case 'n': case 'Z':
        ++j;
        return DirectiveEnd::Consumed;
      default:
        break;
    }
    if (c == '0' && !s.flagsClosed && !s.precisionStage) {
      s.zero = true;
      ++j;
      continue;
    }
    if (c >= '0' && c <= '9') {
      if (s.lengthSeen) return DirectiveEnd::Abandon;
      int count = 0;
      const int v = ParseDecimalRun(f + j, &count);
      j += static_cast<size_t>(count);
      if (s.precisionStage) {
        s.precision = v < 0 ? -1 : v;
      } else {
        s.width = v;
        s.flagsClosed = true;
      }
      continue;
    }
    if (IsConversionLetter(c)) {
      s.conversion = c;
      ++j;
      return DirectiveEnd::Conversion;
    }
    return DirectiveEnd::Abandon;
  }
}

constexpr bool IsPointerKind(FormatArgKind k) { return k >= FormatArgKind::Pointer; }

constexpr FormatArgKind TextKindOfUnit(int unitBytes) {
  return unitBytes == 1 ? FormatArgKind::Text8 : unitBytes == 2 ? FormatArgKind::Text16 : FormatArgKind::Text32;
}

// Whether an argument of kind k suits the conversion, for a format written in units of
// formatUnit bytes: a narrow format's %s takes narrow text and %S wide text, a wide format's
// the other way round; a UTF-32 format's string conversions take any text.
constexpr bool ArgSuits(FormatArgKind k, uint32_t conversion, int length, int formatUnit) {
  switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      return k == ((length == 2 || length == 6) ? FormatArgKind::Int64 : FormatArgKind::Int32);
    case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
      return k == FormatArgKind::Double;
    case 'p':
      return IsPointerKind(k);
    case 's': case 'S': {
      if (k == FormatArgKind::Null) return true;
      if (formatUnit == 4) return k >= FormatArgKind::Text8;
      const bool own = conversion == 's';
      const int unit = own ? formatUnit : (formatUnit == 1 ? 2 : 1);
      return k == TextKindOfUnit(unit);
    }
    default:
      return k == FormatArgKind::Int32;  // c, C
  }
}

}  // namespace fmt_detail

// True when the format takes exactly `count` arguments of the given kinds, in order. A 64-bit
// integer for a 32-bit conversion (or the other way round), a number for a pointer or a
// double, text of the wrong width for %s or %S, too few or too many arguments all make it
// false.
template <class CharT>
constexpr bool Fmt_ArgsMatch(const CharT* format, const FormatArgKind* kinds, int count) {
  using namespace fmt_detail;
  int taken = 0;
  bool ok = true;
  auto need = [&](auto suits) {
    if (taken >= count || !suits(kinds[taken])) ok = false;
    ++taken;
  };
  size_t i = 0;
  while (UnitValue(format[i]) != 0) {
    if (UnitValue(format[i]) != '%') { ++i; continue; }
    if (UnitValue(format[i + 1]) == '%') { i += 2; continue; }
    size_t j = i + 1;
    Directive s;
    const DirectiveEnd end = ParseDirective(format, j, s, [&] {
      need([](FormatArgKind k) { return k == FormatArgKind::Int32; });
      return 0;
    });
    if (end == DirectiveEnd::End) break;
    if (end == DirectiveEnd::Conversion) {
      need([&](FormatArgKind k) { return ArgSuits(k, s.conversion, s.length, static_cast<int>(sizeof(CharT))); });
    }
    i = j;
  }
  return ok && taken == count;
}

void FormatArgumentsDoNotMatchTheFormat();  // never defined: naming it in a constant evaluation fails the build

// A literal format checked at compile time against the argument types Args.
template <class CharT, class... Args>
struct CheckedFormat {
  const CharT* text;
  template <size_t N>
  consteval CheckedFormat(const CharT (&literal)[N]) : text(literal) {
    constexpr FormatArgKind kinds[] = {fmt_detail::KindOf<Args>()..., FormatArgKind::Int32};
    if (!Fmt_ArgsMatch(literal, kinds, static_cast<int>(sizeof...(Args)))) FormatArgumentsDoNotMatchTheFormat();
  }
};

template <class CharT, class... Args>
consteval bool Fmt_ArgsMatchTypes(const CharT* format) {
  constexpr FormatArgKind kinds[] = {fmt_detail::KindOf<Args>()..., FormatArgKind::Int32};
  return Fmt_ArgsMatch(format, kinds, static_cast<int>(sizeof...(Args)));
}

namespace fmt_detail {
template <class... Args>
struct TypeList {};
template <class... Args>
TypeList<Args...> TypesOf(const Args&...);
template <class CharT, class... Args>
consteval bool ArgsMatchList(const CharT* format, TypeList<Args...>) {
  return Fmt_ArgsMatchTypes<CharT, Args...>(format);
}
}  // namespace fmt_detail

// Compile-time check for a literal format handed to a C-varargs entry point:
//   ZERAD_FORMAT_CHECK(u"%d items", count);
#define ZERAD_FORMAT_CHECK(format, ...)                                                       \
  static_assert(::ZeRad::fmt_detail::ArgsMatchList(                                          \
                    format, decltype(::ZeRad::fmt_detail::TypesOf(__VA_ARGS__)){}),          \
                "format arguments do not match the format")

// Calls a C-varargs formatting function with a literal format after checking the arguments
// against it at compile time:
//   ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"%s: %d", name, count);
#define ZERAD_CHECKED_FORMAT(function, format, ...)                            \
  ([&] { ZERAD_FORMAT_CHECK(format __VA_OPT__(, ) __VA_ARGS__); }(), \
   function(format __VA_OPT__(, ) __VA_ARGS__))

// Typed, compile-time checked formatting. The format must be a literal in char (narrow),
// char16_t (wide) or char32_t units matching formatCode's unit size.
template <class... Args>
int Str_FormatChecked(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
                      CheckedFormat<char, std::type_identity_t<Args>...> format, const Args&... args) {
  const FormatArg packed[] = {fmt_detail::MakeArg(args)..., FormatArg{}};
  return Str_FormatArgs(formatCode, wideCaller, narrowCode, wideCode, out, outSize, format.text, packed,
                        static_cast<int>(sizeof...(Args)));
}
template <class... Args>
int Str_FormatChecked(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
                      CheckedFormat<char16_t, std::type_identity_t<Args>...> format, const Args&... args) {
  const FormatArg packed[] = {fmt_detail::MakeArg(args)..., FormatArg{}};
  return Str_FormatArgs(formatCode, wideCaller, narrowCode, wideCode, out, outSize, format.text, packed,
                        static_cast<int>(sizeof...(Args)));
}
template <class... Args>
int Str_FormatChecked(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
                      CheckedFormat<char32_t, std::type_identity_t<Args>...> format, const Args&... args) {
  const FormatArg packed[] = {fmt_detail::MakeArg(args)..., FormatArg{}};
  return Str_FormatArgs(formatCode, wideCaller, narrowCode, wideCode, out, outSize, format.text, packed,
                        static_cast<int>(sizeof...(Args)));
}

// Typed formatting with a format known only at run time (a catalog text): the arguments keep
// their kinds, and a missing argument reads as 0 or a null pointer.
template <class... Args>
int Str_FormatTyped(int formatCode, int wideCaller, int narrowCode, int wideCode, void* out, int outSize,
                    const void* format, const Args&... args) {
  const FormatArg packed[] = {fmt_detail::MakeArg(args)..., FormatArg{}};
  return Str_FormatArgs(formatCode, wideCaller, narrowCode, wideCode, out, outSize, format, packed,
                        static_cast<int>(sizeof...(Args)));
}

}  // namespace ZeRad
