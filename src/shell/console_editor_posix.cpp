// The console line editor on a POSIX terminal. Bytes from the terminal go through the key
// decoder to the editing core (EditCore), which does all the editing and drawing; this file
// puts the terminal in raw mode for the time of a read and without echo while the line runs
// (and back as it was on every way out), watches the signals that concern a read, and puts on
// screen what the core draws.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "shell/console_editor.h"
#include "shell/history.h"
#include "shell/line_editor.h"
#include "shell/terminal_keys.h"
#include "shell/terminal_width.h"

namespace vorn {

namespace {

constexpr std::string_view kPasteOn = "\033[?2004h";
constexpr std::string_view kPasteOff = "\033[?2004l";
/// How long the rest of a key's sequence may take after its escape before the escape counts
/// as the Escape key.
constexpr int kSequenceWaitMs = 100;
/// How long a paste may pause before it counts as ended though its end marker never came.
constexpr int kPasteQuietMs = 500;
constexpr char32_t kCtrlZ = 0x1a;

// What the signal handlers need to put the terminal back: set before they are installed and
// read only by them and by restoreTerminal.
struct TerminalState {
  int In = -1;
  int Out = -1;
  termios Saved{};
  /// Saved without echo: the modes while a command runs, so that keys typed ahead stay out
  /// of its output (they still wait for the next read).
  termios Quiet{};
  volatile sig_atomic_t Raw = 0;
  volatile sig_atomic_t Quieted = 0;  ///< the terminal is in the Quiet modes
  volatile sig_atomic_t Pasting = 0;  ///< the terminal marks pasted text
};
TerminalState gTerminal;
/// Signals noted during a read are written here as one byte each and read by the read loop.
int gWake[2] = {-1, -1};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

/// Async-signal-safe: only write and tcsetattr.
void restoreTerminal() {
  if (gTerminal.Pasting) {
    gTerminal.Pasting = 0;
    writeAll(gTerminal.Out, kPasteOff);
  }
  if (!gTerminal.Raw && !gTerminal.Quieted) return;
  gTerminal.Raw = 0;
  gTerminal.Quieted = 0;
  tcsetattr(gTerminal.In, TCSADRAIN, &gTerminal.Saved);
}

/// Between lines: the modes the terminal had, but no echo. Set before the flags change, so
/// that a signal in between puts the terminal back all the same.
void quietTerminal() {
  gTerminal.Quieted = 1;
  tcsetattr(gTerminal.In, TCSADRAIN, &gTerminal.Quiet);
  gTerminal.Raw = 0;
}

// Ctrl-Z while a command runs (the terminal sends SIGTSTP, ISIG being on): the terminal goes
// back to its own modes before the process stops, and the modes of the moment (no echo, or a
// prompt's) come back once it is continued in the foreground. Async-signal-safe: tcgetattr,
// tcsetattr, tcgetpgrp, sigaction, raise.
struct sigaction gBeforeQuietStop {};
volatile sig_atomic_t gQuietStopInstalled = 0;

void onStopWhileQuiet(int) {
  const int saved = errno;
  termios now {};
  const bool quiet = gTerminal.Quieted != 0 && tcgetattr(gTerminal.In, &now) == 0;
  restoreTerminal();
  struct sigaction plain {}, ours {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGTSTP, &plain, &ours);
  sigset_t tstp, before;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &before);
  ::raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  // Continued in the background, changing the modes would stop the process again.
  if (quiet && tcgetpgrp(gTerminal.In) == getpgrp()) {
    gTerminal.Quieted = 1;
    tcsetattr(gTerminal.In, TCSADRAIN, &now);
  }
  errno = saved;
}

void watchStopWhileQuiet() {
  if (gQuietStopInstalled) return;
  struct sigaction current {};
  // A program started with Ctrl-Z ignored (no job control) is not suspended by it either.
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = onStopWhileQuiet;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGTSTP, &action, &gBeforeQuietStop) == 0) gQuietStopInstalled = 1;
}

void unwatchStopWhileQuiet() {
  if (!gQuietStopInstalled) return;
  sigaction(SIGTSTP, &gBeforeQuietStop, nullptr);
  gQuietStopInstalled = 0;
}

void restoreAtExit() { restoreTerminal(); }

void onNoted(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  writeAll(gWake[1], std::string_view(&byte, 1));
  errno = saved;
}

// The signals that end the process put the terminal back through the platform's handlers
// (restoreTerminal is registered with them).
constexpr int kNotedSignals[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGINT};
constexpr size_t kHandled = std::size(kNotedSignals);

