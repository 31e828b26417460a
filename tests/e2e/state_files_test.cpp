// The files under ~/.vorn when several vorn processes use them at once, when runs are killed
// part way, when they are symbolic links, and when the history is large: the real binary with a
// temporary HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

extern char** environ;

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// A sanitized binary starts ten times slower; fewer rounds keep the tests within their limit.
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

/// A vorn process started in the background.
struct Child {
  std::unique_ptr<ChildProcess> process;
  int input = -1;       ///< write end of its standard input, or -1 when that is /dev/null
  int output = -1;      ///< read end of its standard output, or -1 when that is /dev/null
  std::string out;      ///< what was read from `output` so far
  std::string errFile;  ///< where its standard error goes
};

struct Ended {
  int status = -1;      ///< exit status, or 128 + signal number
  std::string err;
};

struct StartOptions {
  std::string home;
  std::vector<std::string> env;  ///< more "NAME=value" entries
  bool pipeInput = false;        ///< keep standard input open for Child::input
  bool pipeOutput = false;       ///< standard output to Child::output
  /// Runs in the child before exec (only async-signal-safe calls).
  std::function<void()> beforeExec;
  std::string program = VORN_BINARY;
};

Child start(const std::vector<std::string>& args, const StartOptions& options, const std::string& scratch) {
  static std::atomic<int> counter{0};
  Child child;
  child.errFile = scratch + "/stderr-" + std::to_string(counter++);
  ChildOptions spawn;
  spawn.Program = options.program;
  spawn.Args = args;
  spawn.Env = ChildEnvironment(options.home, options.env);
  spawn.Err = ChildStream::File(child.errFile);
  spawn.BeforeExec = options.beforeExec;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (options.pipeInput) {
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    spawn.In = ChildStream::Descriptor(in[0]);
  }
  if (options.pipeOutput) {
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    spawn.Out = ChildStream::Descriptor(out[1]);
  }
  child.process = std::make_unique<ChildProcess>(spawn);
  if (options.pipeInput) {
    close(in[0]);
    child.input = in[1];
  }
  if (options.pipeOutput) {
    close(out[1]);
    child.output = out[0];
  }
  return child;
}

/// Reads the child's standard output until `text` has come; false when it ended or 60 s passed.
bool waitForOutput(Child& child, const std::string& text) {
  auto end = std::chrono::steady_clock::now() + 60s;
  while (child.out.find(text) == std::string::npos) {
    pollfd p{child.output, POLLIN, 0};
    if (std::chrono::steady_clock::now() > end || poll(&p, 1, 100) < 0) return false;
    if (p.revents == 0) continue;
    char buf[4096];
    ssize_t n = read(child.output, buf, sizeof buf);
    if (n <= 0) return false;
    child.out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

Ended finish(Child& child) {
  if (child.input >= 0) close(child.input);
  child.input = -1;
  if (child.output >= 0) {
    char buf[4096];
    for (ssize_t n; (n = read(child.output, buf, sizeof buf)) > 0;) child.out.append(buf, static_cast<size_t>(n));
    close(child.output);
    child.output = -1;
  }
  Ended ended;
  ended.status = child.process->Wait();
  ended.err = ReadFileOrEmpty(child.errFile);
  return ended;
}

/// The peak resident memory of a running process since it started its program, in KiB.
long peakMemoryKiB(pid_t pid) {
  std::string status = ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

void send(Child& child, const std::string& bytes) {
  signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(child.input, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to child failed");
    done += static_cast<size_t>(n);
  }
}

/// Waits until `path` exists (`want` true) or is gone; false after `limit`.
bool waitForFile(const std::string& path, bool want = true, std::chrono::milliseconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (fs::exists(path) != want) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

/// Names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporariesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& name : namesIn(dir)) {
    if (name.find(".tmp") != std::string::npos) found.push_back(name);
  }
  return found;
}

/// The change one `vorn set` run makes: url and output of the profile in use, then a switch.
struct Change {
  std::string url, output, profile;
  std::vector<std::string> args() const { return {"set", "url=" + url, "output=" + output, "profile=" + profile}; }
};

Change changeNamed(const std::string& name, char fill) {
  // Long: a file cut short anywhere no longer parses.
  return {"http://127.0.0.1:1/" + name + "/" + std::string(6000, fill), "json", name};
}

/// Empty when the text is a whole configuration as vorn writes it, else what is wrong.
std::string wholeness(const std::string& text) {
  if (text.empty()) return "empty or missing";
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return "unparsable: " + text.substr(0, 60);
  if (!doc.is_object() || !doc["current_profile"].is_string() || !doc["profiles"].is_object()) {
    return "wrong shape: " + text.substr(0, 60);
  }
  for (const auto& [name, p] : doc["profiles"].items()) {
    for (const char* key : {"url", "token", "output"}) {
      if (!p.contains(key) || !p[key].is_string()) return "profile " + name + " lacks " + key;
    }
  }
  return "";
}

/// Whether the configuration holds the whole of `change` as the run that made it saved it.
bool holds(const std::string& text, const Change& change) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || doc.value("current_profile", "") != change.profile) return false;
  for (const auto& [name, p] : doc["profiles"].items()) {
    if (p.value("url", "") == change.url && p.value("output", "") == change.output) return true;
  }
  return false;
}

