// Runs programs for the tests, the built vorn binary above all, with their own HOME and a
// small environment. RunProcess feeds standard input and captures both output streams;
// ChildProcess starts a child whose streams go to files or descriptors, for a test that
// signals it, waits for it or measures it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process_result.h"
#include "temp_home.h"

namespace vorn::test {

/// The environment a child gets: PATH, LANG, HOME when `home` is not empty, this process's
/// sanitizer options (unless `extra` sets them), then `extra` ("NAME=value" entries).
std::vector<std::string> ChildEnvironment(const std::string& home, const std::vector<std::string>& extra = {});

/// Where one standard stream of a child goes.
struct ChildStream {
  int FD = -1;       ///< a descriptor of this process, when not -1
  std::string Path;  ///< else a file: opened for reading as standard input, else created or emptied
  bool Inherited = false;  ///< this process's own stream

  static ChildStream Null() { return File("/dev/null"); }
  static ChildStream File(std::string path) { return {-1, std::move(path), false}; }
  static ChildStream Descriptor(int fd) { return {fd, "", false}; }
  static ChildStream Inherit() { return {-1, "", true}; }
};

struct ChildOptions {
  std::string Program = VORN_BINARY;
  std::vector<std::string> Args;  ///< the words after the program's name
  /// The whole environment, usually ChildEnvironment(...); none given: this process's own.
  std::optional<std::vector<std::string>> Env;
  ChildStream In = ChildStream::Null();
  ChildStream Out = ChildStream::Null();
  ChildStream Err = ChildStream::Null();
  /// Runs in the child once its streams are in place and before its program starts, for limits
  /// and identities (only async-signal-safe calls); the child is then forked, not spawned.
  std::function<void()> BeforeExec;
};

/// A started child process. The destructor kills and reaps one that still runs.
class ChildProcess {
 public:
  /// Starts it; throws std::runtime_error when it cannot.
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Kill();       ///< SIGKILL
  void Terminate();  ///< SIGTERM
  /// Waits for the end: the exit status, or 128 + the signal that ended it.
  int Wait();
  /// After Wait: whether a signal ended it.
  bool Signalled() const { return signalled_; }
  int Pid() const { return pid_; }
  /// After Wait: its peak resident memory in KiB.
  long PeakMemoryKiB() const { return peakKiB_; }

 private:
  int pid_ = -1;
  int status_ = -1;
  bool signalled_ = false;
  long peakKiB_ = 0;
};


struct ProcessOptions {
  std::string Home;                 ///< HOME of the child; empty: unset
  std::string Input;                ///< bytes written to its standard input, then closed
  std::vector<std::string> ExtraEnv;  ///< more "NAME=value" entries
  std::string Program = VORN_BINARY;
};

/// Runs a program to its end with ChildEnvironment(Home, ExtraEnv), the input on standard
/// input and both output streams captured.
ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options);

/// Runs vorn with the given words and HOME.
ProcessResult RunVorn(const std::vector<std::string>& args, const std::string& home,
                      const std::string& input = "");

}  // namespace vorn::test
