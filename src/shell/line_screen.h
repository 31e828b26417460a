// The line editor's screen: lays out what the editing core shows (the prompt and the line, or
// the history search) in rows the way a terminal wraps them, and writes only what changed since
// the last drawing, with the cursor moves that keep its place known. It knows nothing of keys
// or of the line's text; the core describes each state as a Drawing and the screen puts it on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/display_width.h"

namespace vorn {

/// How many columns and rows the screen has.
struct ScreenSize {
  size_t Columns = 80;
  size_t Rows = 24;
};

/// A place on the screen, counted from the first row of a drawing.
struct Spot {
  size_t Row = 0, Col = 0;
  bool operator==(const Spot&) const = default;
};

/// One state of the line as the terminal is to show it.
struct Drawing {
  std::string Text;
  Spot Cursor;
  Spot End;
  size_t CursorByte = 0;  ///< where in Text the cursor's character starts
};

/// Lays text out in rows of a fixed width the way a terminal wraps it, and writes it so that
/// terminals that wrap at once and those that wrap only at the next character show the same.
class Painter {
 public:
  explicit Painter(size_t columns);

  /// Makes room for a character `width` columns wide: one that does not fit on the row goes
  /// to the next, and the gap is filled with blanks that the terminal would leave anyway.
  void Fit(size_t width);
  /// Makes room for `c` as Char would draw it next, so that the place after the call is where it
  /// starts.
  void FitChar(char32_t c);

  void Put(std::string_view bytes, size_t width);

  /// A character of the line. Control characters show as "^X", and bytes that are not
  /// UTF-8 and C1 controls as U+FFFD, so text from a file can never steer the terminal.
  void Char(char32_t c);
  void Chars(std::u32string_view text);

  /// Text with colour sequences, which are written as they are and take no room.
  void Prompt(std::string_view text);

  /// Where the next character goes: after a row filled exactly, the start of the next.
  Spot Here() const { return {row_, col_}; }
  size_t Bytes() const { return out_.size(); }
  /// The drawing so far, with `cursor` and its byte, ending where the next character would go.
  Drawing Finish(Spot cursor, size_t cursorByte) &&;

 private:
  size_t columns_;
  size_t row_ = 0;
  size_t col_ = 0;
  std::string out_;
  ClusterScanner clusters_;  ///< what the characters drawn so far join into
};

/// What the terminal shows of the line, and the bytes that bring it from one drawing to the next.
/// The first drawing of a line starts where the cursor stands, which must be the start of a row.
class LineScreen {
 public:
  /// A new line: nothing of it is on the screen yet.
  void Begin(size_t columns);
  size_t Columns() const { return columns_; }

  /// Puts `d` on the screen: only the cursor's move when the text is as shown, only what is
  /// new when text was added at the end, otherwise the whole drawing in place of the last one.
  void Show(Drawing d);

  /// The rest of the shown drawing `d` written again from its cursor to its end, where the
  /// cursor then stands: what ends a line follows the whole of it.
  void ShowToEnd(Drawing d);

  /// Takes the cursor from inside the drawing `d` (as last shown) to the start of a fresh row
  /// below it. What is written from there is something else: the next drawing is a whole one.
  void LeaveBelow(const Drawing& d);

  /// `mark` written right after the drawing `d` (as last shown), then a fresh row.
  void MarkAfter(const Drawing& d, std::string_view mark);

  /// The rows of a completion listing (FormatListing) written from the start of a fresh row,
  /// each followed by a fresh row.
  void List(const std::vector<std::string>& rows);

  /// A question written from the start of a fresh row; the cursor waits after it. What is
  /// written next follows Answered.
  void Ask(std::string_view question);
  /// Takes the cursor from after the question to the start of a fresh row below it.
  void Answered();

  /// Clears the whole screen; the next drawing starts at its top.
  void Clear();

  /// The line is drawn again from the start of the cursor's row, as after the screen was used by
  /// something else.
  void Redraw();

  /// The screen is now `columns` wide; false when that is no change. The next drawing replaces
  /// the shown one as the terminal now lays it out: a terminal that rewraps its rows on resize
  /// (most do) keeps the drawing's start at the start of a row and the cursor on the same
  /// character, so the drawing starts as many rows above the cursor as the columns before that
  /// character fill at the new width.
  bool Resize(size_t columns);

  /// The bytes written since the last call.
  std::string Take();

 private:
  /// Something else was written: the next drawing is a whole one, from the cursor's row.
  void changed();
  std::string moveCursor(Spot from, Spot to) const;
  std::string rowBreakAfter(size_t col) const;

  size_t columns_ = 80;
  std::string out_;               ///< bytes not yet taken
  bool drawn_ = false;            ///< something of this line is on the screen
  std::optional<Drawing> shown_;  ///< what the screen shows, while nothing else was written
  size_t cursorRow_ = 0;          ///< rows between the first row of the drawing and the cursor
  size_t cursorOffset_ = 0;       ///< the cursor's place on screen as columns from the drawing's start
  size_t asked_ = 0;              ///< columns of the question the cursor waits after
  bool rewrapped_ = false;        ///< resized since the drawing was shown: the terminal rewrapped it
};

/// The rows of a completion listing for a screen `columns` wide: the words (their trailing
/// blank dropped) in columns of equal width, filled row by row so they read in order. With
/// notes (one per word), one word per row with its note beside it. When a row does not fit, the
/// notes keep their room and the words are shortened in the middle ("3f2b1c…0def12"), down to
/// half the row; then the notes are cut at their end. Without room for both, the words alone.
std::vector<std::string> FormatListing(const std::vector<std::string>& words, size_t columns,
                                       const std::vector<std::string>& notes = {});

}  // namespace vorn