/// The two ways a save makes its temporary file: unnamed first (O_TMPFILE), or the fallback
/// for file systems without that, which a test build can be told to take.
struct Route {
  const char* name;
  std::vector<std::string> env;
};

void PrintTo(const Route& route, std::ostream* os) { *os << route.name; }

const Route kRoutes[] = {
    {"UnnamedTemporary", {}},
    {"NamedTemporary", {"VORN_TEST_NAMED_TEMPORARY=1"}},
};

#ifdef VORN_TEST_SEAMS
constexpr bool kSeams = true;
#else
constexpr bool kSeams = false;
#endif

class StateFiles : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    if (!kSeams && !GetParam().env.empty()) GTEST_SKIP() << "needs a build with VORN_TEST_SEAMS";
  }
  ProcessResult runSet(const Change& change) {
    ProcessOptions options;
    options.Home = home.Path();
    options.ExtraEnv = GetParam().env;
    return RunProcess(change.args(), options);
  }
  Child startSet(const Change& change, std::vector<std::string> env = {}) {
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    return start(change.args(), {home.Path(), env, false, false, {}}, scratch.Path());
  }
  std::string config() const { return ReadFileOrEmpty(configFile()); }
  std::string dir() const { return home.Path() + "/.vorn"; }
  std::string configFile() const { return dir() + "/config"; }

  TempDir home;
  TempDir scratch;
};

INSTANTIATE_TEST_SUITE_P(Routes, StateFiles, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StateFiles, RacingSavesKeepTheConfigurationWholeAndEachReportsTheTruth) {
  ASSERT_EQ(runSet(changeNamed("start", 's')).Status, 0);

  // A reader that looks at the file as fast as it can while the writers race.
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::string readerSaw;
  long reads = 0;
  std::thread reader([&] {
    while (!stop) {
      std::string problem = wholeness(ReadFileOrEmpty(configFile()));
      ++reads;
      if (!problem.empty()) {
        std::lock_guard lock(mu);
        if (readerSaw.empty()) readerSaw = problem;
      }
      // Leaves the writers most of a core on a small machine.
      std::this_thread::sleep_for(100us);
    }
  });

  const int kRounds = 40 / (2 * kScale - 1);
  const int kWriters = 4;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    std::vector<Change> changes;
    std::vector<Child> children;
    for (int w = 0; w < kWriters; ++w) {
      changes.push_back(changeNamed("r" + std::to_string(round) + "w" + std::to_string(w), static_cast<char>('a' + w)));
    }
    for (const auto& c : changes) children.push_back(startSet(c));
    for (int w = 0; w < kWriters; ++w) {
      Ended ended = finish(children[static_cast<size_t>(w)]);
      EXPECT_EQ(ended.status, 0) << "round " << round << " writer " << w << ": " << ended.err;
      EXPECT_EQ(ended.err, "") << "round " << round << " writer " << w;
    }
    // Last writer wins: the file holds one run's whole change.
    std::string text = config();
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return holds(text, c); }))
        << "round " << round << ": " << text.substr(0, 80);
    EXPECT_EQ(namesIn(dir()), std::vector<std::string>{"config"}) << "round " << round;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(readerSaw, "") << "after " << reads << " reads";
  EXPECT_GT(reads, kRounds);
}

