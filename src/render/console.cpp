#include "render/console.h"

#include <cstdio>

namespace vorn {

namespace {

struct Switches {
  bool Color = false;
  bool Console = false;
  bool StderrConsole = false;
};

Switches switches;

constexpr std::string_view kReset = "\033[0m";

std::string wrap(std::string_view open, std::string_view text) {
  if (!switches.Color) return std::string(text);
  std::string s;
  s.reserve(open.size() + text.size() + kReset.size());
  s.append(open).append(text).append(kReset);
  return s;
}

}  // namespace

void SetConsoleSwitches(bool stdoutIsConsole, bool stderrIsConsole) {
  switches.Color = stdoutIsConsole;
  switches.Console = stdoutIsConsole;
  switches.StderrConsole = stderrIsConsole;
}

bool ColorEnabled() { return switches.Color; }
bool ConsoleEnabled() { return switches.Console; }
bool StderrIsConsole() { return switches.StderrConsole; }

std::string colorBold(std::string_view text) { return wrap("\033[1m", text); }
std::string colorDim(std::string_view text) { return wrap("\033[2m", text); }
std::string colorRed(std::string_view text) { return wrap("\033[31m", text); }
std::string colorGreen(std::string_view text) { return wrap("\033[32m", text); }
std::string colorYellow(std::string_view text) { return wrap("\033[33m", text); }
std::string colorCyan(std::string_view text) { return wrap("\033[36m", text); }

void PrintSuccess(std::ostream& out, std::string_view message) {
  out << colorGreen("\u2713") << ' ' << message << '\n';
}

void PrintWarning(std::ostream& out, std::string_view message) {
  out << colorYellow("!") << ' ' << message << '\n';
}

void PrintError(std::ostream& err, std::string_view message) {
  err << colorRed("\u2717") << ' ' << TermSafe(message, switches.StderrConsole) << '\n';
  err.flush();
}

void PrintInfo(std::ostream& out, std::string_view label, std::string_view value) {
  out << colorDim(label) << ": " << value << '\n';
}

std::string TermSafe(std::string_view text, bool terminal) {
  if (!terminal) return std::string(text);
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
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

std::string ServerText(std::string_view text) { return TermSafe(text, switches.Console); }

}  // namespace vorn
