#include "shell/line_screen.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "shell/terminal_width.h"

namespace vorn {

namespace {

std::string csi(size_t n, char command) { return "\033[" + std::to_string(n) + command; }

/// The character Painter::Char writes for `c` (a control character aside): U+FFFD for what
/// would steer the terminal or is no character. It takes the same room.
char32_t shown(char32_t c) {
  return (c >= 0x80 && c < 0xa0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? utf8::kReplacementChar : c;
}

}  // namespace

Painter::Painter(size_t columns) : columns_(std::max<size_t>(columns, 1)) {}

void Painter::Fit(size_t width) {
  if (width == 0 || col_ == 0 || col_ + width <= columns_) return;
  out_.append(columns_ - col_, ' ');
  ++row_;
  col_ = 0;
}

void Painter::FitChar(char32_t c) { Fit(IsControl(c) ? 1 : clusters_.Peek(c).Width); }

void Painter::Put(std::string_view bytes, size_t width) {
  Fit(width);
  out_ += bytes;
  col_ += width;
  if (col_ >= columns_) {
    row_ += col_ / columns_;
    col_ = 0;
  }
}

void Painter::Char(char32_t c) {
  if (IsControl(c)) {
    clusters_.Next(c);
    Put("^", 1);
    Put(std::string(1, static_cast<char>(c ^ 0x40)), 1);
    return;
  }
  const size_t width = clusters_.Next(c).Width;
  std::string bytes;
  utf8::Append(bytes, shown(c));
  Put(bytes, width);
}

void Painter::Chars(std::u32string_view text) {
  for (char32_t c : text) Char(c);
}

void Painter::Prompt(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (size_t n = ColourSequenceAt(text.substr(i))) {
      out_.append(text.substr(i, n));
      i += n;
      continue;
    }
    utf8::Rune r = utf8::Decode(text, i);
    Char(r.Invalid ? utf8::kReplacementChar : r.CodePoint);
    i += r.Size;
  }
}

Drawing Painter::Finish(Spot cursor, size_t cursorByte) && {
  return {std::move(out_), cursor, Here(), cursorByte};
}

void LineScreen::Begin(size_t columns) {
  columns_ = std::max<size_t>(columns, 1);
  changed();
  drawn_ = false;
}

void LineScreen::Show(Drawing d) {
  if (drawn_ && shown_ && d.Text == shown_->Text) {
    // Only the cursor moved.
    out_ += moveCursor(shown_->Cursor, d.Cursor);
  } else if (drawn_ && shown_ && shown_->Cursor == shown_->End && d.Cursor == d.End &&
             d.Text.size() > shown_->Text.size() && d.Text.starts_with(shown_->Text)) {
    // Text added at the end, as typing does: only what is new.
    out_ += std::string_view(d.Text).substr(shown_->Text.size());
    if (d.End.Col == 0 && d.End.Row > 0) out_ += " \r";
  } else {
    // The first drawing of a line starts where the cursor stands; later ones replace it.
    if (drawn_) {
      if (rewrapped_) {
        // The terminal has laid the drawing out again at the new width (however many times
        // it was resized), the cursor on the same character. Right after the last character of
        // a row filled exactly, terminals differ: the cursor waits on that row, or stands at
        // the start of the next. A blank and a carriage return take it to the start of the
        // next row on both kinds; the blank is erased with the drawing.
        out_ += " \r";
        cursorRow_ = cursorOffset_ / columns_;
        rewrapped_ = false;
      }
      out_ += '\r';
      if (cursorRow_ > 0) out_ += csi(cursorRow_, 'A');
      out_ += "\033[J";
    }
    out_ += d.Text;
    // After a row filled exactly, some terminals keep the cursor on it until the next
    // character: a blank moves it down on every kind, and the carriage return brings it back.
    if (d.End.Col == 0 && d.End.Row > 0) out_ += " \r";
    out_ += moveCursor(d.End, d.Cursor);
  }
  drawn_ = true;
  cursorRow_ = d.Cursor.Row;
  cursorOffset_ = d.Cursor.Row * columns_ + d.Cursor.Col;
  shown_ = std::move(d);
}

void LineScreen::ShowToEnd(Drawing d) {
  out_ += std::string_view(d.Text).substr(d.CursorByte);
  if (d.End.Col == 0 && d.End.Row > 0) out_ += " \r";
  cursorRow_ = d.End.Row;
  cursorOffset_ = d.End.Row * columns_ + d.End.Col;
  d.Cursor = d.End;
  shown_ = std::move(d);
}

void LineScreen::LeaveBelow(const Drawing& d) {
  out_ += moveCursor(d.Cursor, d.End);
  // A line that filled its last row exactly already left the cursor on a fresh row.
  if (d.End.Col != 0 || d.End.Row == 0) out_ += "\r\n";
  changed();
}

void LineScreen::MarkAfter(const Drawing& d, std::string_view mark) {
  out_ += mark;
  out_ += rowBreakAfter(d.End.Col + TerminalColumns(mark));
  changed();
}

void LineScreen::List(const std::vector<std::string>& rows) {
  for (const auto& row : rows) {
    out_ += row;
    out_ += rowBreakAfter(TerminalColumns(row));
  }
}

void LineScreen::Ask(std::string_view question) {
  out_ += question;
  asked_ = TerminalColumns(question);
  changed();
}

void LineScreen::Answered() {
  out_ += rowBreakAfter(asked_);
  changed();
}

void LineScreen::Clear() {
  out_ += "\033[H\033[2J";
  changed();
}

void LineScreen::Redraw() {
  changed();
  drawn_ = true;
}

bool LineScreen::Resize(size_t columns) {
  columns = std::max<size_t>(columns, 1);
  if (columns == columns_) return false;
  columns_ = columns;
  rewrapped_ = drawn_;
  shown_.reset();
  return true;
}

std::string LineScreen::Take() { return std::exchange(out_, {}); }

void LineScreen::changed() {
  cursorRow_ = 0;
  cursorOffset_ = 0;
  rewrapped_ = false;
  shown_.reset();
}

std::string LineScreen::moveCursor(Spot from, Spot to) const {
  if (from == to) return {};
  std::string s;
  if (to.Row < from.Row) s += csi(from.Row - to.Row, 'A');
  if (to.Row > from.Row) s += csi(to.Row - from.Row, 'B');
  s += '\r';
  if (to.Col > 0) s += csi(to.Col, 'C');
  return s;
}

std::string LineScreen::rowBreakAfter(size_t col) const {
  return col > 0 && col % columns_ == 0 ? " \r" : "\r\n";
}

namespace {

/// The end of `text` that takes at most `columns`, starting at a cluster.
std::string_view lastColumns(std::string_view text, size_t columns) {
  size_t total = DisplayWidth(text);
  ClusterScanner clusters;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    utf8::Rune r = utf8::Decode(text, i);
    ClusterScanner::Step step = clusters.Next(r.Invalid ? utf8::kReplacementChar : static_cast<char32_t>(r.CodePoint));
    if (!step.Joins && total - used <= columns) return text.substr(i);
    used += step.Width;
    i += r.Size;
  }
  return {};
}

/// `text` in at most `columns`: whole, or its start and end around "…".
std::string shortenInTheMiddle(std::string_view text, size_t columns) {
  if (DisplayWidth(text) <= columns) return std::string(text);
  if (columns == 0) return {};
  const size_t tail = (columns - 1) / 2;
  std::string out(CutToWidth(text, columns - 1 - tail));
  out += "\u2026";
  out += lastColumns(text, tail);
  return out;
}

/// `text` in at most `columns`: whole, or its start and "…".
std::string shortenAtTheEnd(std::string_view text, size_t columns) {
  if (DisplayWidth(text) <= columns) return std::string(text);
  if (columns == 0) return {};
  return std::string(CutToWidth(text, columns - 1)) + "\u2026";
}

/// Shorter than this, a shortened word no longer tells one candidate from another.
constexpr size_t kShortestWord = 8;

/// One candidate a row, its note beside it; empty when the notes have no room.
std::vector<std::string> notedRows(const std::vector<std::string>& words, const std::vector<std::string>& notes,
                                   size_t columns) {
  constexpr size_t kGap = 2;
  size_t wordWidth = 0, noteWidth = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    wordWidth = std::max(wordWidth, DisplayWidth(words[i]));
    if (i < notes.size()) noteWidth = std::max(noteWidth, DisplayWidth(notes[i]));
  }
  const size_t room = columns > kGap ? columns - kGap : 0;
  size_t wordRoom = wordWidth;
  if (wordWidth + noteWidth > room) {
    // The notes (names) are what tells the rows apart: they keep their room while the words
    // (ids) can give up theirs, down to half the row.
    wordRoom = std::max(room > noteWidth ? room - noteWidth : 0, std::min(wordWidth, room / 2));
    if (wordRoom < std::min(wordWidth, kShortestWord) || wordRoom + 2 > room) return {};
  }
  const size_t noteRoom = room - wordRoom;
  std::vector<std::string> rows;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view note = i < notes.size() ? std::string_view(notes[i]) : std::string_view();
    if (note.empty()) {
      rows.push_back(shortenInTheMiddle(words[i], columns));
      continue;
    }
    std::string row = shortenInTheMiddle(words[i], wordRoom);
    row.append(wordRoom + kGap - DisplayWidth(row), ' ');
    row += shortenAtTheEnd(note, noteRoom);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::vector<std::string> FormatListing(const std::vector<std::string>& words, size_t columns,
                                       const std::vector<std::string>& notes) {
  std::vector<std::string> shown;
  size_t widest = 0;
  for (const auto& w : words) {
    std::string_view s = w;
    if (s.ends_with(' ')) s.remove_suffix(1);
    shown.emplace_back(s);
    widest = std::max(widest, TerminalColumns(s));
  }
  if (!notes.empty()) {
    std::vector<std::string> rows = notedRows(shown, notes, columns);
    if (!rows.empty() || shown.empty()) return rows;
    return shown;
  }
  const size_t cell = widest + 2;
  std::vector<std::string> rows;
  size_t perRow = std::max<size_t>(1, (columns + 2) / cell);
  for (size_t i = 0; i < shown.size(); i += perRow) {
    std::string row;
    for (size_t j = i; j < std::min(i + perRow, shown.size()); ++j) {
      row += shown[j];
      if (j + 1 < std::min(i + perRow, shown.size())) row.append(cell - TerminalColumns(shown[j]), ' ');
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vorn
