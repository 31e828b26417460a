// CSV records: comma-separated, "\n" line ends, fields quoted only when they must be.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// A field is quoted when it holds a comma, a double quote, CR or LF, starts with a white-space
/// character, or is exactly `\.`; inside quotes a double quote is doubled and line breaks stay
/// as they are. An empty field is written as nothing.
bool CSVFieldNeedsQuotes(std::string_view field);

/// Writes records through a buffer handed to the stream in whole blocks; Flush (or destruction)
/// writes what is left.
class CSVWriter {
 public:
  explicit CSVWriter(std::ostream& out) : out_(out) { buf_.reserve(kBuffer + 4096); }
  ~CSVWriter() { Flush(); }
  CSVWriter(const CSVWriter&) = delete;
  CSVWriter& operator=(const CSVWriter&) = delete;

  void Write(const std::vector<std::string>& record);
  /// A record field by field: each Field, then EndRecord.
  void Field(std::string_view field);
  void EndRecord();
  void Flush();

 private:
  static constexpr size_t kBuffer = 1 << 20;
  std::ostream& out_;
  std::string buf_;
  bool first_ = true;  ///< no field of the current record written yet
};

}  // namespace vorn
