#include "render/csv_writer.h"

#include "base/utf8.h"

namespace vorn {

bool CsvFieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  utf8::Rune first = utf8::Decode(field, 0);
  return !first.invalid && utf8::IsSpace(first.cp);
}

void CsvWriter::Write(const std::vector<std::string>& record) {
  for (size_t i = 0; i < record.size(); ++i) {
    if (i > 0) buf_ += ',';
    const std::string& field = record[i];
    if (!CsvFieldNeedsQuotes(field)) {
      buf_ += field;
      continue;
    }
    buf_ += '"';
    for (char c : field) {
      if (c == '"') buf_ += '"';
      buf_ += c;
    }
    buf_ += '"';
  }
  buf_ += '\n';
  // Whole blocks go out as the buffer fills; the rest waits for Flush.
  if (buf_.size() >= kBuffer) {
    size_t whole = buf_.size() / kBuffer * kBuffer;
    out_.write(buf_.data(), static_cast<std::streamsize>(whole));
    buf_.erase(0, whole);
  }
}

void CsvWriter::Flush() {
  if (buf_.empty()) return;
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  buf_.clear();
}

}  // namespace vorn
