#include <iostream>
#include <string>
#include <vector>

#include "app.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "render/console.h"

int main(int argc, char** argv) {
  std::vector<std::string> words = vorn::platform::CommandLineWords(argc, argv);
  // A one-shot command owns the streams alone; the shell shares them with the line editor.
  if (!words.empty()) std::ios::sync_with_stdio(false);
  const vorn::platform::ConsoleEscapes escapes = vorn::platform::StartProcess();
  // The terminal facts are decided here, once, and travel with the streams from now on. A
  // console that cannot show colour sequences gets none.
  const bool stdoutIsConsole = vorn::platform::StdoutIsConsole();
  const bool stderrIsConsole = vorn::platform::StderrIsConsole();
  const vorn::Terminal term =
      vorn::Terminal(stdoutIsConsole, stderrIsConsole, !stdoutIsConsole || escapes.Stdout,
                     !stderrIsConsole || escapes.Stderr)
          .WithStdin(vorn::platform::StdinIsConsole(), vorn::platform::ConsoleIsDrivable());
  int status = vorn::RunMain(std::move(words), {std::cin, std::cout, std::cerr, term});
  std::cout.flush();
  return status;
}