bool makeWakePipe() {
  if (gWake[0] >= 0) return true;
  if (::pipe(gWake) != 0) return false;
  for (int fd : gWake) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

/// The signals a read watches, for its duration; what was installed before comes back after.
class ReadSignals {
 public:
  ReadSignals() {
    size_t i = 0;
    for (int sig : kNotedSignals) {
      // A program started with Ctrl-Z ignored (no job control) is not suspended by it either.
      if (sig == SIGTSTP) {
        struct sigaction current {};
        sigaction(SIGTSTP, nullptr, &current);
        canSuspend_ = current.sa_handler != SIG_IGN;
        if (!canSuspend_) {
          sigs_[i++] = 0;
          continue;
        }
      }
      install(i++, sig, onNoted);
    }
  }
  ~ReadSignals() {
    for (size_t i = 0; i < kHandled; ++i) {
      if (sigs_[i] != 0) sigaction(sigs_[i], &old_[i], nullptr);
    }
  }
  ReadSignals(const ReadSignals&) = delete;
  ReadSignals& operator=(const ReadSignals&) = delete;

  bool CanSuspend() const { return canSuspend_; }

  /// Stops the process as Ctrl-Z would (`group`: the whole foreground job, as the terminal
  /// does) and returns once it is continued.
  void Suspend(bool group) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &plain, &ours);
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &before);
    if (group) {
      ::kill(0, SIGTSTP);
    } else {
      ::raise(SIGTSTP);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
  }

 private:
  void install(size_t i, int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: poll wakes with EINTR, and the byte in the pipe says why.
    action.sa_flags = 0;
    sigs_[i] = sigaction(sig, &action, &old_[i]) == 0 ? sig : 0;
  }

  int sigs_[kHandled] = {};
  struct sigaction old_[kHandled] = {};
  bool canSuspend_ = false;
};

/// Lines edited on the terminal by the core.
class TerminalLineEditor : public ConsoleEditor, private LookupReader {
 public:
  TerminalLineEditor(const EditorSettings& settings, int in, int out, bool ownsOut)
      : ConsoleEditor(settings),
        in_(in),
        out_(out),
        ownsOut_(ownsOut) {
    core_.WatchLookups(this);
  }

  ~TerminalLineEditor() override { Close(); }

  ReadResult ReadLine() override {
    if (closed_) return {ReadResult::EndOfInput, {}};
    unwatchStopWhileQuiet();
    ReadResult read = readLine();
    // Once the read's own signal handlers are gone.
    if (read.What == ReadResult::Line) watchStopWhileQuiet();
    return read;
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    unwatchStopWhileQuiet();
    restoreTerminal();
    if (ownsOut_) ::close(out_);
    history_.Close();
  }

