// Runs the built vorn binary as a child process with its own HOME, feeding standard input
// and capturing standard output and standard error separately.
#pragma once

#include <string>
#include <vector>

namespace vorn::test {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  ///< exit status, or 128 + signal number
};

struct ProcessOptions {
  std::string home;                 ///< HOME of the child; empty: unset
  std::string input;                ///< bytes written to its standard input, then closed
  std::vector<std::string> extraEnv;  ///< more "NAME=value" entries
  std::string program = VORN_BINARY;
};

ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options);

/// Runs vorn with the given words and HOME, no input.
ProcessResult RunVorn(const std::vector<std::string>& args, const std::string& home,
                      const std::string& input = "");

/// A temporary directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFileOrEmpty(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace vorn::test
