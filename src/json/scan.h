// The one JSON reader: a scan that checks a text in one pass and says what it found (validity,
// the top-level members, what the renderers need to know), then walks over value spans of the
// scanned text. It builds no tree: replies can hold tens of megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::json {

/// How the contents of strings are checked.
enum class Strings {
  /// Valid UTF-8 and paired surrogate escapes, or the text is refused.
  Strict,
  /// Any bytes and lone surrogate escapes are accepted (they decode to U+FFFD); whether every
  /// string would pass the strict check is still recorded.
  Lenient,
};

/// How numbers are checked beyond their grammar.
enum class Numbers {
  /// A number beyond the range of a double (1e400) refuses the text.
  Strict,
  /// Any number the grammar allows; whether all lie within the double range is recorded.
  Lenient,
};

/// Deepest nesting of arrays and objects a text may have by default. Nothing here recurses, so
/// the limit guards the readers of the text rather than the scan.
inline constexpr size_t kMaxDepth = 10000;

struct ScanOptions {
  json::Strings Strings = json::Strings::Strict;
  json::Numbers Numbers = json::Numbers::Strict;
  size_t MaxDepth = kMaxDepth;
};

/// A JSON text as received, and what one scan found out about it.
struct Value {
  std::string_view Text;        ///< the bytes exactly as received
  std::string_view Span;        ///< the value without surrounding white space; empty unless valid
  bool Valid = false;           ///< exactly one value under the scan's options
  bool StrictStrings = false;   ///< valid, and every string is valid UTF-8 with paired surrogates
  bool NumbersInRange = false;  ///< valid, and no number lies beyond the range of a double
  bool RowsOnly = false;        ///< valid, and an array whose elements are all objects or nulls
  /// Valid, and no object key in the value holds an escape or a byte from 0x80 on: the bytes
  /// between a key's quotes are its text, so readers compare keys without decoding them.
  bool PlainKeys = false;
  /// For RowsOnly: where each element ends, counted from the start of `Span`, so that the rows
  /// can be visited without reading the array again. RowsIndexed is false when the array is too
  /// long to count in 32 bits (then the rows are found by walking the array).
  std::vector<uint32_t> RowEnds;
  bool RowsIndexed = false;

  /// The first byte of the value ('{', '[', '"', 't', 'f', 'n', or a number's), 0 when invalid.
  char Top() const { return Span.empty() ? '\0' : Span[0]; }
  /// Valid as JSON to any strict reader.
  bool Strict() const { return Valid && StrictStrings && NumbersInRange; }
};

/// One member of a top-level object: the key's string token (quotes and escapes included) and
/// its value, both inside the scanned text.
struct Member {
  std::string_view Key;
  json::Value Value;
};

struct Scan {
  json::Value Value;
  /// The members of a top-level object in text order, duplicates included; only when asked for
  /// and the text is valid.
  std::vector<Member> Members;
  size_t ErrorOffset = 0;   ///< where the scan stopped, when the text is invalid
  std::string ErrorReason;  ///< what was wrong there ("unexpected end of input")

  /// "<reason> at line L, column C" (columns count characters), for an invalid text.
  std::string ErrorText() const;
};

/// Decides which members of a top-level object stay listed: a reader that needs few of them
/// keeps the list short however many the text holds (one entry costs more than the smallest
/// member's bytes).
class MemberFilter {
 public:
  /// Called as each member's value ends, with that member last in `members` (those kept so
  /// far, in text order); may remove any of them.
  virtual void Ended(std::vector<Member>& members) = 0;

 protected:
  ~MemberFilter() = default;
};

/// Scans `text`, which must be exactly one JSON value with only JSON white space around it (a
/// byte-order mark is not white space). With `members`, a top-level object's members are listed,
/// as `filter` (when given) keeps them.
Scan ScanText(std::string_view text, const ScanOptions& options = {}, bool members = false,
              MemberFilter* filter = nullptr);

class Scanner;

/// The scan of a text that arrives in pieces, done as they arrive, so that little is left to
/// do when the last one comes. Feed after each piece with all of the text so far (it may have
/// moved since the last call); Finish with the whole text gives what ScanText gives for it.
class IncrementalScan {
 public:
  explicit IncrementalScan(const ScanOptions& options = {}, bool members = false, MemberFilter* filter = nullptr);
  ~IncrementalScan();
  IncrementalScan(IncrementalScan&&) noexcept;
  IncrementalScan& operator=(IncrementalScan&&) noexcept;

  void Feed(std::string_view received);
  Scan Finish(std::string_view text);
  /// The bytes read so far, each time one is read: what the scan costs, for tests that hold it
  /// linear in the text however it arrives.
  size_t Examined() const;

 private:
  std::unique_ptr<Scanner> scanner_;
};

/// What a lenient scan finds in a text: the reading of data that arrived without a scan of its
/// own (a reply's data is scanned together with its envelope).
Value Inspect(std::string_view text);

// ---- Walks over a scanned value (walks.cpp) ------------------------------------------------
// They assume a valid span (no surrounding white space inside containers is required).

/// Position of the first byte at or after `pos` that is not JSON white space. Inline: the walks
/// call it between every two tokens.
inline size_t SkipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
  return pos;
}

/// The ends of all containers inside one value, found in a single pass. Finding the end of a
/// container otherwise means reading it, so a walk that visits every level of a deeply nested
/// value would read the inner levels again for each outer one.
class ContainerEnds {
 public:
  ContainerEnds() = default;
  explicit ContainerEnds(std::string_view value) { Assign(value); }
  /// Indexes `value` afresh, reusing the storage.
  void Assign(std::string_view value);
  /// One past the closing bracket of the container whose opening bracket is at `open`.
  const char* End(const char* open) const;

 private:
  std::vector<const char*> opens_;  // in text order
  std::vector<const char*> ends_;
};

/// End (one past the last byte) of the value that starts at `pos`; `ends`, when given, must
/// cover that value.
size_t ValueEnd(std::string_view text, size_t pos, const ContainerEnds* ends = nullptr);

/// Calls fn(span) for each element of the array value `array`.
template <class Fn>
void ForEachElement(std::string_view array, Fn&& fn, const ContainerEnds* ends = nullptr);

/// Calls fn(keyToken, valueSpan) for each member of the object value `object`, in text order,
/// duplicates included; keyToken is the key's string token with its quotes and escapes.
template <class Fn>
void ForEachMember(std::string_view object, Fn&& fn, const ContainerEnds* ends = nullptr);

/// True when a string token has no escapes and valid UTF-8, so that the bytes between its
/// quotes are its decoded text.
bool IsPlainToken(std::string_view token);

/// Appends the decoded text of a string token (quotes included in `token`). Bytes that start
/// no well-formed UTF-8 sequence and unpaired surrogate escapes each become U+FFFD.
void AppendDecoded(std::string& out, std::string_view token);
std::string Decode(std::string_view token);

/// True when a string token's decoded text equals `text` (no allocation in the common case).
bool TokenEquals(std::string_view token, std::string_view text);

/// A number token that is a plain integer (no fraction, no exponent) within 64 bits.
std::optional<int64_t> ParseInt(std::string_view token);

/// The members of an object value in byte order of their decoded keys; of a key given twice,
/// the later one counts. Keys point into the text, or into storage of its own for keys that
/// hold escapes, so it can be moved but not copied. Assign reuses the storage.
class SortedMembers {
 public:
  struct Item {
    std::string_view Key;    ///< decoded
    std::string_view Token;  ///< the key's string token as received
    std::string_view Value;  ///< the value's span
    uint32_t Order;          ///< position in the text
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