TEST_P(StateFiles, AnOverlappedSaveThatIsKilledOrResumedLosesNothing) {
  if (!kSeams) GTEST_SKIP() << "needs a build with VORN_TEST_SEAMS (the pause before the rename)";
  struct Case {
    const char* name;
    bool otherPauses;  ///< the second save is held before its rename too
    bool killFirst;    ///< the first save is killed, else resumed
  };
  const Case cases[] = {
      {"killed while another saves", false, true},
      {"killed while another is held too", true, true},
      {"resumed after another saved", false, false},
  };
  ASSERT_EQ(runSet(changeNamed("start", 's')).Status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string firstMark = scratch.Path() + "/first-paused";
    const std::string otherMark = scratch.Path() + "/other-paused";
    const Change first = changeNamed("first", 'f'), other = changeNamed("other", 'o');

    Child held = startSet(first, {"VORN_TEST_PAUSE_BEFORE_RENAME=" + firstMark});
    ASSERT_TRUE(waitForFile(firstMark)) << "the first save never reached its pause";
    ASSERT_EQ(temporariesIn(dir()).size(), 1u);

    Ended otherEnded;
    if (c.otherPauses) {
      Child second = startSet(other, {"VORN_TEST_PAUSE_BEFORE_RENAME=" + otherMark});
      ASSERT_TRUE(waitForFile(otherMark));
      EXPECT_EQ(temporariesIn(dir()).size(), 2u);
      held.process->Kill();
      EXPECT_EQ(finish(held).status, 128 + SIGKILL);
      EXPECT_EQ(wholeness(config()), "");
      fs::remove(otherMark);
      otherEnded = finish(second);
    } else {
      Child second = startSet(other);
      otherEnded = finish(second);
    }
    EXPECT_EQ(otherEnded.status, 0) << otherEnded.err;
    EXPECT_EQ(otherEnded.err, "");

    if (c.killFirst) {
      if (!c.otherPauses) {
        EXPECT_TRUE(holds(config(), other));
        // The held save's temporary survived the other save: it was still in use.
        EXPECT_EQ(temporariesIn(dir()).size(), 1u);
        held.process->Kill();
        EXPECT_EQ(finish(held).status, 128 + SIGKILL);
        // Its leftover breaks nothing, and the next save removes it.
        EXPECT_TRUE(holds(config(), other));
        const Change next = changeNamed("next", 'n');
        auto r = runSet(next);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        EXPECT_TRUE(holds(config(), next));
      } else {
        EXPECT_TRUE(holds(config(), other));
      }
    } else {
      fs::remove(firstMark);
      Ended firstEnded = finish(held);
      EXPECT_EQ(firstEnded.status, 0) << firstEnded.err;
      EXPECT_EQ(firstEnded.err, "");
      EXPECT_TRUE(holds(config(), first)) << "the later rename wins";
    }
    EXPECT_EQ(namesIn(dir()), std::vector<std::string>{"config"});
    fs::remove(firstMark);
  }
}

/// The number a traced call returned ("... = 3"), -1 when it failed or shows none.
int returned(const std::string& line) {
  size_t at = line.rfind(") = ");
  if (at == std::string::npos) return -1;
  try {
    return std::stoi(line.substr(at + 4));
  } catch (const std::exception&) {
    return -1;
  }
}

bool isCall(const std::string& line, const std::string& name) {
  size_t at = line.find(name + "(");
  return at != std::string::npos && (at == 0 || line[at - 1] == ' ');
}

