#include "render/waiting.h"

#include <cstdio>
#include <ostream>

#include "platform/process.h"

namespace vorn {

bool WaitingLine::Waiting(std::chrono::milliseconds elapsed) {
  if (platform::Interrupted()) return false;
  if (!io_.Term.StderrConsole() || elapsed < kDelay) return true;
  // libcurl may call many times a second while data flows: a tenth of a second is enough.
  if (shown_ > 0 && elapsed - drawnAt_ < std::chrono::milliseconds(100)) return true;
  if (shown_ == 0) io_.Out.flush();  // what was printed before the request stays before the line
  drawnAt_ = elapsed;
  static constexpr char kFrames[] = {'|', '/', '-', '\\'};
  char text[32];
  std::snprintf(text, sizeof text, "%c %.1fs", kFrames[frame_++ % 4], static_cast<double>(elapsed.count()) / 1000);
  replace(text);
  return true;
}

void WaitingLine::Done() {
  if (shown_ == 0) return;
  replace("");
}

// Backspaces, not a carriage return or escape sequences: whatever stood before the line on
// screen stays, on any console.
void WaitingLine::replace(const std::string& text) {
  std::string bytes(shown_, '\b');
  bytes += text;
  if (text.size() < shown_) {
    size_t rest = shown_ - text.size();
    bytes.append(rest, ' ');
    bytes.append(rest, '\b');
  }
  platform::StatusLineChange change(static_cast<int>(text.size()));
  io_.Err << bytes;
  io_.Err.flush();
  shown_ = text.size();
}

}  // namespace vorn
