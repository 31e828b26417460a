#include "shell/line_edit.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "shell/line_editor_internal.h"

namespace vorn {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A byte that is not part of valid UTF-8 is kept as a lone surrogate of this block, so a
// history entry with such bytes comes back unchanged when it is entered.
constexpr char32_t kRawByteBase = 0xDC00;

bool isRawByte(char32_t c) { return c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF; }

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    utf8::Rune r = utf8::Decode(text, i);
    out += r.Invalid ? kRawByteBase + static_cast<unsigned char>(text[i]) : r.CodePoint;
    i += r.Size;
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (isRawByte(c)) {
      out += static_cast<char>(c - kRawByteBase);
    } else {
      utf8::Append(out, c);
    }
  }
  return out;
}

constexpr char32_t ctrlKey(char letter) { return static_cast<char32_t>(letter & 0x1f); }
constexpr char32_t kEscapeChar = 0x1b;
constexpr char32_t kDeleteChar = 0x7f;

bool isControl(char32_t c) { return c < 0x20 || c == kDeleteChar; }

/// Marks that join the character before them; the cursor never stops in front of one.
bool isZeroWidth(char32_t c) {
  return !isControl(c) && c >= 0x300 && !isRawByte(c) && TerminalWidth(c) == 0;
}

bool isBlank(char32_t c) { return c == ' ' || c == '\t' || utf8::IsSpace(c); }

/// What Alt-B, Alt-F and the word kills step over: letters, digits and a few characters that
/// hold parameter words together, like the Linux editor's.
bool isWordChar(char32_t c) {
  if (c < 0x80) {
    auto b = static_cast<char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
           (b != 0 && std::strchr("*?_-.[]~=", b) != nullptr);
  }
  return !isBlank(c);
}

char foldAZ(char c, bool fold) { return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool containsFolded(std::string_view text, std::string_view pattern, bool fold) {
  if (pattern.size() > text.size()) return false;
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < pattern.size() && foldAZ(text[i + j], fold) == foldAZ(pattern[j], fold)) ++j;
    if (j == pattern.size()) return true;
  }
  return false;
}

std::string csi(size_t n, char command) { return "\033[" + std::to_string(n) + command; }

/// Lays text out in rows of a fixed width the way a terminal wraps it, and writes it so that
/// terminals that wrap at once and those that wrap only at the next character show the same.
class Painter {
 public:
  explicit Painter(size_t columns) : columns_(std::max<size_t>(columns, 1)) {}

  /// Makes room for a character `width` columns wide: one that does not fit on the row goes
  /// to the next, and the gap is filled with blanks that the terminal would leave anyway.
  void Fit(size_t width) {
    if (width == 0 || col_ == 0 || col_ + width <= columns_) return;
    out_.append(columns_ - col_, ' ');
    ++row_;
    col_ = 0;
  }

  void Put(std::string_view bytes, size_t width) {
    Fit(width);
    out_ += bytes;
    col_ += width;
    if (col_ >= columns_) {
      row_ += col_ / columns_;
      col_ = 0;
    }
  }

  /// A character of the line. Control characters show as "^X", and bytes that are not
  /// UTF-8 and C1 controls as U+FFFD, so text from a file can never steer the terminal.
  void Char(char32_t c) {
    if (isControl(c)) {
      Put("^", 1);
      Put(std::string(1, static_cast<char>(c ^ 0x40)), 1);
      return;
    }
    if ((c >= 0x80 && c < 0xa0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    std::string bytes;
    utf8::Append(bytes, c);
    Put(bytes, static_cast<size_t>(TerminalWidth(c)));
  }

  void Chars(std::u32string_view text) {
    for (char32_t c : text) Char(c);
  }

  /// Text with colour sequences, which are written as they are and take no room.
  void Prompt(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      if (text.substr(i).starts_with("\033[")) {
        size_t end = text.find('m', i + 2);
        if (end != std::string_view::npos) {
          out_.append(text.substr(i, end + 1 - i));
          i = end + 1;
          continue;
        }
      }
      utf8::Rune r = utf8::Decode(text, i);
      Char(r.Invalid ? kReplacement : r.CodePoint);
      i += r.Size;
    }
  }

  /// Where the next character goes: after a row filled exactly, the start of the next.
  size_t Row() const { return row_; }
  size_t Col() const { return col_; }
  std::string& Out() { return out_; }

 private:
  size_t columns_;
  size_t row_ = 0;
  size_t col_ = 0;
  std::string out_;
};

}  // namespace