// A crash must leave the old or the new file whole: the new content reaches the disk before
// the rename makes it the file, and the rename itself is made durable by syncing the folder.
TEST_P(StateFiles, DataIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the leak checker starts its own tracer process and fails under ptrace";
#endif
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(runSet(changeNamed("start", 's')).Status, 0);
  const std::string trace = scratch.Path() + "/trace";
  ProcessOptions options;
  options.Home = home.Path();
  options.ExtraEnv = GetParam().env;
  options.Program = "/usr/bin/strace";
  std::vector<std::string> args = {"-f", "-qq", "-o", trace, "-e",
                                   "trace=open,openat,linkat,rename,renameat,renameat2,fsync,fdatasync,close",
                                   VORN_BINARY};
  for (const auto& a : changeNamed("next", 'n').args()) args.push_back(a);
  auto r = RunProcess(args, options);
  ASSERT_EQ(r.Status, 0) << r.Err;

  const std::string temporaryPrefix = "\"" + dir() + "/config.tmp-";
  int temporary = -1, folder = -1;
  bool dataSynced = false, renamed = false, folderSynced = false;
  std::string seen;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const bool syncCall = isCall(line, "fsync") || isCall(line, "fdatasync");
    auto syncs = [&](int fd) { return fd >= 0 && syncCall && line.find("(" + std::to_string(fd) + ")") != std::string::npos; };
    if (isCall(line, "openat") || isCall(line, "open")) {
      bool unnamed = line.find("\"" + dir() + "\"") != std::string::npos && line.find("O_TMPFILE") != std::string::npos;
      bool named = line.find(temporaryPrefix) != std::string::npos && line.find("O_CREAT") != std::string::npos;
      if ((unnamed || named) && !renamed) {
        temporary = returned(line);
        dataSynced = false;
      }
      if (renamed && folder < 0 && line.find("\"" + dir() + "\"") != std::string::npos &&
          line.find("O_DIRECTORY") != std::string::npos) {
        folder = returned(line);
      }
    } else if (syncs(temporary) && !renamed) {
      dataSynced = true;
    } else if (isCall(line, "close") && line.find("(" + std::to_string(temporary) + ")") != std::string::npos &&
               !renamed) {
      temporary = -1;
    } else if (line.find("rename") != std::string::npos && line.find(temporaryPrefix) != std::string::npos &&
               line.find("\"" + dir() + "/config\"") != std::string::npos && returned(line) == 0) {
      EXPECT_TRUE(dataSynced) << "renamed before its data was synced:\n" << seen << line;
      renamed = true;
    } else if (renamed && syncs(folder)) {
      folderSynced = true;
    }
    seen += line + "\n";
  }
  EXPECT_TRUE(renamed) << seen;
  EXPECT_TRUE(folderSynced) << "the folder was not synced after the rename:\n" << seen;
  EXPECT_TRUE(holds(config(), changeNamed("next", 'n')));
}

TEST_P(StateFiles, LeftoversOfKilledSavesAreRemovedAndOthersLeftAlone) {
  if (!kSeams) GTEST_SKIP() << "needs a build with VORN_TEST_SEAMS (the pause before the rename)";
  ASSERT_EQ(runSet(changeNamed("start", 's')).Status, 0);
  const std::string mark = scratch.Path() + "/paused";
  for (int i = 0; i < 3; ++i) {
    Child held = startSet(changeNamed("killed" + std::to_string(i), 'k'), {"VORN_TEST_PAUSE_BEFORE_RENAME=" + mark});
    ASSERT_TRUE(waitForFile(mark));
    held.process->Kill();
    finish(held);
    fs::remove(mark);
  }
  ASSERT_EQ(temporariesIn(dir()).size(), 3u);
  // Files that are not this program's temporaries of this file, and a link that must never be
  // followed: all stay as they are.
  const std::string victim = home.Path() + "/victim";
  WriteFile(victim, "precious");
  WriteFile(dir() + "/config.tmp", "an older version's");
  WriteFile(dir() + "/config.tmp-ABC", "not ours");
  WriteFile(dir() + "/history.tmp-ABCDEF", "another file's");
  // The user's own copy, by its name one of ours.
  WriteFile(dir() + "/config.tmp-backup", "the user's");
  chmod((dir() + "/config.tmp-backup").c_str(), 0644);
  fs::create_symlink(victim, dir() + "/config.tmp-LINKED");
  fs::create_directory(dir() + "/config.tmp-DIRECT");

  const Change next = changeNamed("next", 'n');
  auto r = runSet(next);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(holds(config(), next));
  EXPECT_EQ(namesIn(dir()), (std::vector<std::string>{"config", "config.tmp", "config.tmp-ABC", "config.tmp-DIRECT",
                                                      "config.tmp-LINKED", "config.tmp-backup", "history.tmp-ABCDEF"}));
  EXPECT_EQ(ReadFileOrEmpty(victim), "precious");
  EXPECT_EQ(ReadFileOrEmpty(dir() + "/config.tmp-backup"), "the user's");
}

