// Screen columns: how much room text takes on a terminal. One measure for the line editor, the
// table's columns and the shortening of long values on a console, so that what the editor
// wraps, what the table aligns and what is cut agree with what the terminal draws.
//
// Text is measured by clusters, as terminals that follow wcwidth draw them: a character with
// the marks, selectors and joiners that follow it, an emoji sequence joined by U+200D, a pair of
// regional indicators (a flag). A cluster takes its first character's columns; what joins it
// adds none, except the second half of a flag (each half is one column, the flag two). A
// variation selector adds nothing either: U+2764 U+FE0F stays one column, as glibc's wcwidth,
// xterm and tmux 3.3 draw it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

/// Screen columns a terminal gives one character on its own: 0 for combining marks, variation
/// selectors and other zero-width characters, 2 for East Asian Wide and Fullwidth characters and
/// emoji, 1 for the rest. Control characters get 1 as well; how to show them is the caller's
/// choice. A table of our own, since the Windows runtime has no wcwidth and no UTF-8 locale; it
/// agrees with glibc's wcwidth in C.UTF-8 on every assigned printable character.
int CharWidth(char32_t c);

/// Characters fed one at a time, in order: whether each joins the cluster before it, and the
/// columns it adds. The cursor of the line editor stops only between clusters.
class ClusterScanner {
 public:
  struct Step {
    bool Joins;    ///< part of the cluster before it (false for the first character)
    size_t Width;  ///< columns it adds
  };
  Step Next(char32_t c);
  /// What Next would answer, without taking the character.
  Step Peek(char32_t c) const;

 private:
  enum class After : uint8_t { Nothing, Other, Pictograph, Joiner, FlagHalf };
  After after_ = After::Nothing;
};

/// The length of the colour sequence (ESC "[", digits and ";", then "m") at the start of
/// `text`, or 0.
size_t ColourSequenceAt(std::string_view text);

/// The text without its colour sequences.
std::string WithoutColour(std::string_view text);

/// Screen columns the text takes: its clusters' columns; colour sequences take none, and a
/// byte that is not UTF-8 one (a terminal shows U+FFFD).
size_t DisplayWidth(std::string_view text);

/// The longest start of `text` that takes at most `columns` and ends between two clusters.
std::string_view CutToWidth(std::string_view text, size_t columns);

}  // namespace vorn
