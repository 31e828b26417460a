// What the user sees while a request waits for the server, and how a Ctrl-C in the shell
// reaches the request.
#pragma once

#include <chrono>
#include <string>

#include "api/transport.h"
#include "render/console.h"

namespace vorn {

/// After half a second, when standard error is a terminal, a turning mark and the seconds so
/// far, drawn after whatever the line already holds and erased the moment the request ends, so
/// the screen ends up exactly as it would have been without it. Never in a pipe or a file. Ends
/// the request once Ctrl-C was pressed in the shell (platform::Interrupted).
class WaitingLine : public RequestMonitor {
 public:
  explicit WaitingLine(const Streams& io) : io_(io) {}
  ~WaitingLine() override { Done(); }

  bool Waiting(std::chrono::milliseconds elapsed) override;
  void Done() override;

  /// How long a request runs before the line appears.
  static constexpr std::chrono::milliseconds kDelay{500};

 private:
  void replace(const std::string& text);

  const Streams& io_;
  size_t shown_ = 0;  ///< characters of the line now on screen
  std::chrono::milliseconds drawnAt_{0};
  unsigned frame_ = 0;
};

}  // namespace vorn
