/*
 * Sums a text's screen columns in one pass over its decoded characters.
 */
#include "shell/terminal_width.h"

#include "base/utf8.h"

namespace vorn {

size_t TerminalColumns(std::string_view text) {
  size_t width = 0;
  ClusterScanner clusters;
  for (size_t i = 0; i < text.size();) {
    // Colour sequences bypass the scanner, so one inside a cluster leaves its state alone.
    if (size_t n = ColourSequenceAt(text.substr(i))) {
      i += n;
      continue;
    }
    utf8::Rune r = utf8::Decode(text, i);
    i += r.Size;
    const char32_t c = r.Invalid ? utf8::kReplacementChar : static_cast<char32_t>(r.CodePoint);
    // The extra column makes room for the caret of "^X".
    width += clusters.Next(c).Width + (IsControl(c) ? 1 : 0);
  }
  return width;
}

}  // namespace vorn
