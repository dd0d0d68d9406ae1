// Two dumps of a state, each a list of "name=value" lines, compared line by line: what a path
// changed, for tests that hold a path's result against another state.
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace ZeRad {

// A plain value as a dump writes it: a number (a flag as 0 or 1, an enumeration as its number, a
// floating-point value with every digit it needs), a pointer as whether it is set.
template <class T>
constexpr bool kStateScalar = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>;

template <class T>
  requires kStateScalar<T>
std::string StateScalarText(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_enum_v<T> || (std::is_integral_v<T> && std::is_signed_v<T>)) {
    return std::to_string(static_cast<long long>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(static_cast<unsigned long long>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", static_cast<double>(value));
    return buffer;
  } else {
    return value == nullptr ? "null" : "set";
  }
}

// The lines of `after` that differ from `before`, each as "-line" (before) and "+line" (after),
// lines whose name starts with one of `ignoredPrefixes` left out. A line of one dump whose name
// the other lacks shows alone.
std::vector<std::string> DiffStateLines(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                        const std::vector<std::string>& ignoredPrefixes = {});

}  // namespace ZeRad
