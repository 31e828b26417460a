/*
 * Builds the coloured message lines and escapes control characters in text bound for a terminal.
 * The style helpers go through wrap, which adds colour only when the switch is set. Standard
 * output and standard error are judged apart: ServerText escapes by the console switch of the
 * first, PrintError by that of the second, and both rely on TermSafe.
 */
#include "render/console.h"

#include <cstdio>
#include <ostream>

namespace vorn {

std::string Terminal::wrap(std::string_view open, std::string_view text) const {
  constexpr std::string_view kReset = "\033[0m";
  if (!color_) return std::string(text);
  std::string s;
  s.reserve(open.size() + text.size() + kReset.size());
  s.append(open).append(text).append(kReset);
  return s;
}

std::string Terminal::ServerText(std::string_view text) const { return TermSafe(text, console_); }

void PrintSuccess(const Streams& io, std::string_view message) {
  io.Out << io.Term.Green("\u2713") << ' ' << message << '\n';
}

void PrintWarning(const Streams& io, std::string_view message) {
  io.Out << io.Term.Yellow("!") << ' ' << message << '\n';
}

void PrintError(const Streams& io, std::string_view message) {
  io.Err << io.Term.ForStderr().Red("\u2717") << ' ';
  // The message may quote a whole reply: away from a terminal it goes out as it is, uncopied.
  if (io.Term.StderrConsole()) {
    io.Err << TermSafe(message, true);
  } else {
    io.Err << message;
  }
  io.Err << '\n';
  io.Err.flush();
}

void PrintInfo(const Streams& io, std::string_view label, std::string_view value) {
  io.Out << io.Term.Dim(label) << ": " << value << '\n';
}

std::string TermSafe(std::string_view text, bool terminal) {
  if (!terminal) return std::string(text);
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Zero stands for the end of the text, so a trailing 0xc2 fails the range test below and is
    // copied as it is.
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char buf[8];
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      // C1 controls (U+0080..U+009F): a UTF-8 terminal may take U+009B as a CSI.
      std::snprintf(buf, sizeof buf, "\\u%04x", next);
      s += buf;
      ++i;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

}  // namespace vorn
