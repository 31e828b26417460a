// The shell's history: the entries Up, Down and the history search step through, and the
// history file they are kept in between runs (one entry per line, oldest first).
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace vorn {

namespace platform {
class AppendFile;
}

/// Whether a line holds a word that begins with "password=" in any case of its ASCII letters.
/// Such a line is never recorded, so passwords given as parameters never reach the disk.
bool HoldsPassword(std::string_view line);

class History {
 public:
  static constexpr size_t kLimit = 500;

  /// Memory only: nothing is read or written.
  History();
  /// Reads the history file: lines trimmed, empty lines and an unterminated last piece skipped,
  /// the newest kLimit entries kept. The file is read backwards from its end and only as far
  /// as those entries reach. A file of more than kLimit lines is rewritten with the kept
  /// entries, under a lock that every shell's appends also take, so a shell already running
  /// loses none of its lines. The file is created with permission bits 0600 when missing.
  /// When it cannot be opened (its directory is missing on a first run), the first entry
  /// recorded makes the directory (0700, as the configuration's) and tries once more. When it
  /// cannot be read or opened the history lives in memory only, without a message.
  explicit History(const std::string& path);
  ~History();
  History(History&&) noexcept;
  History& operator=(History&&) noexcept;

  /// Records a line as typed, in memory and at the end of the file, unless it is empty, equal
  /// to the newest entry, or holds a password. Returns whether it was recorded.
  bool Add(std::string_view line);

  /// Oldest first.
  const std::deque<std::string>& Entries() const { return entries_; }

  /// Whether entries reach a file.
  bool Persistent() const { return file_ != nullptr; }

  /// Releases the file; later entries stay in memory.
  void Close();

 private:
  /// Opens the file that could not be opened at first, making its directory.
  void openLate();

  std::deque<std::string> entries_;
  std::unique_ptr<platform::AppendFile> file_;
  std::string late_;  ///< the file's path while it waits for the first entry to be opened
};

/// What a history file's text holds: the newest History::kLimit entries (lines trimmed, empty
/// lines skipped), how many complete lines there are, and where the last one ends; bytes after
/// that are a piece an interrupted write left. History reads its file the same way, block by
/// block from the end.
struct HistoryText {
  std::deque<std::string> Entries;
  size_t Lines = 0;
  size_t Complete = 0;
};
HistoryText ParseHistory(std::string_view text);

}  // namespace vorn