 private:
  /// One line read with the terminal in raw mode. A line that the program is to run leaves the
  /// terminal in the quiet modes; an interrupt or the end of input leaves it as it was.
  ReadResult readLine() {
    // What the program printed through the C library must be on the screen before the prompt.
    std::fflush(stdout);
    ReadSignals signals;
    drainWake();
    if (!enterRaw()) return {ReadResult::EndOfInput, {}};
    struct Leave {
      TerminalKeyDecoder& Keys;
      bool Quiet = false;
      ~Leave() {
        if (Quiet) {
          quietTerminal();
        } else {
          restoreTerminal();
        }
        // A paste or sequence cut off by the end of the line is not carried into the next.
        Keys.Reset();
      }
    } leave{keys_};

    core_.Begin(prompt_, size());
    show(core_.TakeOutput(), true);
    for (;;) {
      if (queued_.empty()) {
        pollfd fds[2] = {{in_, POLLIN, 0}, {gWake[0], POLLIN, 0}};
        const int wait = keys_.Pending() ? kSequenceWaitMs : keys_.Pasting() ? kPasteQuietMs : -1;
        int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) return {ReadResult::EndOfInput, {}};
        if (ready == 0) append(keys_.Flush());
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
          for (int sig : takeWake()) {
            if (sig == SIGWINCH) {
              core_.Resize(size());
            } else if (sig == SIGINT) {
              queued_.push_back(KeyEvent::CtrlKey('c'));  // a SIGINT sent by another program
            } else if (sig == SIGTSTP) {
              suspend(signals, false);
            } else if (sig == SIGCONT) {
              resumed();  // stopped by another program (SIGSTOP) and continued
            }
          }
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readKeys()) {
          return {ReadResult::EndOfInput, {}};
        }
      }
      while (!queued_.empty()) {
        const KeyEvent key = queued_.front();
        queued_.pop_front();
        if (key.Key == KeyEvent::Char && key.Ch == kCtrlZ && !key.Alt) {
          if (signals.CanSuspend()) suspend(signals, true);
          continue;
        }
        // Typed and pasted text is drawn once it is all in; what other keys did is shown
        // before the next one acts, so that each step of a quick sequence reaches the screen.
        if (key.Key != KeyEvent::Char || key.Ch < 0x20 || key.Ch == 0x7f || key.Alt) {
          write(core_.TakeOutput());
        }
        EditCore::Outcome outcome = core_.Feed(key);
        // Keys that ended a lookup of Tab's act next.
        append(core_.TakeTypedAhead());
        if (outcome == EditCore::Outcome::Editing) continue;
        show(core_.TakeOutput(), false);
        if (outcome == EditCore::Outcome::Line) {
          leave.Quiet = true;
          return {ReadResult::Line, core_.Line()};
        }
        if (outcome == EditCore::Outcome::Interrupt) return {ReadResult::Interrupt, {}};
        return {ReadResult::EndOfInput, {}};
      }
      // A paste arrives as many bytes: draw once they are all in.
      if (!inputWaiting()) write(core_.TakeOutput());
    }
  }

  /// Raw mode, after noting the terminal's modes to put back. Between lines the terminal is in
  /// the quiet modes this editor set: the modes noted before still hold.
  bool enterRaw() {
    if (!gTerminal.Quieted) {
      termios saved{};
      if (tcgetattr(in_, &saved) != 0) return false;
      gTerminal.Saved = saved;
      gTerminal.Quiet = saved;
      gTerminal.Quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    }
    return applyRaw();
  }

  /// Reads one byte and queues the keys it completes. One at a time: what was typed after
  /// Enter stays for whoever reads next. False at the end of input or on a read error.
  bool readKeys() {
    char byte = 0;
    ssize_t n = ::read(in_, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    if (n == 1) append(keys_.Decode(std::string_view(&byte, 1)));
    return true;
  }

  void append(const std::vector<KeyEvent>& keys) { queued_.insert(queued_.end(), keys.begin(), keys.end()); }

  // While Tab waits for a lookup: the keys typed so far, up to the first one whole. What was
  // typed after it stays in the terminal for the read loop.
  std::vector<KeyEvent> KeysTyped() override {
    std::vector<KeyEvent> keys;
    while (keys.empty() && inputWaiting()) {
      char byte = 0;
      if (::read(in_, &byte, 1) != 1) break;
      keys = keys_.Decode(std::string_view(&byte, 1));
    }
    return keys;
  }

  void Show(std::string_view bytes) override { write(bytes); }

  /// Raw mode from the modes noted when the read began: after a stop, the terminal may be in
  /// any mode (bash gives a job that was stopped in raw mode its raw mode back).
  bool applyRaw() {
    termios raw = gTerminal.Saved;
    // Keys one by one, unechoed; Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-V reach the editor as keys.
    // The core writes its own carriage returns, so output goes out as it is.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gTerminal.In = in_;
    gTerminal.Out = out_;
    gTerminal.Raw = 1;
    static const bool registered = std::atexit(restoreAtExit) == 0;
    (void)registered;
    platform::PutBackBeforeEnding(restoreTerminal);
    if (tcsetattr(in_, TCSADRAIN, &raw) != 0) {
      gTerminal.Raw = 0;
      return false;
    }
    return true;
  }

  /// Ctrl-Z, or a SIGTSTP from another program: the terminal as it was, the process stopped;
  /// once continued, raw mode again and the line drawn anew.
  void suspend(ReadSignals& signals, bool group) {
    core_.MoveBelow();
    show(core_.TakeOutput(), false);
    restoreTerminal();
    signals.Suspend(group);
    drainWake();
    resumed();
  }

  void resumed() {
    applyRaw();
    core_.Resize(size());
    core_.Redraw();
    show(core_.TakeOutput(), true);
  }

  /// Writes what the core drew, then turns the marking of pasted text on (a read goes on) or
  /// off (the read ends or pauses).
  void show(std::string drawn, bool pasting) {
    // The flag is set before turning on and cleared after turning off, so that a signal
    // handler in between turns it off once too often rather than never.
    if (pasting && !gTerminal.Pasting) {
      gTerminal.Pasting = 1;
      drawn += kPasteOn;
    } else if (!pasting && gTerminal.Pasting) {
      drawn += kPasteOff;
      write(drawn);
      gTerminal.Pasting = 0;
      return;
    }
    write(drawn);
  }

  /// The terminal's size; 80 columns and 24 rows where it does not say.
  ScreenSize size() const {
    ScreenSize size;
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) == 0) {
      if (ws.ws_col > 0) size.Columns = ws.ws_col;
      if (ws.ws_row > 0) size.Rows = ws.ws_row;
    }
    return size;
  }

  bool inputWaiting() const {
    pollfd fd{in_, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }

  std::vector<int> takeWake() {
    std::vector<int> sigs;
    char buf[64];
    for (ssize_t n; (n = ::read(gWake[0], buf, sizeof buf)) > 0;) {
      for (ssize_t i = 0; i < n; ++i) sigs.push_back(static_cast<unsigned char>(buf[i]));
    }
    return sigs;
  }

  void drainWake() { (void)takeWake(); }

  void write(std::string_view bytes) { writeAll(out_, bytes); }

  int in_;
  int out_;
  bool ownsOut_;
  bool closed_ = false;
  TerminalKeyDecoder keys_;
  std::deque<KeyEvent> queued_;  ///< keys read and not yet fed to the core
};

