#include <iostream>
#include <string>
#include <vector>

#include "app.h"
#include "render/console.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  // A one-shot command owns the streams alone; the shell shares them with the line editor.
  if (!words.empty()) std::ios::sync_with_stdio(false);
  vorn::SetConsoleSwitches(vorn::platform::StdoutIsConsole(), vorn::platform::StderrIsConsole());
  int status = vorn::RunMain(std::move(words), {std::cin, std::cout, std::cerr});
  std::cout.flush();
  return status;
}