std::vector<KeyEvent> ConsoleKeyDecoder::Decode(const Record& record) {
  std::vector<KeyEvent> events;
  char32_t c = record.Unit;
  const bool ctrl = (record.Modifiers & (kLeftCtrlFlag | kRightCtrlFlag)) != 0;
  const bool alt = (record.Modifiers & (kLeftAltFlag | kRightAltFlag)) != 0;
  if (!record.Down) {
    // A character entered as Alt and digits on the keypad comes with the release of Alt.
    if (record.VirtualKey != kAlt || c == 0) return events;
    return Decode({true, 0, record.Unit, 0, 1});
  }
  KeyEvent::Code key = KeyEvent::Char;
  switch (record.VirtualKey) {
    case kReturn: key = KeyEvent::Enter; break;
    case kTab: key = KeyEvent::Tab; break;
    case kBack: key = KeyEvent::Backspace; break;
    case kDelete: key = KeyEvent::Delete; break;
    case kLeft: key = KeyEvent::Left; break;
    case kRight: key = KeyEvent::Right; break;
    case kUp: key = KeyEvent::Up; break;
    case kDown: key = KeyEvent::Down; break;
    case kHome: key = KeyEvent::Home; break;
    case kEnd: key = KeyEvent::End; break;
    case kEscape: key = KeyEvent::Escape; break;
    default: break;
  }
  KeyEvent event{key, 0, ctrl, alt};
  if (key == KeyEvent::Char) {
    if (c == 0) {
      // Some layouts give Ctrl with a letter no character; Shift, Ctrl or Alt alone and the
      // function keys give none either.
      if (!ctrl || alt || record.VirtualKey < 'A' || record.VirtualKey > 'Z') return events;
      c = record.VirtualKey - 'A' + 1;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      high_ = static_cast<char16_t>(c);
      return events;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      c = high_ != 0 ? 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (c - 0xDC00) : kReplacement;
    } else if (high_ != 0) {
      events.push_back(KeyEvent::Text(kReplacement));  // a first half without its second
    }
    event.Ch = c;
  }
  high_ = 0;
  events.insert(events.end(), std::max<uint16_t>(record.Repeat, 1), event);
  return events;
}

LineEdit::LineEdit(const CompletionItem& completion, const std::deque<std::string>& history, Options options)
    : completion_(completion), history_(history), options_(std::move(options)) {}

void LineEdit::Begin(std::string_view prompt, size_t columns) {
  prompt_ = std::string(prompt);
  columns_ = std::max<size_t>(columns, 1);
  buf_.clear();
  cur_ = 0;
  meta_ = false;
  historyIndex_ = history_.size();
  typed_.clear();
  searching_ = false;
  cursorRow_ = 0;
  cursorOffset_ = 0;
  dirty_ = true;
}

std::string LineEdit::Line() const { return encode(buf_); }

size_t LineEdit::Cursor() const { return encode(std::u32string_view(buf_).substr(0, cur_)).size(); }

std::string LineEdit::TakeOutput() {
  flush();
  return std::exchange(out_, {});
}

void LineEdit::Resize(size_t columns) {
  columns = std::max<size_t>(columns, 1);
  if (columns == columns_) return;
  // A console that rewraps keeps the drawing's start and puts the cursor as many columns
  // after it as before.
  cursorRow_ = cursorOffset_ / columns;
  columns_ = columns;
  dirty_ = true;
}

LineEdit::Outcome LineEdit::Feed(const KeyEvent& key) {
  if (searching_) return feedSearch(key);
  return feedEditing(key);
}