/// Runs vorn once with a limit set in the child; returns what it printed and its status.
Ended runLimited(const std::vector<std::string>& args, const std::string& home, const std::string& scratch,
                 std::function<void()> beforeExec, const std::string& program = VORN_BINARY) {
  Child child = start(args, {home, {}, false, false, std::move(beforeExec), program}, scratch);
  return finish(child);
}

TEST(StateFileErrors, FullDiskOrReadOnlyDirectoryOrFileKeepsTheOldFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool readOnly;  ///< else the disk is full
    std::string errPrefix;
    mode_t fileMode = 0600;  ///< of the configuration; 0400 is a file closed to writing on purpose
    bool asRoot = false;     ///< run by root itself, whom the system lets write any file
  };
  const Case cases[] = {
      {"full disk, set", {"set", "output=json"}, false, "\u2717 write config: write "},
      {"full disk, logout", {"logout"}, false, "\u2717 save config: write config: write "},
      {"read-only directory, set", {"set", "output=json"}, true, "\u2717 write config: create temporary file beside "},
      {"read-only file, set", {"set", "output=json"}, true, "\u2717 write config: write ", 0400},
      {"read-only file, logout", {"logout"}, true, "\u2717 save config: write config: write ", 0400},
      {"read-only file, set by root", {"set", "output=json"}, true, "\u2717 write config: write ", 0400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asRoot && geteuid() != 0) continue;  // only root can show that root is refused
    TempDir home, scratch;
    const std::string dir = home.Path() + "/.vorn";
    // Larger than the file size limit below, which standard error (a file here) stays within.
    const std::string old = R"({"current_profile":"default","profiles":{"default":{"url":")" + std::string(3000, 'u') +
                            R"(","token":"t","output":"csv"}}})";
    WriteFile(dir + "/config", old);
    chmod((dir + "/config").c_str(), c.fileMode);
    std::function<void()> limit;
    std::string program = VORN_BINARY;
    if (c.readOnly) {
      // A read-only file in a directory open to writing: only the file says no.
      chmod(dir.c_str(), c.fileMode == 0600 ? 0500 : 0700);
      // Root writes anywhere; the run then goes as an ordinary user who owns the files.
      if (geteuid() == 0 && !c.asRoot) {
        // That user may not reach the build tree (a checkout in a private folder): it runs a
        // copy from a folder of its own.
        const std::string bin = home.Path() + "/bin";
        fs::create_directory(bin);
        fs::copy_file(VORN_BINARY, bin + "/vorn");
        chmod(bin.c_str(), 0755);
        chmod((bin + "/vorn").c_str(), 0755);
        program = bin + "/vorn";
        for (const auto& p : {home.Path(), dir, dir + "/config"}) ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
        limit = [] {
          if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        };
      }
    } else {
      // A file size limit fails the write part way, as a full disk does.
      limit = [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 1024;
        setrlimit(RLIMIT_FSIZE, &small);
      };
    }
    Ended ended = runLimited(c.args, home.Path(), scratch.Path(), limit, program);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err.rfind(c.errPrefix, 0), 0u) << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_EQ(ReadFileOrEmpty(dir + "/config"), old);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"config"});
    struct stat st{};
    ASSERT_EQ(stat((dir + "/config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    chmod(dir.c_str(), 0700);
  }
}

/// A directory on another file system than the test's temporary ones (a tmpfs), removed with
/// its content at the end; empty when the machine has none.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir() {
    struct stat shm{}, tmp{};
    if (stat("/dev/shm", &shm) != 0 || stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
      return;
    }
    std::string name = "/dev/shm/vorn-test-XXXXXX";
    if (mkdtemp(name.data())) path_ = name;
  }
  ~OtherFileSystemDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(StateFileLinks, ALinkedConfigurationStaysALinkAndItsTargetChanges) {
  struct Link {
    std::string at;      ///< relative to HOME
    std::string target;  ///< as written in the link; "HOME" stands for the home directory, "OTHER" for
                         ///< a directory on another file system
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
    std::string file;  ///< the file the chain ends in, relative to HOME, or starting with "OTHER"
    bool exists;       ///< whether it exists before the save
  };
  const Case cases[] = {
      {"absolute", {{".vorn/config", "HOME/dotfiles/vorn.json"}}, "dotfiles/vorn.json", true},
      {"relative", {{".vorn/config", "../dotfiles/vorn.json"}}, "dotfiles/vorn.json", true},
      {"chain through other directories",
       {{".vorn/config", "../links/one"}, {"links/one", "HOME/links/deeper/two"}, {"links/deeper/two", "../../dotfiles/vorn.json"}},
       "dotfiles/vorn.json", true},
      {"dangling", {{".vorn/config", "../dotfiles/new.json"}}, "dotfiles/new.json", false},
      // A temporary beside the link instead of the file could not be renamed over it.
      {"to another file system", {{".vorn/config", "OTHER/vorn.json"}}, "OTHER/vorn.json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    OtherFileSystemDir other;
    auto expand = [&](std::string s) {
      if (s.starts_with("HOME")) s.replace(0, 4, home.Path());
      if (s.starts_with("OTHER")) s.replace(0, 5, other.path());
      return s;
    };
    if (c.file.starts_with("OTHER") && other.path().empty()) {
      std::cout << "[ skipped  ] " << c.name << ": no tmpfs at /dev/shm beside the temporary directory\n";
      continue;
    }
    fs::create_directories(home.Path() + "/.vorn");
    fs::create_directories(home.Path() + "/dotfiles");
    for (const auto& l : c.links) {
      fs::create_directories(fs::path(home.Path() + "/" + l.at).parent_path());
      fs::create_symlink(expand(l.target), home.Path() + "/" + l.at);
    }
    const std::string file = c.file.starts_with("OTHER") ? expand(c.file) : home.Path() + "/" + c.file;
    if (c.exists) {
      WriteFile(file, R"({"current_profile":"default","profiles":{"default":{"url":"u","token":"t","output":"csv"}}})");
      chmod(file.c_str(), 0640);
    }

    auto r = RunVorn({"set", "output=json", "url=http://127.0.0.1:9/new"}, home.Path());
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    for (const auto& l : c.links) {
      const std::string at = home.Path() + "/" + l.at;
      EXPECT_TRUE(fs::is_symlink(at)) << l.at;
      EXPECT_EQ(fs::read_symlink(at).string(), expand(l.target)) << l.at;
    }
    auto doc = nlohmann::json::parse(ReadFileOrEmpty(file), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << ReadFileOrEmpty(file);
    EXPECT_EQ(doc["profiles"]["default"]["output"], "json");
    EXPECT_EQ(doc["profiles"]["default"]["url"], "http://127.0.0.1:9/new");
    EXPECT_EQ(doc["profiles"]["default"]["token"], c.exists ? "t" : "");
    struct stat st{};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, c.exists ? 0640u : 0600u);
    EXPECT_EQ(temporariesIn(fs::path(file).parent_path()), std::vector<std::string>{});
    EXPECT_EQ(temporariesIn(home.Path() + "/.vorn"), std::vector<std::string>{});
  }
}

const std::string kSignedIn =
    R"({"current_profile":"default","profiles":{"default":{"url":"http://127.0.0.1:1","token":"tok","output":"table"}}})";

std::string numberedLines(const std::string& prefix, int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}

TEST(StateFileHistory, ALinkedHistoryIsCutInItsTargetAndStaysALink) {
  for (bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "on another file system" : "beside the home");
    TempDir home;
    OtherFileSystemDir other;
    if (elsewhere && other.path().empty()) {
      std::cout << "[ skipped  ] no tmpfs at /dev/shm beside the temporary directory\n";
      continue;
    }
    WriteFile(home.Path() + "/.vorn/config", kSignedIn);
    const std::string folder = elsewhere ? other.path() : home.Path() + "/dotfiles";
    const std::string target = folder + "/vorn-history";
    WriteFile(target, numberedLines("old ", 0, 600));
    chmod(target.c_str(), 0640);
    fs::create_symlink(elsewhere ? target : "../dotfiles/vorn-history", home.Path() + "/.vorn/history");

    auto r = RunVorn({}, home.Path(), "foo 1\n");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(fs::is_symlink(home.Path() + "/.vorn/history"));
    EXPECT_EQ(ReadFileOrEmpty(target), numberedLines("old ", 100, 600) + "foo 1\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
  }
}

TEST(StateFileHistory, AShellThatStartsAndCutsTheFileLosesNoLineOfOneAlreadyRunning) {
  TempDir home, scratch;
  const std::string history = home.Path() + "/.vorn/history";
  WriteFile(home.Path() + "/.vorn/config", kSignedIn);
  WriteFile(history, numberedLines("old ", 0, 600));

  Child first = start({}, {home.Path(), {}, true, false, {}}, scratch.Path());
  const int kBatches = 5, kPerBatch = 60;
  for (int b = 0; b < kBatches; ++b) {
    send(first, numberedLines("first ", b * kPerBatch, (b + 1) * kPerBatch));
    // One shell starts while the lines are still arriving, one after they are all in.
    ProcessResult racing = RunVorn({}, home.Path());
    EXPECT_EQ(racing.Status, 0) << racing.Err;
    const std::string last = "first " + std::to_string((b + 1) * kPerBatch - 1) + "\n";
    auto until = std::chrono::steady_clock::now() + 30s;
    while (ReadFileOrEmpty(history).find(last) == std::string::npos && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(ReadFileOrEmpty(history).find(last), std::string::npos) << "batch " << b << ": a line was lost";
    ProcessResult after = RunVorn({}, home.Path());
    EXPECT_EQ(after.Status, 0) << after.Err;
  }
  Ended ended = finish(first);
  EXPECT_EQ(ended.status, 0) << ended.err;
  // The last start cut the file to the newest 500 lines: every line of the first shell is there.
  EXPECT_EQ(ReadFileOrEmpty(history), numberedLines("old ", 400, 600) + numberedLines("first ", 0, kBatches * kPerBatch));
}

TEST(StateFileHistory, StartingWithAHugeHistoryNeedsMemoryForTheKeptEntriesOnly) {
  TempDir home, scratch;
  const std::string history = home.Path() + "/.vorn/history";
  WriteFile(home.Path() + "/.vorn/config", kSignedIn);

  // The shell prints its greeting once the history is read; it then waits for input, and its
  // peak so far is what start-up needed.
  auto peakAfterStart = [&] {
    Child shell = start({}, {home.Path(), {}, true, true, {}}, scratch.Path());
    EXPECT_TRUE(waitForOutput(shell, "Ctrl-D to exit\n")) << shell.out;
    long peak = peakMemoryKiB(shell.process->Pid());
    Ended ended = finish(shell);
    EXPECT_EQ(ended.status, 0) << ended.err;
    return peak;
  };
  auto line = [](int i) { return "vm get id=" + std::to_string(10'000'000 + i) + "\n"; };
  auto linesFrom = [&](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += line(i);
    return s;
  };
  WriteFile(history, linesFrom(0, 600));
  long small = peakAfterStart();

  // About 72 MiB: one piece of older lines over and over, then the newest 600.
  {
    const std::string older = linesFrom(1000, 56'000);
    std::ofstream out(history, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 72; ++i) out << older;
    out << linesFrom(0, 600);
  }
  const auto hugeSize = fs::file_size(history);
  long large = peakAfterStart();
  EXPECT_EQ(ReadFileOrEmpty(history), linesFrom(100, 600));
  // Reading the whole file would need more than 72 MiB on top.
  EXPECT_GT(small, 0);
  EXPECT_LT(large - small, 8 * 1024) << "peak " << large << " KiB against " << small
                                               << " KiB with a small history; file " << hugeSize / (1024 * 1024) << " MiB";
}

// A home others can reach (a shared sticky folder): the state folder, the configuration or the
// history that another user owns, or that group or others may change, is refused with one line
// that names it and the fix, and nothing is written.
TEST(StateFileTrust, StateOthersControlIsRefused) {
  struct Case {
    const char* name;
    std::string path;       ///< under the home
    mode_t mode;            ///< given to it
    uid_t owner;            ///< 0: the test's own user; else given to that user (root only)
    std::vector<std::string> args;
    std::string input;      ///< for the shell
  };
  const Case cases[] = {
      {"folder open to all", ".vorn", 0777, 0, {"set", "output=json"}, ""},
      {"folder the group may change", ".vorn", 0770, 0, {"vm", "list"}, ""},
      {"config open to all", ".vorn/config", 0666, 0, {"set", "output=json"}, ""},
      {"config the group may change", ".vorn/config", 0620, 0, {"logout"}, ""},
      {"config of another user", ".vorn/config", 0600, 65534, {"set", "output=json"}, ""},
      {"folder of another user", ".vorn", 0700, 65534, {"set", "output=json"}, ""},
      {"history open to all", ".vorn/history", 0666, 0, {}, "set\n"},
      {"history of another user", ".vorn/history", 0600, 65534, {}, "set\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != 0 && geteuid() != 0) continue;  // only root can give a file to another user
    TempDir home;
    const std::string config = home.Path() + "/.vorn/config";
    const std::string history = home.Path() + "/.vorn/history";
    WriteFile(config, kSignedIn);
    WriteFile(history, "old 1\n");
    const std::string path = home.Path() + "/" + c.path;
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    }
    const std::string fix = c.owner != 0 ? path + " belongs to another user (uid " + std::to_string(c.owner) +
                                               "), who could change it; move it away, or make it yours"
                                         : path + " may be changed by group or others; make it yours alone with: "
                                                  "chmod go-w " + path;

    auto r = RunVorn(c.args, home.Path(), c.input);
    if (c.args.empty()) {
      // The shell goes on without its history: nothing read from the file or added to it.
      EXPECT_EQ(r.Status, 0) << r.Err;
      EXPECT_EQ(r.Err, "\u2717 history not kept: " + fix + "\n");
      EXPECT_EQ(ReadFileOrEmpty(history), "old 1\n");
    } else {
      EXPECT_EQ(r.Status, 1);
      EXPECT_EQ(r.Err, "\u2717 Load config: " + fix + "\n");
    }
    EXPECT_EQ(ReadFileOrEmpty(config), kSignedIn);
    EXPECT_EQ(namesIn(home.Path() + "/.vorn"), (std::vector<std::string>{"config", "history"}));
  }
}

// A save of a configuration that holds a token takes away what lets others read it or anyone
// but its owner change it, and says so in one line; the owner's bits and a group's read stay,
// and a file without a token keeps its bits.
TEST(StateFileTrust, ASavedTokenIsNotLeftOpenToOthers) {
  struct Case {
    const char* name;
    mode_t before, after;
    bool token;
  };
  const Case cases[] = {
      {"readable by all", 0644, 0640, true},
      {"readable by others only", 0604, 0600, true},
      {"private to owner and group", 0640, 0640, true},
      {"owner may only read", 0400, 0400, true},
      {"readable by all, no token", 0644, 0644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string config = home.Path() + "/.vorn/config";
    std::string content = kSignedIn;
    if (!c.token) content.replace(content.find("\"tok\""), 5, "\"\"");
    WriteFile(config, content);
    ASSERT_EQ(chmod(config.c_str(), c.before), 0);
    auto r = RunVorn({"set", "output=json"}, home.Path());
    struct stat st{};
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    if (c.before == 0400) {
      EXPECT_EQ(r.Status, 1);  // closed to writing: not written at all
      continue;
    }
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(ReadFileOrEmpty(config).find("\"output\": \"json\""), std::string::npos);
    char modes[32];
    std::snprintf(modes, sizeof modes, "%04o (was %04o)", static_cast<unsigned>(c.after),
                  static_cast<unsigned>(c.before));
    const std::string notice = "! " + config +
                               " holds a token: others may no longer read it, nor anyone but you change it; its mode "
                               "is now " + modes + "\n";
    EXPECT_EQ(r.Out.find(notice) != std::string::npos, c.before != c.after) << r.Out;
  }
}

}  // namespace
}  // namespace vorn::test
