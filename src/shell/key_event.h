// One key press, as both key decoders (the terminal's bytes, the Windows console's records)
// give it and the editing core takes it.
#pragma once

namespace vorn {

/// One key press.
struct KeyEvent {
  enum Code : unsigned char { Char, Enter, Tab, Backspace, Delete, Left, Right, Up, Down, Home, End, Escape };
  Code Key = Char;
  /// For Char: the character typed. Ctrl with a letter gives its control code (Ctrl-A is 1).
  char32_t Ch = 0;
  bool Ctrl = false;
  bool Alt = false;

  static KeyEvent Text(char32_t c) { return {Char, c, false, false}; }
  static KeyEvent CtrlKey(char letter) { return {Char, static_cast<char32_t>(letter & 0x1f), true, false}; }
  static KeyEvent AltKey(char32_t c) { return {Char, c, false, true}; }
  static KeyEvent Special(Code k, bool ctrl = false) { return {k, 0, ctrl, false}; }
};

}  // namespace vorn
