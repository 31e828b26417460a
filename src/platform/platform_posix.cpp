#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace vorn::platform {

namespace {

std::string sysError(int err) { return std::strerror(err); }

/// Cleans a path lexically: "a//b/./c/" becomes "a/b/c".
std::string cleanPath(const std::string& p) {
  auto s = std::filesystem::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

}  // namespace

bool StdinIsConsole() { return isatty(STDIN_FILENO) == 1; }
bool StdoutIsConsole() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsConsole() { return isatty(STDERR_FILENO) == 1; }

int ConsoleColumns() {
  winsize ws{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return cleanPath(std::string(b));
  std::string joined(a);
  joined += '/';
  joined += b;
  return cleanPath(joined);
}

Result<std::optional<std::string>> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Fail("open " + path + ": " + sysError(errno));
  }
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail("read " + path + ": " + sysError(err));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

Status MakeDirs(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    pos = slash + 1;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fail("mkdir " + partial + ": " + sysError(errno));
    }
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Fail("stat " + path + ": " + sysError(errno));
  if (!S_ISDIR(st.st_mode)) return Fail("mkdir " + path + ": " + sysError(ENOTDIR));
  return {};
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::string tmp = path + ".tmp";
  // O_EXCL after removing a stale temporary: never write through a link someone placed there.
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("open " + tmp + ": " + sysError(errno));
  auto fail = [&](std::string what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(what + " " + tmp + ": " + sysError(err));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail("close " + tmp + ": " + sysError(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail("rename " + tmp + " " + path + ": " + sysError(err));
  }
  // Make the rename itself durable.
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> ReadPassword(const std::function<void()>& showPrompt) {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    int err = errno;
    showPrompt();
    return Fail(sysError(err));
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSANOW: nothing typed ahead is thrown away.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) {
    int err = errno;
    showPrompt();
    return Fail(sysError(err));
  }
  showPrompt();
  std::string line;
  int err = 0;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0 || c == '\n') break;
    line += c;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (err != 0) return Fail(sysError(err));
  return line;
}

}  // namespace vorn::platform
