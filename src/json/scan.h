// A fast JSON reader that builds no tree: validation in one pass, then walks over value spans
// of the validated text. Replies can hold tens of megabytes; the renderers read them with this
// one row at a time instead of decoding a whole document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::json {

/// What a validated document looks like at its top level.
struct Shape {
  bool valid = false;
  char top = 0;           ///< first byte of the top-level value ('{', '[', '"', 'n', ...)
  bool rowsOnly = false;  ///< top is an array whose elements are all objects or nulls
};

/// How strictly the contents of strings are checked.
enum class Strings {
  /// Valid UTF-8 and paired surrogate escapes, as nlohmann/json demands.
  Strict,
  /// Any bytes and lone surrogate escapes, which decode to U+FFFD: the rows of a reply the
  /// client accepted are shown, not dropped for one bad byte.
  Lenient,
};

/// Checks that `text` is exactly one JSON value with optional white space around it: strict
/// grammar, no number beyond the double range (1e400), strings checked as `strings` says;
/// Strict accepts what nlohmann/json accepts, except a byte-order mark.
Shape Validate(std::string_view text, Strings strings = Strings::Strict);
inline bool IsValid(std::string_view text) { return Validate(text).valid; }

// The walks below assume text that Validate accepted.

/// Position of the first byte at or after `pos` that is not JSON white space.
size_t SkipSpace(std::string_view text, size_t pos);
/// The ends of all containers inside one value, found in a single pass. Finding the end of a
/// container otherwise means reading it, so a walk that visits every level of a deeply nested
/// value would read the inner levels again for each outer one.
class ContainerEnds {
 public:
  explicit ContainerEnds(std::string_view value);
  /// One past the closing bracket of the container whose opening bracket is at `open`.
  const char* End(const char* open) const;

 private:
  std::vector<const char*> opens_;  // in text order
  std::vector<const char*> ends_;
};

/// End (one past the last byte) of the value that starts at `pos`; `ends`, when given, must
/// cover that value.
size_t ValueEnd(std::string_view text, size_t pos, const ContainerEnds* ends = nullptr);
/// The top-level value without the white space around it.
std::string_view TrimValue(std::string_view text);

/// Calls fn(span) for each element of the array value `array`.
template <class Fn>
void ForEachElement(std::string_view array, Fn&& fn, const ContainerEnds* ends = nullptr);

/// Calls fn(keyToken, valueSpan) for each member of the object value `object`, in text order,
/// duplicates included; keyToken is the key's string token with its quotes and escapes.
template <class Fn>
void ForEachMember(std::string_view object, Fn&& fn, const ContainerEnds* ends = nullptr);

/// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);
/// True when a string token has no escapes and valid UTF-8, so that the bytes between its
/// quotes are its decoded text.
bool IsPlainToken(std::string_view token);

/// Appends the decoded text of a string token (quotes included in `token`). Bytes that start
/// no well-formed UTF-8 sequence and unpaired surrogate escapes each become U+FFFD.
void AppendDecoded(std::string& out, std::string_view token);
std::string Decode(std::string_view token);

/// True when a string token's decoded text equals `text` (no allocation in the common case).
bool TokenEquals(std::string_view token, std::string_view text);

/// The members of an object value in byte order of their decoded keys; of a key given twice,
/// the later one counts. Keys point into the text, or into storage of its own for keys that
/// hold escapes, so it can be moved but not copied. Assign reuses the storage.
class SortedMembers {
 public:
  struct Item {
    std::string_view key;    ///< decoded
    std::string_view token;  ///< the key's string token as received
    std::string_view value;  ///< the value's span
    uint32_t order;          ///< position in the text
  };

  SortedMembers() = default;
  explicit SortedMembers(std::string_view object, const ContainerEnds* ends = nullptr) { Assign(object, ends); }
  SortedMembers(SortedMembers&&) = default;
  SortedMembers& operator=(SortedMembers&&) = default;
  SortedMembers(const SortedMembers&) = delete;
  SortedMembers& operator=(const SortedMembers&) = delete;

  void Assign(std::string_view object, const ContainerEnds* ends = nullptr);
  const Item* Find(std::string_view key) const;
  size_t size() const { return items_.size(); }
  const Item& operator[](size_t i) const { return items_[i]; }
  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<Item> items_;
  std::forward_list<std::string> decoded_;  // nodes never move, so keys can point into them
};

// ---- template bodies ----

template <class Fn>
void ForEachElement(std::string_view array, Fn&& fn, const ContainerEnds* ends) {
  size_t pos = SkipSpace(array, 1);
  if (array[pos] == ']') return;
  for (;;) {
    size_t end = ValueEnd(array, pos, ends);
    fn(array.substr(pos, end - pos));
    pos = SkipSpace(array, end);
    if (array[pos] != ',') return;
    pos = SkipSpace(array, pos + 1);
  }
}

template <class Fn>
void ForEachMember(std::string_view object, Fn&& fn, const ContainerEnds* ends) {
  size_t pos = SkipSpace(object, 1);
  if (object[pos] == '}') return;
  for (;;) {
    size_t keyEnd = ValueEnd(object, pos);
    std::string_view key = object.substr(pos, keyEnd - pos);
    size_t valueStart = SkipSpace(object, SkipSpace(object, keyEnd) + 1);  // past ':'
    size_t valueEnd = ValueEnd(object, valueStart, ends);
    fn(key, object.substr(valueStart, valueEnd - valueStart));
    pos = SkipSpace(object, valueEnd);
    if (object[pos] != ',') return;
    pos = SkipSpace(object, pos + 1);
  }
}

}  // namespace vorn::json