/// Lines read by the terminal itself (canonical mode), for a terminal the editor cannot
/// drive: the prompt without colour, the terminal's own erase keys, no history keys. Ctrl-C
/// drops the line as it does in the editor.
class PlainTerminalEditor : public LineEditor {
 public:
  PlainTerminalEditor(const EditorSettings& settings, bool showPrompt)
      : history_(OpenHistory(settings)),
        prompt_(settings.Prompt),
        eofText_(settings.EOFText),
        showPrompt_(showPrompt) {}

  ReadResult ReadLine() override {
    struct sigaction action {}, old {};
    action.sa_handler = onNoted;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old);
    struct Restore {
      struct sigaction& Old;
      ~Restore() { sigaction(SIGINT, &Old, nullptr); }
    } restore{old};
    char drained[64];
    while (::read(gWake[0], drained, sizeof drained) > 0) {
    }
    // Ctrl-C is watched for before the prompt invites any key.
    std::fflush(stdout);
    if (showPrompt_) writeAll(STDOUT_FILENO, WithoutColour(prompt_));

    std::string line;
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return {ReadResult::EndOfInput, {}};
      }
      char sig = 0;
      if ((fds[1].revents & POLLIN) != 0 && ::read(gWake[0], &sig, 1) == 1 && sig == SIGINT) {
        // The terminal has shown "^C" and dropped what was typed.
        if (showPrompt_) writeAll(STDOUT_FILENO, "\n");
        return {ReadResult::Interrupt, {}};
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char byte = 0;
      ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n == 1 && byte != '\n') {
        line += byte;
        continue;
      }
      if (n == 1 || !line.empty()) return {ReadResult::Line, std::move(line)};
      if (n == 0 && showPrompt_) writeAll(STDOUT_FILENO, eofText_ + "\n");
      return {ReadResult::EndOfInput, {}};
    }
  }

  void SetPrompt(const std::string& prompt) override { prompt_ = prompt; }
  void AddHistory(const std::string& line) override { history_.Add(line); }
  void Close() override { history_.Close(); }

 private:
  vorn::History history_;
  std::string prompt_;
  std::string eofText_;
  bool showPrompt_;
};

}  // namespace

Result<std::unique_ptr<LineEditor>> NewLineEditor(const EditorSettings& settings, const Streams& io) {
  if (!io.Term.StdinConsole()) return NewStreamLineEditor(settings, io.In);
  if (!makeWakePipe()) return Fail(std::string("cannot watch for signals: ") + std::strerror(errno));
  const bool stdoutIsTerminal = io.Term.Console();
  if (!io.Term.Drivable()) {
    return std::unique_ptr<LineEditor>(std::make_unique<PlainTerminalEditor>(settings, stdoutIsTerminal));
  }
  int out = STDOUT_FILENO;
  bool ownsOut = false;
  if (!stdoutIsTerminal) {
    // Output goes to a file or pipe: the line is still edited on the terminal.
    out = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out < 0) return std::unique_ptr<LineEditor>(std::make_unique<PlainTerminalEditor>(settings, false));
    ownsOut = true;
  }
  return std::unique_ptr<LineEditor>(std::make_unique<TerminalLineEditor>(settings, STDIN_FILENO, out, ownsOut));
}

}  // namespace vorn
