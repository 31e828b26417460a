// Replays committed fuzz inputs through the fuzz targets, so every build checks that no input
// that once found a fault (or reached new code) fails again.
// Usage: vorn_fuzz_regress TARGET DIR|FILE...
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "fuzz_target.h"

// Finds one target by name, gathers the input files and runs the target on them one after another
// in this process. A failed check aborts, so the first failure ends the run; the signal handler
// then prints the path that main stored in currentInput just before the call.
#define VORN_DECLARE(name) int VornFuzz_##name(const uint8_t* data, size_t size);
VORN_DECLARE(reply)
VORN_DECLARE(render)
VORN_DECLARE(config)
VORN_DECLARE(history)
VORN_DECLARE(args)
VORN_DECLARE(escape)
VORN_DECLARE(keys)
VORN_DECLARE(scan)
VORN_DECLARE(scan_pieces)

namespace {

struct Target {
  std::string_view name;
  int (*run)(const uint8_t*, size_t);
};

// A new target needs an entry here as well as a declaration above.
constexpr Target kTargets[] = {
    {"args", VornFuzz_args},       {"config", VornFuzz_config}, {"escape", VornFuzz_escape},
    {"history", VornFuzz_history}, {"keys", VornFuzz_keys},     {"render", VornFuzz_render},
    {"reply", VornFuzz_reply},     {"scan", VornFuzz_scan},     {"scan_pieces", VornFuzz_scan_pieces},
};

// The input being run, named by the signal handler when a target crashes or aborts.
char currentInput[4096];

// Uses write instead of stdio, whose locks or buffers may be in an unknown state when the signal
// strikes.
void onFatal(int sig) {
  const char prefix[] = "\nfailing input: ";
  (void)!write(2, prefix, sizeof prefix - 1);
  (void)!write(2, currentInput, std::strlen(currentInput));
  (void)!write(2, "\n", 1);
  // With the default action back, the raised signal ends the process and the caller still sees the
  // original signal.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET DIR|FILE...\n", argv[0]);
    return 2;
  }
  const Target* target = nullptr;
  for (const auto& t : kTargets) {
    if (t.name == argv[1]) target = &t;
  }
  if (!target) {
    std::fprintf(stderr, "unknown fuzz target \"%s\"\n", argv[1]);
    return 2;
  }

  std::vector<std::filesystem::path> inputs;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      // Takes only the files directly in the directory, not those in subdirectories.
      for (const auto& entry : std::filesystem::directory_iterator(p)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(p);
    }
  }
  // An empty corpus counts as a failure, so it cannot pass for a successful run.
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs for fuzz target \"%s\"\n", argv[1]);
    return 1;
  }
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(inputs.begin(), inputs.end());

  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, onFatal);
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Longer paths are cut to fit, always with a terminating zero for the handler's strlen.
    std::snprintf(currentInput, sizeof currentInput, "%s", path.c_str());
    target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("fuzz target %s: %zu inputs passed\n", argv[1], inputs.size());
  return 0;
}
