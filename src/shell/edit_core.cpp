#include "shell/edit_core.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "shell/terminal_width.h"

namespace vorn {

namespace {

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

/// Marks that join the character before them; the cursor never stops in front of one.
bool isZeroWidth(char32_t c) {
  return !IsControl(c) && c >= 0x300 && !isRawByte(c) && TerminalWidth(c) == 0;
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

}  // namespace

/// Watches a lookup that Tab started: asks the reader for keys typed meanwhile, which end it,
/// and shows the waiting mark once the lookup has taken a while.
class LookupWatch : public RequestMonitor {
 public:
  explicit LookupWatch(EditCore& core) : core_(core), start_(std::chrono::steady_clock::now()) {}

  bool Waiting(std::chrono::milliseconds) override {
    std::vector<KeyEvent> keys = core_.lookupReader_->KeysTyped();
    if (!keys.empty()) {
      // Ctrl-C only ends the lookup; any other key acts once Tab is done.
      for (const KeyEvent& key : keys) {
        const bool interrupt = key.Key == KeyEvent::Char && key.Ch == ctrlKey('c') && !key.Alt;
        if (!interrupt) core_.typedAhead_.push_back(key);
      }
      ended_ = true;
      return false;
    }
    if (!core_.waiting_ && std::chrono::steady_clock::now() - start_ >= EditCore::kWaitingMarkAfter) {
      core_.waiting_ = true;
      core_.dirty_ = true;
      core_.lookupReader_->Show(core_.TakeOutput());
    }
    return true;
  }
  void Done() override {}

  /// A key ended the lookup.
  bool Ended() const { return ended_; }

