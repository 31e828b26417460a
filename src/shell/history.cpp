#include "shell/history.h"

#include <optional>
#include <utility>

#include "base/text.h"
#include "platform/append_file.h"
#include "platform/platform.h"

namespace vorn {

bool HoldsPassword(std::string_view line) {
  for (const auto& word : SplitFields(line)) {
    if (word.starts_with("password=")) return true;
  }
  return false;
}

HistoryText ParseHistory(std::string_view text) {
  HistoryText out;
  size_t pos = 0;
  for (size_t eol; (eol = text.find('\n', pos)) != std::string_view::npos; pos = eol + 1) {
    ++out.lines;
    std::string_view entry = TrimSpace(text.substr(pos, eol - pos));
    if (entry.empty()) continue;
    out.entries.emplace_back(entry);
    if (out.entries.size() > History::kLimit) out.entries.pop_front();
  }
  out.complete = pos;
  return out;
}

History::History() = default;
History::~History() = default;
History::History(History&&) noexcept = default;
History& History::operator=(History&&) noexcept = default;

History::History(const std::string& path) {
  auto content = platform::ReadFile(path);
  if (!content) return;
  std::string_view text = content->has_value() ? std::string_view(**content) : std::string_view();

  HistoryText parsed = ParseHistory(text);
  entries_ = std::move(parsed.entries);
  size_t pos = parsed.complete;
  bool tornTail = pos < text.size();

  if (parsed.lines > kLimit) {
    std::string kept;
    for (const auto& e : entries_) kept.append(e).push_back('\n');
    if (platform::WriteFileAtomic(path, kept)) tornTail = false;
  }
  file_ = platform::AppendFile::Open(path);
  // A piece without a line feed is what an interrupted write leaves; cut it off so the next
  // entry is not glued to it.
  if (file_ && tornTail) file_->Truncate(pos);
}

bool History::Add(std::string_view line) {
  if (line.empty() || HoldsPassword(line)) return false;
  if (!entries_.empty() && entries_.back() == line) return false;
  entries_.emplace_back(line);
  if (entries_.size() > kLimit) entries_.pop_front();
  if (file_) {
    std::string record(line);
    record.push_back('\n');
    file_->Append(record);
  }
  return true;
}

void History::Close() { file_.reset(); }

}  // namespace vorn
