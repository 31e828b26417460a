#include "json/writer.h"

#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "json/json.h"
#include "json/bytes.h"
#include "json/number.h"
#include "json/scan.h"

namespace vorn::json {

namespace {

// A string token can be copied as it is when it holds no escape, nothing the writer escapes
// differently from the received text ("<", ">", "&" and, among bytes 0xE2, U+2028 and U+2029)
// and no byte that decoding would replace.
bool stringTokenVerbatim(std::string_view token) {
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    char c = token[i];
    if (c == '\\' || c == '<' || c == '>' || c == '&' || c == '\xe2') return false;
  }
  return utf8::IsValid(token.substr(1, token.size() - 2));
}

// An integer of at most 15 digits is exactly a double and JavaScript writes it as it is;
// "-0" is the one exception (written "0").
bool numberTokenVerbatim(std::string_view token) {
  if (token.size() > 15 || token == "-0") return false;
  for (size_t i = token[0] == '-' ? 1 : 0; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  return true;
}

void appendScalarToken(std::string& out, std::string_view token) {
  char c = token[0];
  if (c == '"') {
    if (stringTokenVerbatim(token)) {
      out += token;
    } else {
      AppendString(out, Decode(token));
    }
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    if (numberTokenVerbatim(token)) {
      out += token;
    } else {
      AppendNumber(out, ParseNumber(token));
    }
  } else {
    out += token;  // true, false, null
  }
}

}  // namespace

void AppendCompactText(std::string& out, std::string_view value, const ContainerEnds* givenEnds) {
  struct Frame {
    bool Object = false;
    SortedMembers Members;       // objects
    std::string_view Array;      // arrays: the text and the position of the next element
    size_t Pos = 0;
    size_t Index = 0;            // members or elements written so far
  };
  // Frames stay allocated when a container ends, so that their storage serves the next one
  // at the same depth.
  std::vector<Frame> frames;
  size_t depth = 0;
  std::optional<ContainerEnds> ownEnds;
  if (!givenEnds && (value[0] == '{' || value[0] == '[')) ownEnds.emplace(value);
  const ContainerEnds* ends = givenEnds ? givenEnds : ownEnds ? &*ownEnds : nullptr;
  auto enter = [&](std::string_view v) {
    if (v[0] != '{' && v[0] != '[') {
      appendScalarToken(out, v);
      return;
    }
    if (frames.size() == depth) frames.emplace_back();
    Frame& f = frames[depth++];
    f.Object = v[0] == '{';
    f.Index = 0;
    out += v[0];
    if (f.Object) {
      f.Members.Assign(v, ends);
    } else {
      f.Array = v;
      size_t first = SkipSpace(v, 1);
      f.Pos = v[first] == ']' ? std::string_view::npos : first;
    }
  };
  enter(value);
  while (depth > 0) {
    Frame& f = frames[depth - 1];
    std::string_view child;
    if (f.Object) {
      if (f.Index == f.Members.size()) {
        out += '}';
        --depth;
        continue;
      }
      if (f.Index > 0) out += ',';
      const SortedMembers::Item& m = f.Members[f.Index++];
      if (stringTokenVerbatim(m.Token)) {
        out += m.Token;
      } else {
        AppendString(out, m.Key);
      }
      out += ':';
      child = m.Value;
    } else {
      if (f.Pos == std::string_view::npos) {
        out += ']';
        --depth;
        continue;
      }
      if (f.Index++ > 0) out += ',';
      size_t end = ValueEnd(f.Array, f.Pos, ends);
      child = f.Array.substr(f.Pos, end - f.Pos);
      size_t next = SkipSpace(f.Array, end);
      f.Pos = f.Array[next] == ',' ? SkipSpace(f.Array, next + 1) : std::string_view::npos;
    }
    enter(child);  // may reallocate the frames: f is not used after this
  }
}

namespace {

// Output collected in one large block and handed to the stream in big writes; bytes are
// written with pointers, since a reply of tens of megabytes goes through here byte by byte.
class BlockWriter {
 public:
  /// A block for writing out a text of `textSize` bytes: at most 1 MB, and for a small text a
  /// few times its size (fresh memory is dear, and a short reply needs no megabyte of it).
  /// Either way an empty block holds a quarter of its size, a new line at any depth the text
  /// can reach (at most one level a byte) and 100 bytes more.
  BlockWriter(std::ostream& out, size_t textSize)
      : out_(out),
        size_(std::bit_ceil(std::min(4 * textSize + 4096, kMaxBlock))),
        buf_(new char[size_]),
        p_(buf_.get()),
        end_(p_ + size_) {}
  ~BlockWriter() { Flush(); }