LineEdit::Outcome LineEdit::feedEditing(KeyEvent key) {
  if (meta_) {
    meta_ = false;
    key.Alt = true;
  }
  const size_t end = buf_.size();
  const bool byWord = key.Ctrl || key.Alt;
  switch (key.Key) {
    case KeyEvent::Enter: return finish(Outcome::Line, {});
    case KeyEvent::Tab: complete(); return Outcome::Editing;
    case KeyEvent::Backspace:
      erase(byWord ? prevWord(cur_) : prevStop(cur_), cur_, byWord);
      return Outcome::Editing;
    case KeyEvent::Delete:
      erase(cur_, byWord ? nextWord(cur_) : nextStop(cur_), byWord);
      return Outcome::Editing;
    case KeyEvent::Left: moveTo(byWord ? prevWord(cur_) : prevStop(cur_)); return Outcome::Editing;
    case KeyEvent::Right: moveTo(byWord ? nextWord(cur_) : nextStop(cur_)); return Outcome::Editing;
    case KeyEvent::Up: stepHistory(true); return Outcome::Editing;
    case KeyEvent::Down: stepHistory(false); return Outcome::Editing;
    case KeyEvent::Home: moveTo(0); return Outcome::Editing;
    case KeyEvent::End: moveTo(end); return Outcome::Editing;
    case KeyEvent::Escape: meta_ = true; return Outcome::Editing;  // as in emacs: Escape, then a key, is Alt
    case KeyEvent::Char: break;
  }

  char32_t c = key.Ch;
  if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;  // a lone half of a surrogate pair
  if (key.Alt && !key.Ctrl) {
    switch (c) {
      case 'b': case 'B': moveTo(prevWord(cur_)); break;
      case 'f': case 'F': moveTo(nextWord(cur_)); break;
      case 'd': case 'D': erase(cur_, nextWord(cur_), true); break;
      case ctrlKey('h'): case kDeleteChar: erase(prevWord(cur_), cur_, true); break;
      case kEscapeChar: meta_ = true; break;
      default: break;
    }
    return Outcome::Editing;
  }
  if (!isControl(c)) {
    insert(std::u32string_view(&c, 1));
    return Outcome::Editing;
  }
  switch (c) {
    case ctrlKey('a'): moveTo(0); break;
    case ctrlKey('b'): moveTo(prevStop(cur_)); break;
    case ctrlKey('c'): return finish(Outcome::Interrupt, options_.InterruptText);
    case ctrlKey('d'):
      if (buf_.empty()) return finish(Outcome::EndOfInput, options_.EOFText);
      erase(cur_, nextStop(cur_), false);
      break;
    case ctrlKey('e'): moveTo(end); break;
    case ctrlKey('f'): moveTo(nextStop(cur_)); break;
    case ctrlKey('h'): case kDeleteChar: erase(prevStop(cur_), cur_, false); break;
    case ctrlKey('i'): complete(); break;
    case ctrlKey('j'): case ctrlKey('m'): return finish(Outcome::Line, {});
    case ctrlKey('k'): erase(cur_, end, true); break;
    case ctrlKey('l'):
      out_ += "\033[H\033[2J";
      cursorRow_ = 0;
      cursorOffset_ = 0;
      dirty_ = true;
      break;
    case ctrlKey('n'): stepHistory(false); break;
    case ctrlKey('p'): stepHistory(true); break;
    case ctrlKey('r'): startSearch(true); break;
    case ctrlKey('s'): startSearch(false); break;
    case ctrlKey('t'):
      // Swaps the characters before and under the cursor; at the end, the last two.
      if (end >= 2 && cur_ > 0) {
        size_t at = cur_ == end ? cur_ - 1 : cur_;
        std::swap(buf_[at - 1], buf_[at]);
        moveTo(at + 1);
      }
      break;
    case ctrlKey('u'): erase(0, cur_, true); break;
    case ctrlKey('w'): erase(prevBlankWord(cur_), cur_, true); break;
    case ctrlKey('y'): insert(killed_); break;
    case kEscapeChar: meta_ = true; break;
    default: break;
  }
  return Outcome::Editing;
}

