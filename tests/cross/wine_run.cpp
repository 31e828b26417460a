// vorn.exe under wine, started through a Windows parent (cmd), since wine gives a program
// started from Linux its own USERPROFILE.
#include "wine_run.h"

#include <stdexcept>

namespace vorn::test {

const char* const kCrossBuild = "windows";
const bool kCrossSameSystemText = false;

std::string CrossPath(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string CrossGap(const std::string& fault) {
  if (fault == "chunked body cut mid-chunk") return "wine's WinHTTP ends a cut chunked body without an error";
  if (fault == "headers cut short") return "wine's WinHTTP takes headers cut short for a whole reply";
  return "";
}

std::string CrossHeldConnectionGap(const std::string& fault) {
  if (fault == "headers sent slowly") {
    return "wine's WinHTTP reads slow headers to their end on a request handle closed meanwhile";
  }
  return "";
}

namespace {

const std::vector<std::string> kWineEnvironment = {"WINEPREFIX=" VORN_WINEPREFIX, "WINEDEBUG=-all",
                                                   "WINEDLLOVERRIDES=mscoree,mshtml="};

/// cmd and its words: USERPROFILE set, then vorn.exe with `args`.
std::vector<std::string> throughCmd(const std::string& home, const std::vector<std::string>& args) {
  // cmd reads "set NAME=value&& next" as two commands; the value ends right before "&&".
  // wine quotes each word that holds a blank, and cmd hands the rest of its line on unchanged.
  std::vector<std::string> words = {"cmd", "/c", "set", "USERPROFILE=" + CrossPath(home) + "&&",
                                    CrossPath(VORN_WINDOWS_EXE)};
  for (const auto& a : args) {
    if (a.find_first_of("\"%^&|<>") != std::string::npos) {
      throw std::invalid_argument("a word cmd would change: " + a);
    }
    words.push_back(a);
  }
  return words;
}

}  // namespace

PtyOptions WindowsVornOnTerminal(const std::string& home, const std::vector<std::string>& args) {
  PtyOptions options;
  options.Program = VORN_WINE;
  options.Args = throughCmd(home, args);
  options.ExtraEnv = kWineEnvironment;
  return options;
}

ProcessResult RunCrossVorn(const std::vector<std::string>& args, const std::string& home,
                           const std::string& input, const std::vector<std::string>& extraEnv) {
  ProcessOptions options;
  options.Program = VORN_WINE;
  options.Input = input;
  options.ExtraEnv = kWineEnvironment;
  options.ExtraEnv.insert(options.ExtraEnv.end(), extraEnv.begin(), extraEnv.end());
  return RunProcess(throughCmd(home, args), options);
}

}  // namespace vorn::test
