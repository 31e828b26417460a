#include "app.h"

#include <chrono>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "api/client.h"
#include "commands/live_ids.h"
#include "config/config.h"
#include "render/console.h"
#include "shell/shell.h"

namespace vorn {

int DispatchOneShot(const Registry& registry, Config& config, Client& client,
                    std::span<const std::string> given, const Streams& io) {
  // Asking for help about a command must never run it.
  if (PrintRequestedHelp(io.out, registry, given)) return 0;
  std::vector<std::string> words = filterFlags({given.begin(), given.end()});
  auto resolved = Resolve(registry, words);
  if (!resolved) {
    std::string joined;
    for (const auto& w : words) {
      if (!joined.empty()) joined += ' ';
      joined += w;
    }
    io.out.flush();
    PrintError(io.err, "Unknown command: " + joined);
    io.out << "Run 'vorn help' for available commands\n";
    return 1;
  }
  const Command& command = *resolved->command;
  ParamMap params = ParseArgs(resolved->paramWords);
  if (auto st = ValidateParams(command, params); !st) {
    io.out.flush();
    PrintError(io.err, st.error().text);
    printUsage(io.out, command);
    return 1;
  }
  std::string format;
  if (auto it = params.find("format"); it != params.end()) {
    format = it->second;
    params.erase(it);
  } else {
    format = config.Active().Output;
  }
  CmdContext ctx{client, config, std::move(params), std::move(format), io.out, io.in};
  auto st = command.Run(ctx);
  io.out.flush();
  if (!st) {
    PrintError(io.err, st.error().text);
    return 1;
  }
  return 0;
}

int RunMain(std::vector<std::string> words, const Streams& io) {
  auto config = LoadConfig();
  if (!config) {
    // Completion scripts read the candidates into the user's command line: no error line there.
    if (ParseLiveIdsRequest(*BuildDefaultRegistry(), words)) return 1;
    PrintError(io.err, "Load config: " + config.error().text);
    return 1;
  }
  Profile active = config->Active();
  Client client = NewClient(active.URL, active.Token);
#ifdef VORN_TEST_SEAMS
  // Test builds only: lets the suite exercise time-outs without waiting the full 30 s.
  if (const char* ms = std::getenv("VORN_TEST_TIMEOUT_MS"); ms && *ms) {
    char* end = nullptr;
    long value = std::strtol(ms, &end, 10);
    if (*end == '\0' && value > 0) client.SetTimeout(std::chrono::milliseconds(value));
  }
#endif
  // Printing the version needs no command table.
  if (!words.empty() && (words[0] == "version" || words[0] == "--version" || words[0] == "-v")) {
    io.out << "vorn " << kVersion << '\n';
    return 0;
  }
  auto registry = BuildDefaultRegistry();

  if (words.empty()) {
    Shell shell = NewShell(*registry, *config, client);
    if (auto st = shell.Run(); !st) {
      PrintError(io.err, st.error().text);
      return 1;
    }
    return 0;
  }
  if (auto request = ParseLiveIdsRequest(*registry, words)) return PrintLiveIds(*request, client, io.out);
  return DispatchOneShot(*registry, *config, client, words, io);
}

}  // namespace vorn
