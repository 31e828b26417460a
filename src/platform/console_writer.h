// Drawing on a Windows console as on a terminal. The line editor draws with a few escape
// sequences: cursor up, down and right ("ESC [ n A", "B", "C"), home ("ESC [ H"), erase below
// or all ("ESC [ J", "ESC [ 2 J") and colours ("ESC [ ... m"). A terminal acts on them itself;
// a console may not, or may pass them on without updating its screen buffer (wine), so here
// they become console calls and every console shows the same. Windows only: the declaration
// names no system type, so that the shell's reader stays free of them where it need not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn::platform {

class ConsoleWriter {
 public:
  /// Writes to `console`, the output handle (HANDLE) of a console, which must outlive it.
  explicit ConsoleWriter(void* console) : console_(console) {}

  /// Before a line: the console's colours now are the plain ones that "ESC [ 0 m" comes back to
  /// and End puts back. Returns whether the cursor stands inside a row (output that did not end
  /// its line); false also when the console cannot be asked.
  bool Begin();
  /// UTF-8 text and the sequences above; other sequences are dropped.
  void Write(std::string_view bytes);
  /// After a line: the plain colours again.
  void End();

  /// Where the console wraps its rows: the width of its buffer, not of its window; 80 when
  /// the console cannot be asked.
  size_t Columns() const;
  /// The rows of its window; 24 when the console cannot be asked.
  size_t Rows() const;

 private:
  void writeText(std::string_view text);
  void sequence(char command, std::string_view params);
  /// Colour sequences as console attributes: bold and the eight colours, bright ones too.
  void colours(std::string_view params);

  void* console_;
  uint16_t plain_ = 0x07;       ///< the console's colours before a line (white on black at first)
  uint16_t attributes_ = 0x07;  ///< the colours being written with
};

}  // namespace vorn::platform