LineEdit::Outcome LineEdit::finish(Outcome outcome, std::string_view text) {
  flush();
  Drawing d = draw();
  out_ += moveCursor(d.Cursor, d.End);
  size_t col = d.End.Col;
  if (text.empty()) {
    // A line that filled its last row exactly already left the cursor on a fresh row.
    if (col != 0 || d.End.Row == 0) out_ += "\r\n";
  } else {
    out_ += text;
    out_ += rowBreakAfter(col + TerminalColumns(text));
  }
  cursorRow_ = 0;
  cursorOffset_ = 0;
  return outcome;
}

void LineEdit::insert(std::u32string_view text) {
  if (text.empty()) return;
  buf_.insert(cur_, text);
  cur_ += text.size();
  dirty_ = true;
}

void LineEdit::moveTo(size_t pos) {
  cur_ = pos;
  dirty_ = true;
}

void LineEdit::erase(size_t from, size_t to, bool keep) {
  if (from >= to) return;
  if (keep) killed_ = buf_.substr(from, to - from);
  buf_.erase(from, to - from);
  cur_ = from;
  dirty_ = true;
}

size_t LineEdit::prevStop(size_t pos) const {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && isZeroWidth(buf_[pos])) --pos;
  return pos;
}

size_t LineEdit::nextStop(size_t pos) const {
  if (pos >= buf_.size()) return buf_.size();
  ++pos;
  while (pos < buf_.size() && isZeroWidth(buf_[pos])) ++pos;
  return pos;
}

size_t LineEdit::prevWord(size_t pos) const {
  while (pos > 0 && !isWordChar(buf_[pos - 1])) --pos;
  while (pos > 0 && isWordChar(buf_[pos - 1])) --pos;
  return pos;
}

size_t LineEdit::nextWord(size_t pos) const {
  while (pos < buf_.size() && !isWordChar(buf_[pos])) ++pos;
  while (pos < buf_.size() && isWordChar(buf_[pos])) ++pos;
  return pos;
}

size_t LineEdit::prevBlankWord(size_t pos) const {
  while (pos > 0 && isBlank(buf_[pos - 1])) --pos;
  while (pos > 0 && !isBlank(buf_[pos - 1])) --pos;
  return pos;
}

void LineEdit::stepHistory(bool older) {
  // Like the Linux editor: an entry shown and changed is not kept; the line being typed is.
  if (older) {
    if (historyIndex_ == 0) return;
    if (historyIndex_ >= history_.size()) {
      historyIndex_ = history_.size();
      typed_ = buf_;
    }
    --historyIndex_;
    buf_ = decode(history_[historyIndex_]);
  } else {
    if (historyIndex_ >= history_.size()) return;
    ++historyIndex_;
    buf_ = historyIndex_ == history_.size() ? typed_ : decode(history_[historyIndex_]);
  }
  cur_ = buf_.size();
  dirty_ = true;
}

void LineEdit::complete() {
  Completion c = Complete(completion_, encode(std::u32string_view(buf_).substr(0, cur_)));
  if (!c.Insert.empty()) {
    insert(decode(c.Insert));
    return;
  }
  if (c.Listing.empty()) return;
  // The candidates go below the line; the prompt and the line are drawn again under them.
  flush();
  Drawing d = draw();
  out_ += moveCursor(d.Cursor, d.End);
  if (d.End.Col != 0 || d.End.Row == 0) out_ += "\r\n";
  for (const auto& row : FormatListing(c.Listing, columns_)) {
    out_ += row;
    out_ += rowBreakAfter(TerminalColumns(row));
  }
  cursorRow_ = 0;
  cursorOffset_ = 0;
  dirty_ = true;
}

void LineEdit::startSearch(bool backward) {
  searching_ = true;
  backward_ = backward;
  pattern_.clear();
  match_ = -1;
  failed_ = false;
  original_ = buf_;
  originalCursor_ = cur_;
  dirty_ = true;
}

void LineEdit::find(long from) {
  failed_ = false;
  if (pattern_.empty()) return;
  const long count = static_cast<long>(history_.size());
  for (long i = from; i >= 0 && i < count; i += backward_ ? -1 : 1) {
    if (containsFolded(history_[static_cast<size_t>(i)], pattern_, options_.FoldSearchCase)) {
      match_ = i;
      return;
    }
  }
  failed_ = true;
}

