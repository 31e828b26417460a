// The temporary file a save writes beside its target is named "<file>.tmp-" and six ASCII
// letters or digits on every platform: the one rule that makes those names and that knows a
// leftover one. Names are in the platform's characters (char, or wchar_t on Windows).
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace vorn::platform {

inline constexpr std::string_view kTemporaryInfix = ".tmp-";
inline constexpr size_t kTemporaryLetters = 6;

/// A fresh temporary name for the file named `base`: the infix and random letters after it.
template <class Char>
std::basic_string<Char> TemporaryName(std::basic_string_view<Char> base) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::basic_string<Char> name(base);
  name.append(kTemporaryInfix.begin(), kTemporaryInfix.end());
  for (size_t i = 0; i < kTemporaryLetters; ++i) name += static_cast<Char>(kAlphabet[random() % kAlphabet.size()]);
  return name;
}

/// Whether `name` is as long as a temporary name of a file whose name has `baseSize`
/// characters, and ends in letters TemporaryName could have chosen. The base and the infix are
/// the caller's to match, as its file system compares names.
template <class Char>
bool HasTemporaryLetters(std::basic_string_view<Char> name, size_t baseSize) {
  if (name.size() != baseSize + kTemporaryInfix.size() + kTemporaryLetters) return false;
  return std::all_of(name.end() - kTemporaryLetters, name.end(), [](Char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace vorn::platform
