// Screen columns: how much room characters and text take on a terminal, for the line editor's
// layout and its completion listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

/// Screen columns a terminal gives one character: 0 for combining marks and other zero-width
/// characters, 2 for East Asian Wide and Fullwidth characters and emoji, 1 for the rest.
/// Control characters get 1 as well; how to show them is the caller's choice. A table of our
/// own, since the Windows runtime has no wcwidth and no UTF-8 locale; it agrees with glibc's
/// wcwidth in C.UTF-8 on every assigned printable character.
int TerminalWidth(uint32_t cp);

/// C0 controls and DEL: a terminal would act on them, so the editor shows each as "^X".
inline bool IsControl(char32_t c) { return c < 0x20 || c == 0x7f; }

/// Screen columns the text takes: colour sequences take none, other characters their
/// TerminalWidth (a control character shows as two, "^X").
size_t TerminalColumns(std::string_view text);

/// The length of the colour sequence (ESC "[" up to "m") at the start of `text`, or 0.
size_t ColourSequenceAt(std::string_view text);

/// The text without its colour sequences.
std::string WithoutColour(std::string_view text);

}  // namespace vorn