void LineEdit::endSearch(bool accept) {
  searching_ = false;
  if (accept && match_ >= 0 && static_cast<size_t>(match_) < history_.size()) {
    buf_ = decode(history_[static_cast<size_t>(match_)]);
    cur_ = buf_.size();
  } else {
    buf_ = original_;
    cur_ = originalCursor_;
  }
  dirty_ = true;
}

LineEdit::Outcome LineEdit::feedSearch(const KeyEvent& key) {
  auto newest = [this] { return backward_ ? static_cast<long>(history_.size()) - 1 : 0L; };
  const bool plain = key.Key == KeyEvent::Char && !key.Alt;
  const char32_t c = plain ? key.Ch : 0;
  if (c == ctrlKey('r') || c == ctrlKey('s')) {
    backward_ = c == ctrlKey('r');
    find(match_ < 0 ? newest() : match_ + (backward_ ? -1 : 1));
  } else if (key.Key == KeyEvent::Backspace || c == ctrlKey('h') || c == kDeleteChar) {
    while (!pattern_.empty() && (static_cast<unsigned char>(pattern_.back()) & 0xc0) == 0x80) pattern_.pop_back();
    if (!pattern_.empty()) pattern_.pop_back();
    match_ = -1;
    find(newest());
  } else if (c == ctrlKey('g') || c == ctrlKey('c')) {
    endSearch(false);
    return Outcome::Editing;
  } else if (plain && !isControl(c)) {
    utf8::Append(pattern_, c >= 0xD800 && c <= 0xDFFF ? kReplacement : c);
    find(match_ < 0 ? newest() : match_);
  } else {
    // Any other key takes the entry shown and then does its usual work.
    endSearch(true);
    return feedEditing(key);
  }
  dirty_ = true;
  return Outcome::Editing;
}

LineEdit::Drawing LineEdit::draw() const {
  Painter p(columns_);
  Drawing d;
  if (searching_) {
    std::string label = failed_ ? "(failed " : "(";
    label += backward_ ? "reverse-i-search)`" : "i-search)`";
    p.Prompt(label);
    p.Chars(decode(pattern_));
    p.Prompt("': ");
    p.Chars(match_ >= 0 ? decode(history_[static_cast<size_t>(match_)]) : original_);
    d.Cursor = {p.Row(), p.Col()};
  } else {
    p.Prompt(prompt_);
    for (size_t i = 0; i < buf_.size(); ++i) {
      if (i == cur_) {
        p.Fit(isControl(buf_[i]) ? 1 : static_cast<size_t>(TerminalWidth(buf_[i])));
        d.Cursor = {p.Row(), p.Col()};
      }
      p.Char(buf_[i]);
    }
    if (cur_ >= buf_.size()) d.Cursor = {p.Row(), p.Col()};
  }
  d.End = {p.Row(), p.Col()};
  d.Text = std::move(p.Out());
  return d;
}

void LineEdit::flush() {
  if (!dirty_) return;
  dirty_ = false;
  Drawing d = draw();
  out_ += '\r';
  if (cursorRow_ > 0) out_ += csi(cursorRow_, 'A');
  out_ += "\033[J";
  out_ += d.Text;
  // After a row filled exactly, some terminals keep the cursor on it until the next
  // character: a blank moves it down on every kind, and the carriage return brings it back.
  if (d.End.Col == 0 && d.End.Row > 0) out_ += " \r";
  out_ += moveCursor(d.End, d.Cursor);
  cursorRow_ = d.Cursor.Row;
  cursorOffset_ = d.Cursor.Row * columns_ + d.Cursor.Col;
}

std::string LineEdit::moveCursor(Spot from, Spot to) const {
  if (from == to) return {};
  std::string s;
  if (to.Row < from.Row) s += csi(from.Row - to.Row, 'A');
  if (to.Row > from.Row) s += csi(to.Row - from.Row, 'B');
  s += '\r';
  if (to.Col > 0) s += csi(to.Col, 'C');
  return s;
}

std::string LineEdit::rowBreakAfter(size_t col) const {
  return col > 0 && col % columns_ == 0 ? " \r" : "\r\n";
}

}  // namespace vorn