  /// Room for `n` more bytes at p().
  char* Room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) {
      Flush();
      if (n > size_) {
        big_.resize(n);
        return big_.data();
      }
    }
    return p_;
  }
  void Advance(char* to) {
    if (!big_.empty()) {
      out_.write(big_.data(), to - big_.data());
      big_.clear();
      return;
    }
    p_ = to;
  }
  void Put(char c) { *advanceBy(1) = c; }
  void Put(std::string_view s) {
    char* at = Room(s.size());
    std::memcpy(at, s.data(), s.size());
    Advance(at + s.size());
  }
  void Newline(size_t depth) {
    char* at = Room(1 + 2 * depth);
    *at++ = '\n';
    std::memset(at, ' ', 2 * depth);
    Advance(at + 2 * depth);
  }
  void Flush() {
    out_.write(buf_.get(), p_ - buf_.get());
    p_ = buf_.get();
  }
  /// The block's free room, for a caller that fills it itself and then calls Advance.
  char* At() const { return p_; }
  char* End() const { return end_; }
  size_t Size() const { return size_; }

 private:
  char* advanceBy(size_t n) {
    char* at = Room(n);
    Advance(at + n);
    return at;
  }

  static constexpr size_t kMaxBlock = 1 << 20;

  std::ostream& out_;
  size_t size_;
  std::unique_ptr<char[]> buf_;
  char* p_;
  char* end_;
  std::string big_;  // a single piece larger than the block
};

// Copies the string token at text[pos] (opening quote) and returns the position after it.
size_t copyString(BlockWriter& w, std::string_view text, size_t pos, bool escapeControls) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = begin + text.size();
  const unsigned char* p = begin + pos + 1;
  const unsigned char* run = begin + pos;
  char control[] = "\\u00XX";
  for (;;) {
    p = bytes::StringSpecial(p, end, escapeControls);
    if (p >= end) {  // not a valid text: copied to its end
      w.Put(std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(end - run)));
      return text.size();
    }
    unsigned char c = *p;
    if (c == '"') break;
    if (c == '\\') {
      p += 2;  // the escape stays as received; "\u" digits are plain bytes after it
      continue;
    }
    std::string_view replacement;
    size_t length = 1;
    if (c == '<') {
      replacement = "\\u003c";
    } else if (c == '>') {
      replacement = "\\u003e";
    } else if (c == '&') {
      replacement = "\\u0026";
    } else if (c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
      replacement = p[2] == 0xA8 ? "\\u2028" : "\\u2029";
      length = 3;
    } else if (c == 0x7F || (c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F)) {
      unsigned char code = c == 0x7F ? c : p[1];
      control[4] = kHex[code >> 4];
      control[5] = kHex[code & 0xf];
      replacement = std::string_view(control, 6);
      length = c == 0x7F ? 1 : 2;
    } else {
      ++p;
      continue;
    }
    w.Put(std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run)));
    w.Put(replacement);
    p += length;
    run = p;
  }
  ++p;
  w.Put(std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run)));
  return static_cast<size_t>(p - begin);
}

// A byte at a time: the reference for the version by blocks, and the only one of the plain
// kernel.
void writeIndentedBytes(BlockWriter& w, std::string_view text, bool escapeControls) {
  size_t depth = 0;
  bool opened = false;  // a container was just opened: its first element goes on a new line
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    switch (c) {
      case ' ': case '\t': case '\n': case '\r':
        ++i;
        continue;
      case '}':
      case ']':
        --depth;
        if (!opened) w.Newline(depth);
        opened = false;
        w.Put(c);
        ++i;
        continue;
      case ',':
        w.Put(',');
        w.Newline(depth);
        ++i;
        continue;
      case ':':
        w.Put(std::string_view(": "));
        ++i;
        continue;
      default:
        break;
    }
    if (opened) w.Newline(depth);
    opened = false;
    if (c == '{' || c == '[') {
      w.Put(c);
      ++depth;
      opened = true;
      ++i;
    } else if (c == '"') {
      i = copyString(w, text, i, escapeControls);
    } else {
      size_t end = ValueEnd(text, i);
      w.Put(text.substr(i, end - i));
      i = end;
    }
  }
}

