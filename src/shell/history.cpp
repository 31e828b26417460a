#include "shell/history.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/append_file.h"
#include "platform/platform.h"

namespace vorn {

bool HoldsPassword(std::string_view line) {
  // As typed, and as the shell reads the words, so that "password=a b" and pass'word'=x are
  // kept out too; a line with an open quote is read with its quotes and backslashes dropped.
  std::vector<std::string> words = SplitFields(line);
  if (auto quoted = SplitLine(line)) {
    words.insert(words.end(), quoted->begin(), quoted->end());
  } else {
    for (std::string word : SplitFields(line)) {
      std::erase_if(word, [](char c) { return c == '"' || c == '\'' || c == '\\'; });
      words.push_back(std::move(word));
    }
  }
  // In any case: a key typed as PASSWORD= still puts the password on the line.
  constexpr std::string_view kKey = "password=";
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return w.size() >= kKey.size() && std::equal(kKey.begin(), kKey.end(), w.begin(), [](char k, char c) {
             return k == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
           });
  });
}

namespace {

/// Reads a history text backwards, one block after another from its end, and keeps only what
/// the newest History::kLimit entries need: a file of any size costs the memory of the entries
/// it keeps (and of the one line being read).
class BackwardScanner {
 public:
  /// The next block towards the start of the text.
  void Feed(std::string_view block) {
    size_t end = block.size();
    while (end > 0) {
      size_t eol = block.rfind('\n', end - 1);
      if (eol == std::string_view::npos) {
        take(block.substr(0, end));
        return;
      }
      take(block.substr(eol + 1, end - eol - 1));
      if (seenLineFeed_) {
        closeLine();
      } else {
        seenLineFeed_ = true;
      }
      ++out_.Lines;
      end = eol;
    }
  }

  /// The start of the text was reached: the first line is whole too.
  void ReachStart() {
    if (seenLineFeed_) closeLine();
  }

  /// Whether more text would change nothing that matters: the newest entries are all there
  /// and there are more lines than are kept.
  bool Enough() const { return out_.Entries.size() == History::kLimit && out_.Lines > History::kLimit; }

  /// `size` is the length of the whole text. When reading stopped early, `lines` counts only
  /// the lines read.
  HistoryText Take(size_t size) {
    out_.Complete = size - tail_;
    return std::move(out_);
  }

 private:
  void take(std::string_view piece) {
    if (!seenLineFeed_) {
      tail_ += piece.size();  // a piece an interrupted write left; never an entry
    } else if (out_.Entries.size() < History::kLimit && !piece.empty()) {
      pieces_.emplace_back(piece);
    }
  }

  void closeLine() {
    if (out_.Entries.size() < History::kLimit) {
      std::string line;
      for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) line += *it;
      std::string_view entry = TrimSpace(line);
      if (!entry.empty()) out_.Entries.emplace_front(entry);
    }
    pieces_.clear();
  }

  HistoryText out_;
  bool seenLineFeed_ = false;
  size_t tail_ = 0;
  std::vector<std::string> pieces_;  ///< the line being read, last piece first
};

}  // namespace

HistoryText ParseHistory(std::string_view text) {
  BackwardScanner scanner;
  scanner.Feed(text);
  scanner.ReachStart();
  return scanner.Take(text.size());
}

History::History() = default;
History::~History() = default;
History::History(History&&) noexcept = default;
History& History::operator=(History&&) noexcept = default;

History::History(const std::string& path) {
  auto file = platform::AppendFile::Open(path);
  if (!file) {
    late_ = path;
    return;
  }
  bool readable = false;
  // Under the file's lock: no other shell appends while this one reads and cuts it.
  bool locked = file->WithLock([&](platform::AppendFile::Locked& locked) {
    constexpr std::uint64_t kBlock = 64 * 1024;
    const std::uint64_t size = locked.Size();
    BackwardScanner scanner;
    std::uint64_t start = size;
    std::string block;
    while (start > 0 && !scanner.Enough()) {
      std::uint64_t n = std::min(kBlock, start);
      if (!locked.Read(start - n, static_cast<size_t>(n), block)) return;
      start -= n;
      scanner.Feed(block);
    }
    if (start == 0) scanner.ReachStart();
    HistoryText parsed = scanner.Take(static_cast<size_t>(size));
    entries_ = std::move(parsed.Entries);
    readable = true;

    if (parsed.Lines > kLimit) {
      std::string kept;
      for (const auto& e : entries_) kept.append(e).push_back('\n');
      if (locked.Replace(kept)) return;
    }
    // A piece without a line feed is what an interrupted write leaves; cut it off so the next
    // entry is not glued to it.
    if (parsed.Complete < size) locked.Truncate(parsed.Complete);
  });
  if (locked && readable) file_ = std::move(file);
}

bool History::Add(std::string_view line) {
  if (line.empty() || HoldsPassword(line)) return false;
  if (!entries_.empty() && entries_.back() == line) return false;
  entries_.emplace_back(line);
  if (entries_.size() > kLimit) entries_.pop_front();
  if (!late_.empty()) openLate();
  if (file_) {
    std::string record(line);
    record.push_back('\n');
    file_->Append(record);
  }
  return true;
}

void History::openLate() {
  const std::string path = std::exchange(late_, std::string());
  const std::string folder = platform::ParentPath(path);
  if (!platform::MakeDirs(folder)) return;
  // A folder someone else made meanwhile (a home shared with others) is not written into.
  if (!platform::CheckTrusted(folder) || !platform::CheckTrusted(path)) return;
  file_ = platform::AppendFile::Open(path);
}

void History::Close() {
  file_.reset();
  late_.clear();
}

}  // namespace vorn
