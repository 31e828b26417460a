// Kills the real binary with SIGKILL at random moments while it rewrites its state, and checks
// that what it leaves is always a whole old or a whole new file, with private permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace vorn::test {
namespace {

// A sanitized run's leak check at a normal exit takes about 45 ms of its own, after the files
// are written; kill windows timed with it would put much of their span past the work. A killed
// run never reaches the check anyway (the loops' full runs still make it).
const std::vector<std::string> kNoLeakCheck{"LSAN_OPTIONS=detect_leaks=0"};

/// Starts vorn with its streams on /dev/null (or stdin from `inputFile`), kills it with
/// SIGKILL after `delay`, and reaps it. True when the kill came before it ended by itself.
bool spawnAndKill(const std::vector<std::string>& args, const std::string& home,
                  std::chrono::microseconds delay, const std::string& inputFile = "/dev/null") {
  ChildOptions options;
  options.Args = args;
  options.Env = ChildEnvironment(home, kNoLeakCheck);
  options.In = ChildStream::File(inputFile);
  ChildProcess child(options);
  std::this_thread::sleep_for(delay);
  child.Kill();
  child.Wait();
  return child.Signalled();
}

/// How long a whole run takes here, so that kills land across all of it: a fixed 0-3 ms
/// window falls before the first write on a loaded machine, where start-up alone takes longer.
std::chrono::microseconds killWindow(const std::vector<std::string>& args, const std::string& home,
                                     const std::string& input) {
  std::vector<long> took;
  for (int i = 0; i < 5; ++i) {
    ProcessOptions options;
    options.Home = home;
    options.Input = input;
    options.ExtraEnv = kNoLeakCheck;
    auto start = std::chrono::steady_clock::now();
    RunProcess(args, options);
    took.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  }
  std::sort(took.begin(), took.end());
  return std::chrono::microseconds(std::max(3000L, took[2] * 6 / 5));
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitized binary starts ten times slower; fewer runs keep the test within its time limit.
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

unsigned modeOf(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct State {
  std::string profile, output, url;
};

const State kStateA{"a", "json", "http://127.0.0.1:1/a"};
const State kStateB{"b", "csv", "http://127.0.0.1:2/" + std::string(3000, 'b')};

std::vector<std::string> setArgs(const State& s) {
  return {"set", "url=" + s.url, "output=" + s.output, "profile=" + s.profile};
}

/// "a", "b", or a description of what is wrong with the file.
std::string stateOf(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return "unparsable: " + text.substr(0, 80);
  for (const State* s : {&kStateA, &kStateB}) {
    if (doc.value("current_profile", "") != s->profile) continue;
    const auto& profiles = doc["profiles"];
    if (!profiles.contains(s->profile)) return "profile missing";
    // url and output were set on the profile switched to.
    if (profiles[s->profile].value("url", "") != s->url || profiles[s->profile].value("output", "") != s->output) {
      return "mixed state";
    }
    return s->profile;
  }
  return "unknown state: " + text.substr(0, 80);
}

TEST(CrashSafety, KilledSetLeavesOldOrNewConfiguration) {
  TempDir home;
  const std::string dir = home.Path() + "/.vorn";
  const std::string config = dir + "/config";
  // Start from a state that already has both profiles, so either run is a full rewrite.
  ASSERT_EQ(RunVorn(setArgs(kStateB), home.Path()).Status, 0);
  ASSERT_EQ(RunVorn(setArgs(kStateA), home.Path()).Status, 0);

  std::mt19937 random(20261217);
  std::uniform_int_distribution<long> delayUs(0, killWindow(setArgs(kStateA), home.Path(), "").count());
  const int kRuns = 1000 / kScale;
  int killedMidway = 0, changed = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) {
    std::string before = stateOf(ReadFileOrEmpty(config));
    ASSERT_TRUE(before == "a" || before == "b") << "run " << i << ": " << before;
    const State& next = before == "a" ? kStateB : kStateA;
    killedMidway += spawnAndKill(setArgs(next), home.Path(), std::chrono::microseconds(delayUs(random)));
    std::string after = stateOf(ReadFileOrEmpty(config));
    ASSERT_TRUE(after == before || after == next.profile) << "run " << i << ": " << after;
    changed += after != before;
    ASSERT_EQ(modeOf(dir), 0700u) << "run " << i;
    ASSERT_EQ(modeOf(config), 0600u) << "run " << i;
    if (i % 50 == 49) {
      // Whatever temporary file a kill left, the next full run must succeed.
      auto r = RunVorn(setArgs(next), home.Path());
      ASSERT_EQ(r.Status, 0) << r.Err;
      ASSERT_EQ(stateOf(ReadFileOrEmpty(config)), next.profile);
    }
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::cout << "[ crash    ] set: kills within " << delayUs.max() << " us, " << kRuns << " runs, " << killedMidway << " killed before the end, "
            << changed << " changed the file, " << took.count() << " ms\n";
  EXPECT_GT(killedMidway, 0);
  EXPECT_GT(changed, 0);
}

TEST(CrashSafety, KilledShellLeavesOldOrCutHistory) {
  TempDir home;
  const std::string dir = home.Path() + "/.vorn";
  const std::string history = dir + "/history";
  std::string longHistory, cutHistory;
  for (int i = 0; i < 620; ++i) {
    std::string line = "region get id=" + std::to_string(i) + "\n";
    longHistory += line;
    if (i >= 120) cutHistory += line;
  }
  ASSERT_EQ(RunVorn({"set", "output=json"}, home.Path()).Status, 0);
  const std::string emptyInput = home.Path() + "/empty-input";
  WriteFile(emptyInput, "");

  WriteFile(history, longHistory);
  std::mt19937 random(17122026);
  std::uniform_int_distribution<long> delayUs(0, killWindow({}, home.Path(), "").count());
  const int kRuns = 600 / kScale;
  int cut = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) {
    WriteFile(history, longHistory);
    chmod(history.c_str(), 0600);
    spawnAndKill({}, home.Path(), std::chrono::microseconds(delayUs(random)), emptyInput);
    std::string after = ReadFileOrEmpty(history);
    ASSERT_TRUE(after == longHistory || after == cutHistory)
        << "run " << i << ": " << after.size() << " bytes";
    cut += after == cutHistory;
    ASSERT_EQ(modeOf(dir), 0700u);
    ASSERT_EQ(modeOf(history), 0600u);
  }
  // A run to the end after all those kills still cuts the file and nothing else.
  WriteFile(history, longHistory);
  auto r = RunVorn({}, home.Path(), "");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadFileOrEmpty(history), cutHistory);
  EXPECT_EQ(modeOf(history), 0600u);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::cout << "[ crash    ] history: kills within " << delayUs.max() << " us, " << kRuns << " runs, " << cut << " ended with the cut file, "
            << took.count() << " ms\n";
  EXPECT_GT(cut, 0);
}

}  // namespace
}  // namespace vorn::test