// Copies `n` bytes of `from` to `to`, and returns the end. A short piece is copied as 32 bytes
// at once where the text has them: the writer leaves room for them after the piece.
char* copyPiece(char* to, const bytes::Byte* from, size_t n, const bytes::Byte* end) {
  if (n <= 32 && end - from >= 32) {
    std::memcpy(to, from, 32);
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

// A line break and the indent of `depth` levels; room for 32 blanks past them is left.
char* newLine(char* to, size_t depth) {
  static constexpr char kBlanks[] = "                                ";
  *to++ = '\n';
  if (2 * depth <= 32) {
    std::memcpy(to, kBlanks, 32);
  } else {
    std::memset(to, ' ', 2 * depth);
  }
  return to + 2 * depth;
}

// The same by the blocks' marks: the bytes between two marked ones are copied as they are.
void writeIndentedBlocks(BlockWriter& w, std::string_view text, bool escapeControls) {
  const auto* begin = reinterpret_cast<const bytes::Byte*>(text.data());
  const bytes::Byte* end = begin + text.size();
  const bytes::Byte* run = begin;  // the first byte not written yet
  size_t depth = 0;
  // The block is filled through `o`; each mark makes sure of room for the bytes before it, its
  // own, a new line and 100 to spare. A long run goes out on its own first.
  char* o = w.At();
  char* limit = w.End();
  auto room = [&](const bytes::Byte* p) {
    auto n = static_cast<size_t>(p - run);
    if (n > w.Size() / 4) {
      w.Advance(o);
      w.Put(std::string_view(reinterpret_cast<const char*>(run), n));
      run = p;
      n = 0;
      o = w.At();
    }
    if (static_cast<size_t>(limit - o) < n + 2 * depth + 100) {
      w.Advance(o);
      w.Flush();
      o = w.At();
      limit = w.End();
    }
  };
  bytes::StringCarry carry;
  constexpr size_t kBatch = 16;
  uint64_t marks[kBatch];
  for (const bytes::Byte* batch = begin; batch < end;) {
    size_t count = std::min(static_cast<size_t>(end - batch) / 64, kBatch);
    if (count > 0) {
      bytes::MarkLayout(batch, count, carry, escapeControls, marks);
    } else {
      // The last bytes, padded with white space to a whole block; the padding is not marked.
      bytes::Byte tail[64];
      auto n = static_cast<size_t>(end - batch);
      std::memcpy(tail, batch, n);
      std::memset(tail + n, ' ', sizeof tail - n);
      bytes::MarkLayout(tail, 1, carry, escapeControls, marks);
      marks[0] &= (uint64_t{1} << n) - 1;
      count = 1;
    }
    for (size_t k = 0; k < count; ++k) {
      const bytes::Byte* block = batch + 64 * k;
      for (uint64_t m = marks[k]; m; m &= m - 1) {
        const bytes::Byte* p = block + __builtin_ctzll(m);
        if (p < run) continue;  // inside what an empty container or a special already wrote
        bytes::Byte c = *p;
        room(p);
        o = copyPiece(o, run, static_cast<size_t>(p - run), end);
        run = p + 1;
        switch (c) {
          case ' ': case '\t': case '\n': case '\r':
            break;
          case ',':
            *o++ = ',';
            o = newLine(o, depth);
            break;
          case ':':
            *o++ = ':';
            *o++ = ' ';
            break;
          case '{':
          case '[': {
            *o++ = static_cast<char>(c);
            const bytes::Byte* next = p + 1;
            while (next < end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r')) ++next;
            if (next < end && (*next == '}' || *next == ']')) {
              *o++ = static_cast<char>(*next);  // empty: "{}", "[]"
              run = next + 1;
            } else {
              o = newLine(o, ++depth);
            }
            break;
          }
          case '}':
          case ']':
            o = newLine(o, --depth);
            *o++ = static_cast<char>(c);
            break;
          default: {
            // Inside a string: written as a \u escape, or copied after all.
            static constexpr char kHex[] = "0123456789abcdef";
            size_t length = 1;
            if (c == '<' || c == '>' || c == '&') {
              std::memcpy(o, c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026", 6);
            } else if (c == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
              std::memcpy(o, p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
              length = 3;
            } else if (c == 0x7F || (c == 0xC2 && end - p >= 2 && p[1] >= 0x80 && p[1] <= 0x9F)) {
              unsigned char code = c == 0x7F ? c : p[1];
              std::memcpy(o, "\\u00", 4);
              o[4] = kHex[code >> 4];
              o[5] = kHex[code & 0xf];
              length = c == 0x7F ? 1 : 2;
            } else {
              run = p;  // copied with what follows
              break;
            }
            o += 6;
            run = p + length;
            break;
          }
        }
      }
    }
    batch += 64 * count;
  }
  w.Advance(o);
  w.Put(std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(end - run)));
}

}  // namespace

void WriteIndented(std::ostream& out, std::string_view text, bool escapeControls) {
  BlockWriter w(out, text.size());
  if (ActiveByteKernel() == ByteKernel::Reference) {
    writeIndentedBytes(w, text, escapeControls);
  } else {
    writeIndentedBlocks(w, text, escapeControls);
  }
}

}  // namespace vorn::json
