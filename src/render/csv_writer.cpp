/*
 * Builds comma-separated records in a memory buffer: Field adds separators and quotes, EndRecord
 * closes the line and hands full blocks to the stream, and Flush writes the remainder.
 */
#include "render/csv_writer.h"

#include "base/utf8.h"

namespace vorn {

bool CSVFieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  utf8::Rune first = utf8::Decode(field, 0);
  return !first.Invalid && utf8::IsSpace(first.CodePoint);
}

void CSVWriter::Field(std::string_view field) {
  // A flag is needed because the buffer may still hold earlier records.
  if (!first_) buf_ += ',';
  first_ = false;
  if (!CSVFieldNeedsQuotes(field)) {
    buf_ += field;
    return;
  }
  buf_ += '"';
  for (char c : field) {
    if (c == '"') buf_ += '"';
    buf_ += c;
  }
  buf_ += '"';
}

void CSVWriter::EndRecord() {
  buf_ += '\n';
  first_ = true;
  // Whole blocks go out as the buffer fills; the rest waits for Flush.
  if (buf_.size() >= kBuffer) {
    // Rounds down to a multiple of the block size: 2.5 MiB writes 2 MiB and keeps 0.5 MiB.
    size_t whole = buf_.size() / kBuffer * kBuffer;
    out_.write(buf_.data(), static_cast<std::streamsize>(whole));
    buf_.erase(0, whole);
  }
}

void CSVWriter::Write(const std::vector<std::string>& record) {
  for (const auto& field : record) Field(field);
  EndRecord();
}

void CSVWriter::Flush() {
  if (buf_.empty()) return;
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  buf_.clear();
}

}  // namespace vorn