 private:
  EditCore& core_;
  std::chrono::steady_clock::time_point start_;
  bool ended_ = false;
};

EditCore::EditCore(const EditorSettings& settings, const std::deque<std::string>& history)
    : settings_(settings), history_(history) {}

void EditCore::Begin(std::string_view prompt, size_t columns) {
  prompt_ = std::string(prompt);
  buf_.clear();
  cur_ = 0;
  meta_ = false;
  historyIndex_ = history_.size();
  typed_.clear();
  searching_ = false;
  screen_.Begin(columns);
  dirty_ = true;
}

void EditCore::Redraw() {
  screen_.Redraw();
  dirty_ = true;
}

std::string EditCore::Line() const { return encode(buf_); }

size_t EditCore::Cursor() const { return encode(std::u32string_view(buf_).substr(0, cur_)).size(); }

std::string EditCore::TakeOutput() {
  flush();
  return screen_.Take();
}

void EditCore::Resize(size_t columns) {
  if (screen_.Resize(columns)) dirty_ = true;
}

EditCore::Outcome EditCore::Feed(const KeyEvent& key) {
  if (searching_) return feedSearch(key);
  return feedEditing(key);
}

EditCore::Outcome EditCore::feedEditing(KeyEvent key) {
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
  if (c >= 0xD800 && c <= 0xDFFF) c = utf8::kReplacementChar;  // a lone half of a surrogate pair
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
  if (!IsControl(c)) {
    insert(std::u32string_view(&c, 1));
    return Outcome::Editing;
  }
  switch (c) {
    case ctrlKey('a'): moveTo(0); break;
    case ctrlKey('b'): moveTo(prevStop(cur_)); break;
    case ctrlKey('c'): return finish(Outcome::Interrupt, settings_.InterruptText);
    case ctrlKey('d'):
      if (buf_.empty()) return finish(Outcome::EndOfInput, settings_.EOFText);
      erase(cur_, nextStop(cur_), false);
      break;
    case ctrlKey('e'): moveTo(end); break;
    case ctrlKey('f'): moveTo(nextStop(cur_)); break;
    case ctrlKey('h'): case kDeleteChar: erase(prevStop(cur_), cur_, false); break;
    case ctrlKey('i'): complete(); break;
    case ctrlKey('j'): case ctrlKey('m'): return finish(Outcome::Line, {});
    case ctrlKey('k'): erase(cur_, end, true); break;
    case ctrlKey('l'):
      screen_.Clear();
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

EditCore::Outcome EditCore::finish(Outcome outcome, std::string_view text) {
  // The rest of the line is written again up to its end, so that the mark follows the whole
  // line and nothing but the line stands between the two.
  const size_t at = cur_;
  if (cur_ != buf_.size()) {
    flush();
    screen_.ShowToEnd(draw());
    cur_ = buf_.size();
  }
  if (text.empty()) {
    leaveDrawing();
  } else {
    flush();
    screen_.MarkAfter(draw(), text);
  }
  cur_ = at;
  return outcome;
}

void EditCore::leaveDrawing() {
  flush();
  screen_.LeaveBelow(draw());
}

void EditCore::MoveBelow() { leaveDrawing(); }

void EditCore::insert(std::u32string_view text) {
  if (text.empty()) return;
  buf_.insert(cur_, text);
  cur_ += text.size();
  dirty_ = true;
}

void EditCore::moveTo(size_t pos) {
  cur_ = pos;
  dirty_ = true;
}

void EditCore::erase(size_t from, size_t to, bool keep) {
  if (from >= to) return;
  if (keep) killed_ = buf_.substr(from, to - from);
  buf_.erase(from, to - from);
  cur_ = from;
  dirty_ = true;
}

size_t EditCore::prevStop(size_t pos) const {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && isZeroWidth(buf_[pos])) --pos;
  return pos;
}

size_t EditCore::nextStop(size_t pos) const {
  if (pos >= buf_.size()) return buf_.size();
  ++pos;
  while (pos < buf_.size() && isZeroWidth(buf_[pos])) ++pos;
  return pos;
}

size_t EditCore::prevWord(size_t pos) const {
  while (pos > 0 && !isWordChar(buf_[pos - 1])) --pos;
  while (pos > 0 && isWordChar(buf_[pos - 1])) --pos;
  return pos;
}

size_t EditCore::nextWord(size_t pos) const {
  while (pos < buf_.size() && !isWordChar(buf_[pos])) ++pos;
  while (pos < buf_.size() && isWordChar(buf_[pos])) ++pos;
  return pos;
}

size_t EditCore::prevBlankWord(size_t pos) const {
  while (pos > 0 && isBlank(buf_[pos - 1])) --pos;
  while (pos > 0 && !isBlank(buf_[pos - 1])) --pos;
  return pos;
}

void EditCore::stepHistory(bool older) {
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

void EditCore::complete() {
  if (!settings_.Complete) return;
  LookupWatch watch(*this);
  Completion c =
      settings_.Complete(encode(std::u32string_view(buf_).substr(0, cur_)), lookupReader_ ? &watch : nullptr);
  if (waiting_) {
    waiting_ = false;
    dirty_ = true;
  }
  if (watch.Ended()) return;  // the line as it was; the key that ended the lookup acts next
  if (!c.Insert.empty()) {
    insert(decode(c.Insert));
    return;
  }
  if (c.Listing.empty()) return;
  // The candidates go below the line; the prompt and the line are drawn again under them.
  leaveDrawing();
  screen_.List(c.Listing, c.Notes);
  dirty_ = true;
}

void EditCore::startSearch(bool backward) {
  searching_ = true;
  backward_ = backward;
  pattern_.clear();
  match_ = -1;
  failed_ = false;
  original_ = buf_;
  originalCursor_ = cur_;
  dirty_ = true;
}

void EditCore::find(long from) {
  failed_ = false;
  if (pattern_.empty()) return;
  const long count = static_cast<long>(history_.size());
  for (long i = from; i >= 0 && i < count; i += backward_ ? -1 : 1) {
    if (containsFolded(history_[static_cast<size_t>(i)], pattern_, settings_.FoldSearchCase)) {
      match_ = i;
      return;
    }
  }
  failed_ = true;
}

void EditCore::endSearch(bool accept) {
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

EditCore::Outcome EditCore::feedSearch(const KeyEvent& key) {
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
  } else if (plain && !IsControl(c)) {
    utf8::Append(pattern_, c >= 0xD800 && c <= 0xDFFF ? utf8::kReplacementChar : c);
    find(match_ < 0 ? newest() : match_);
  } else {
    // Any other key takes the entry shown and then does its usual work.
    endSearch(true);
    return feedEditing(key);
  }
  dirty_ = true;
  return Outcome::Editing;
}

Drawing EditCore::draw() const {
  Painter p(screen_.Columns());
  if (searching_) {
    std::string label = failed_ ? "(failed " : "(";
    label += backward_ ? "reverse-i-search)`" : "i-search)`";
    p.Prompt(label);
    p.Chars(decode(pattern_));
    p.Prompt("': ");
    p.Chars(match_ >= 0 ? decode(history_[static_cast<size_t>(match_)]) : original_);
    const Spot cursor = p.Here();
    return std::move(p).Finish(cursor, 0);
  }
  p.Prompt(prompt_);
  Spot cursor;
  size_t cursorByte = 0;
  for (size_t i = 0; i < buf_.size(); ++i) {
    if (i == cur_) {
      p.FitChar(buf_[i]);
      cursor = p.Here();
      cursorByte = p.Bytes();
    }
    p.Char(buf_[i]);
  }
  if (cur_ >= buf_.size()) {
    cursor = p.Here();
    cursorByte = p.Bytes();
  }
  if (waiting_) p.Prompt(settings_.WaitingMark);
  return std::move(p).Finish(cursor, cursorByte);
}

void EditCore::flush() {
  if (!dirty_) return;
  dirty_ = false;
  screen_.Show(draw());
}

}  // namespace vorn
