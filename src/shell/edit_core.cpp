#include "shell/edit_core.h"

#include <algorithm>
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

bool isBlank(char32_t c) { return c == ' ' || c == '\t' || utf8::IsSpace(c); }

/// What the word keys (Alt-B, Alt-F, Alt-D, Alt-Backspace, the case keys, Alt-T) step over:
/// letters and digits, as in readline. Beyond ASCII all but white space counts, so that a
/// word of any script holds together without a table of letters.
bool isWordChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return !isBlank(c);
}

/// The last word of a line as the shell splits it, its quotes kept: what Alt-. inserts.
std::u32string_view lastWord(std::u32string_view line) {
  size_t start = line.size(), end = line.size();
  char32_t quote = 0;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
    } else if (quote == '"') {
      if (c == '\\') ++i;
      else if (c == '"') quote = 0;
    } else if (isBlank(c)) {
      if (inWord) end = i;
      inWord = false;
    } else {
      if (!inWord) start = i, end = line.size();
      inWord = true;
      if (c == '\\') ++i;
      else if (c == '\'' || c == '"') quote = c;
    }
  }
  return line.substr(start, end - start);
}

/// The kill ring's size: enough to reach back a few kills with Alt-Y.
constexpr size_t kKillRing = 8;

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

void EditCore::Begin(std::string_view prompt, ScreenSize size) {
  prompt_ = std::string(prompt);
  buf_.clear();
  cur_ = 0;
  meta_ = false;
  ctrlX_ = false;
  last_ = Did::Other;
  undo_.clear();
  historyIndex_ = history_.size();
  typed_.clear();
  typedUndo_.clear();
  searching_ = false;
  asked_.reset();
  rows_ = size.Rows;
  screen_.Begin(size.Columns);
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

void EditCore::Resize(ScreenSize size) {
  rows_ = size.Rows;
  if (screen_.Resize(size.Columns)) dirty_ = true;
}

EditCore::Outcome EditCore::Feed(const KeyEvent& key) {
  if (asked_) {
    answer(key);
    return Outcome::Editing;
  }
  if (searching_) return feedSearch(key);
  return feedEditing(key);
}

EditCore::Outcome EditCore::feedEditing(KeyEvent key) {
  if (meta_) {
    meta_ = false;
    key.Alt = true;
  }
  // A prefix key leaves what the key before it did for the key after it.
  const Did before = std::exchange(last_, Did::Other);
  const bool afterCtrlX = std::exchange(ctrlX_, false);
  const size_t end = buf_.size();
  const bool byWord = key.Ctrl || key.Alt;
  switch (key.Key) {
    case KeyEvent::Enter: return finish(Outcome::Line, {});
    case KeyEvent::Tab: complete(); return Outcome::Editing;
    case KeyEvent::Backspace:
      if (byWord) {
        kill(prevWord(cur_), cur_, before);
      } else {
        erase(prevStop(cur_), cur_);
      }
      return Outcome::Editing;
    case KeyEvent::Delete:
      if (byWord) {
        kill(cur_, nextWord(cur_), before);
      } else {
        erase(cur_, nextStop(cur_));
      }
      return Outcome::Editing;
    case KeyEvent::Left: moveTo(byWord ? prevWord(cur_) : prevStop(cur_)); return Outcome::Editing;
    case KeyEvent::Right: moveTo(byWord ? nextWord(cur_) : nextStop(cur_)); return Outcome::Editing;
    case KeyEvent::Up: stepHistory(true); return Outcome::Editing;
    case KeyEvent::Down: stepHistory(false); return Outcome::Editing;
    case KeyEvent::Home: moveTo(0); return Outcome::Editing;
    case KeyEvent::End: moveTo(end); return Outcome::Editing;
    case KeyEvent::Escape:  // as in emacs: Escape, then a key, is Alt
      meta_ = true;
      last_ = before;
      return Outcome::Editing;
    case KeyEvent::Char: break;
  }

  char32_t c = key.Ch;
  if (c >= 0xD800 && c <= 0xDFFF) c = utf8::kReplacementChar;  // a lone half of a surrogate pair
  // Alt with Ctrl-H is Alt-Backspace where Backspace sends Ctrl-H; other characters that come
  // with both are AltGr's, typed as they are.
  if (key.Alt && (!key.Ctrl || c == ctrlKey('h'))) {
    feedAlt(c, before);
    return Outcome::Editing;
  }
  if (!IsControl(c)) {
    type(c, before);
    return Outcome::Editing;
  }
  if (afterCtrlX && c == ctrlKey('u')) {
    undo();
    return Outcome::Editing;
  }
  switch (c) {
    case ctrlKey('a'): moveTo(0); break;
    case ctrlKey('b'): moveTo(prevStop(cur_)); break;
    case ctrlKey('c'): return finish(Outcome::Interrupt, settings_.InterruptText);
    case ctrlKey('d'):
      if (buf_.empty()) return finish(Outcome::EndOfInput, settings_.EOFText);
      erase(cur_, nextStop(cur_));
      break;
    case ctrlKey('e'): moveTo(end); break;
    case ctrlKey('f'): moveTo(nextStop(cur_)); break;
    case ctrlKey('h'): case kDeleteChar: erase(prevStop(cur_), cur_); break;
    case ctrlKey('i'): complete(); break;
    case ctrlKey('j'): case ctrlKey('m'): return finish(Outcome::Line, {});
    case ctrlKey('k'): kill(cur_, end, before); break;
    case ctrlKey('l'):
      screen_.Clear();
      dirty_ = true;
      break;
    case ctrlKey('n'): stepHistory(false); break;
    case ctrlKey('p'): stepHistory(true); break;
    case ctrlKey('r'): startSearch(true); break;
    case ctrlKey('s'): startSearch(false); break;
    case ctrlKey('t'): transposeChars(); break;
    case ctrlKey('u'): kill(0, cur_, before); break;
    case ctrlKey('w'): kill(prevBlankWord(cur_), cur_, before); break;
    case ctrlKey('x'):
      ctrlX_ = true;
      last_ = before;
      break;
    case ctrlKey('y'): yank(); break;
    case ctrlKey('_'): undo(); break;  // also Ctrl-/ on the terminals that send the same byte
    case kEscapeChar:
      meta_ = true;
      last_ = before;
      break;
    default: break;
  }
  return Outcome::Editing;
}

void EditCore::feedAlt(char32_t c, Did before) {
  switch (c) {
    case 'b': case 'B': moveTo(prevWord(cur_)); break;
    case 'c': case 'C': changeCase(Case::Capital); break;
    case 'd': case 'D': kill(cur_, nextWord(cur_), before); break;
    case 'f': case 'F': moveTo(nextWord(cur_)); break;
    case 'l': case 'L': changeCase(Case::Lower); break;
    case 't': case 'T': transposeWords(); break;
    case 'u': case 'U': changeCase(Case::Upper); break;
    case 'y': case 'Y': yankPop(before); break;
    case '.': insertLastWord(before); break;
    case ctrlKey('h'): case kDeleteChar: kill(prevWord(cur_), cur_, before); break;
    case kEscapeChar:
      meta_ = true;
      last_ = before;
      break;
    default: break;
  }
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

void EditCore::MoveBelow() {
  // A question left unanswered is declined: the line comes back when the program does.
  if (asked_) answer(KeyEvent::CtrlKey('c'));
  leaveDrawing();
}

void EditCore::moveTo(size_t pos) {
  cur_ = pos;
  dirty_ = true;
}

void EditCore::change(size_t from, size_t to, std::u32string_view text, size_t cursor) {
  if (buf_.compare(from, to - from, text) != 0) {
    undo_.push_back({from, buf_.substr(from, to - from), std::u32string(text), cur_});
    buf_.replace(from, to - from, text);
  }
  moveTo(cursor);
}

void EditCore::changeLastInsert(std::u32string_view text) {
  Step& step = undo_.back();
  buf_.replace(step.At, step.Inserted.size(), text);
  step.Inserted = text;
  moveTo(step.At + text.size());
}

void EditCore::insert(std::u32string_view text) { change(cur_, cur_, text, cur_ + text.size()); }

void EditCore::type(char32_t c, Did before) {
  // A run of typed characters (a paste is one) is undone at once.
  if (before == Did::Typing && !undo_.empty() && undo_.back().Removed.empty() &&
      undo_.back().At + undo_.back().Inserted.size() == cur_) {
    undo_.back().Inserted += c;
    buf_.insert(cur_, 1, c);
    moveTo(cur_ + 1);
  } else {
    insert(std::u32string_view(&c, 1));
  }
  last_ = Did::Typing;
}

void EditCore::erase(size_t from, size_t to) {
  if (from < to) change(from, to, {}, from);
}

void EditCore::kill(size_t from, size_t to, Did before) {
  if (before == Did::Kill) last_ = Did::Kill;
  if (from >= to) return;
  std::u32string text = buf_.substr(from, to - from);
  if (before == Did::Kill && !kills_.empty()) {
    std::u32string& entry = kills_.back();
    entry = from < cur_ ? text + entry : entry + text;
  } else {
    kills_.push_back(std::move(text));
    if (kills_.size() > kKillRing) kills_.pop_front();
  }
  yankAt_ = kills_.size() - 1;
  change(from, to, {}, from);
  last_ = Did::Kill;
}

void EditCore::yank() {
  if (kills_.empty()) return;
  insert(kills_[yankAt_]);
  last_ = Did::Yank;
}

void EditCore::yankPop(Did before) {
  if (before != Did::Yank || kills_.empty()) return;
  yankAt_ = (yankAt_ == 0 ? kills_.size() : yankAt_) - 1;
  changeLastInsert(kills_[yankAt_]);
  last_ = Did::Yank;
}

void EditCore::undo() {
  if (undo_.empty()) return;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  buf_.replace(step.At, step.Inserted.size(), step.Removed);
  moveTo(step.Cursor);
}

void EditCore::insertLastWord(Did before) {
  // Again at once: the word of the entry before that one, in place of the word inserted.
  const size_t back = before == Did::LastWord ? lastWordBack_ + 1 : 0;
  for (size_t i = back; i < historyIndex_; ++i) {
    std::u32string entry = decode(history_[historyIndex_ - 1 - i]);
    std::u32string_view word = lastWord(entry);
    if (word.empty()) continue;
    if (before == Did::LastWord) {
      changeLastInsert(word);
    } else {
      insert(word);
    }
    lastWordBack_ = i;
    last_ = Did::LastWord;
    return;
  }
  // No older entry: the word inserted stays, and the key after this one may go on.
  if (before == Did::LastWord) last_ = Did::LastWord;
}

void EditCore::changeCase(Case how) {
  // From the cursor to the end of the word, where the cursor goes, as readline does.
  const size_t to = nextWord(cur_);
  std::u32string text = buf_.substr(cur_, to - cur_);
  bool inWord = false;
  for (char32_t& c : text) {
    if (!isWordChar(c)) {
      inWord = false;
      continue;
    }
    const bool upper = how == Case::Upper || (how == Case::Capital && !inWord);
    c = upper ? utf8::ToUpper(c) : utf8::ToLower(c);
    inWord = true;
  }
  change(cur_, to, text, to);
}

void EditCore::transposeChars() {
  // The characters before and under the cursor, marks with their letters; at the end of the
  // line the last two. The cursor goes past both.
  if (cur_ == 0) return;
  const size_t mid = cur_ == buf_.size() ? prevStop(cur_) : cur_;
  const size_t from = prevStop(mid), to = nextStop(mid);
  if (from == mid) return;
  change(from, to, buf_.substr(mid, to - mid) + buf_.substr(from, mid - from), to);
}

void EditCore::transposeWords() {
  // The word before the cursor and the one after it (at the end of the line: the last two);
  // the cursor goes to the end of the second.
  const size_t start2 = prevWord(nextWord(cur_)), end2 = nextWord(start2);
  const size_t start1 = prevWord(start2), end1 = nextWord(start1);
  if (start1 == start2 || start2 < end1) return;
  change(start1, end2,
         buf_.substr(start2, end2 - start2) + buf_.substr(end1, start2 - end1) + buf_.substr(start1, end1 - start1),
         end2);
}

// The cursor stops between clusters, as the terminal draws them: never in front of a mark, or
// inside an emoji sequence or a flag.
size_t EditCore::prevStop(size_t pos) const {
  size_t start = 0;
  for (size_t at = 0; at < pos; at = nextStop(at)) start = at;
  return start;
}

size_t EditCore::nextStop(size_t pos) const {
  if (pos >= buf_.size()) return buf_.size();
  ClusterScanner clusters;
  clusters.Next(buf_[pos]);
  ++pos;
  while (pos < buf_.size() && clusters.Next(buf_[pos]).Joins) ++pos;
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
  // Like the Linux editor: an entry shown and changed is not kept; the line being typed is,
  // with its undo steps. An entry fetched is where its undo steps begin.
  if (older) {
    if (historyIndex_ == 0) return;
    if (historyIndex_ >= history_.size()) {
      historyIndex_ = history_.size();
      typed_ = buf_;
      typedUndo_ = std::move(undo_);
    }
    --historyIndex_;
    buf_ = decode(history_[historyIndex_]);
    undo_.clear();
  } else {
    if (historyIndex_ >= history_.size()) return;
    ++historyIndex_;
    if (historyIndex_ == history_.size()) {
      buf_ = typed_;
      undo_ = std::move(typedUndo_);
    } else {
      buf_ = decode(history_[historyIndex_]);
      undo_.clear();
    }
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
  std::vector<std::string> rows = FormatListing(c.Listing, screen_.Columns(), c.Notes);
  const size_t lineRows = draw().End.Row + 1;
  leaveDrawing();
  if (rows.size() + lineRows > rows_) {
    // Not all of it would be seen at once: as readline does, ask first.
    screen_.Ask("Display all " + std::to_string(c.Listing.size()) + " possibilities? (y or n)");
    asked_ = std::move(rows);
    return;
  }
  screen_.List(rows);
  dirty_ = true;
}

void EditCore::answer(const KeyEvent& key) {
  // y, Y and the space bar show the listing; any other key declines, and does nothing else.
  const bool yes =
      key.Key == KeyEvent::Char && !key.Ctrl && !key.Alt && (key.Ch == 'y' || key.Ch == 'Y' || key.Ch == ' ');
  screen_.Answered();
  if (yes) screen_.List(*asked_);
  asked_.reset();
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
    undo_.clear();  // a line fetched, as with Up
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
  if (!dirty_ || asked_) return;  // the line comes back once the question is answered
  dirty_ = false;
  screen_.Show(draw());
}

}  // namespace vorn
