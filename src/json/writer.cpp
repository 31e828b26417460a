#include "json/writer.h"

#include "base/utf8.h"

#include <cstring>
#include <optional>
#include <vector>

#include "json/json.h"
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
    bool object = false;
    SortedMembers members;       // objects
    std::string_view array;      // arrays: the text and the position of the next element
    size_t pos = 0;
    size_t index = 0;            // members or elements written so far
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
    f.object = v[0] == '{';
    f.index = 0;
    out += v[0];
    if (f.object) {
      f.members.Assign(v, ends);
    } else {
      f.array = v;
      size_t first = SkipSpace(v, 1);
      f.pos = v[first] == ']' ? std::string_view::npos : first;
    }
  };
  enter(value);
  while (depth > 0) {
    Frame& f = frames[depth - 1];
    std::string_view child;
    if (f.object) {
      if (f.index == f.members.size()) {
        out += '}';
        --depth;
        continue;
      }
      if (f.index > 0) out += ',';
      const SortedMembers::Item& m = f.members[f.index++];
      if (stringTokenVerbatim(m.token)) {
        out += m.token;
      } else {
        AppendString(out, m.key);
      }
      out += ':';
      child = m.value;
    } else {
      if (f.pos == std::string_view::npos) {
        out += ']';
        --depth;
        continue;
      }
      if (f.index++ > 0) out += ',';
      size_t end = ValueEnd(f.array, f.pos, ends);
      child = f.array.substr(f.pos, end - f.pos);
      size_t next = SkipSpace(f.array, end);
      f.pos = f.array[next] == ',' ? SkipSpace(f.array, next + 1) : std::string_view::npos;
    }
    enter(child);  // may reallocate the frames: f is not used after this
  }
}

namespace {

// Output collected in a block and handed to the stream in large writes.
class BlockWriter {
 public:
  explicit BlockWriter(std::ostream& out) : out_(out) { buf_.reserve(kBlock + 256); }
  ~BlockWriter() { flush(); }

  void put(char c) {
    buf_ += c;
    maybeFlush();
  }
  void put(std::string_view s) {
    buf_ += s;
    maybeFlush();
  }
  void newline(size_t depth) {
    buf_ += '\n';
    buf_.append(depth * 2, ' ');
    maybeFlush();
  }
  void flush() {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  void maybeFlush() {
    if (buf_.size() >= kBlock) flush();
  }
  std::ostream& out_;
  std::string buf_;
};

// Copies the string token at text[pos] (opening quote) and returns the position after it.
size_t copyString(BlockWriter& w, std::string_view text, size_t pos, bool escapeControls) {
  static constexpr char kHex[] = "0123456789abcdef";
  char control[] = "\\u00XX";
  size_t runStart = pos;
  size_t i = pos + 1;
  for (;;) {
    char c = text[i];
    if (c == '"') break;
    if (c == '\\') {
      i += 2;  // the escape stays as received; "\u" digits are plain bytes after it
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
    } else if (c == '\xe2' && text[i + 1] == '\x80' && (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
      replacement = text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      length = 3;
    } else if (escapeControls && (c == '\x7f' || (c == '\xc2' && static_cast<unsigned char>(text[i + 1]) <= 0x9f))) {
      auto code = static_cast<unsigned char>(c == '\x7f' ? c : text[i + 1]);
      control[4] = kHex[code >> 4];
      control[5] = kHex[code & 0xf];
      replacement = std::string_view(control, 6);
      length = c == '\x7f' ? 1 : 2;
    } else {
      ++i;
      continue;
    }
    w.put(text.substr(runStart, i - runStart));
    w.put(replacement);
    i += length;
    runStart = i;
  }
  ++i;
  w.put(text.substr(runStart, i - runStart));
  return i;
}

}  // namespace

void WriteIndented(std::ostream& out, std::string_view text, bool escapeControls) {
  BlockWriter w(out);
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
        if (!opened) w.newline(depth);
        opened = false;
        w.put(c);
        ++i;
        continue;
      case ',':
        w.put(',');
        w.newline(depth);
        ++i;
        continue;
      case ':':
        w.put(": ");
        ++i;
        continue;
      default:
        break;
    }
    if (opened) w.newline(depth);
    opened = false;
    if (c == '{' || c == '[') {
      w.put(c);
      ++depth;
      opened = true;
      ++i;
    } else if (c == '"') {
      i = copyString(w, text, i, escapeControls);
    } else {
      size_t end = ValueEnd(text, i);
      w.put(text.substr(i, end - i));
      i = end;
    }
  }
}

}  // namespace vorn::json
