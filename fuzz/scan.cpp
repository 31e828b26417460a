// The vector kernels against the plain one, on any text: the same scan (in one piece and in
// pieces that arrive one after another), the same re-indented text, and the same string and
// container ends. Input: one byte of switches (bits 0-1: the scan's options; bit 2: list the
// top-level members; bits 3-7: pieces of 3n+1 bytes, or the whole text at once for 0), then
// the text.
#include <sstream>
#include <string>
#include <vector>

#include "json/bytes.h"
#include "json/scan.h"
#include "json/writer.h"
#include "fuzz_target.h"
#include "scan_compare.h"

namespace {

using namespace vorn::json;

// The scan of `text` fed in pieces of `piece` bytes, each time in a new buffer.
Scan scanInPieces(std::string_view text, const ScanOptions& options, bool members, size_t piece,
                  std::string& received) {
  IncrementalScan scan(options, members);
  received.clear();
  for (size_t at = 0; at < text.size(); at += piece) {
    std::string grown = received;
    grown.append(text.substr(at, piece));
    received.swap(grown);
    scan.Feed(received);
  }
  return scan.Finish(received);
}

}  // namespace

VORN_FUZZ_TARGET(scan) {
  if (size < 1) return 0;
  const uint8_t switches = data[0];
  const std::string text(vorn::fuzz::AsText(data + 1, size - 1));
  const ScanOptions& options = vorn::fuzz::kScanOptions[switches & 3];
  const bool members = switches & 4;
  const size_t piece = switches >> 3 ? 3 * (switches >> 3) + 1 : 0;
  const std::vector<ByteKernel> kernels = SupportedByteKernels();
  const ByteKernel before = UseByteKernel(ByteKernel::Reference);

  const Scan want = ScanText(text, options, members);
  std::string wantIndented;
  if (want.Value.Valid && ScanText(text).Value.Valid) {
    std::ostringstream out;
    WriteIndented(out, text, switches & 8);
    wantIndented = out.str();
  }
  // The searches from every quote and bracket (the first 64 of them). A container's end is
  // defined for one that opens a value of a valid text: a bracket outside strings.
  const auto* begin = reinterpret_cast<const bytes::Byte*>(text.data());
  const bytes::Byte* end = begin + text.size();
  struct Search {
    const bytes::Byte* At;
    const bytes::Byte* Closing;
    const bytes::Byte* Container;
    const bytes::Byte* Special;
  };
  std::vector<Search> searches;
  const bool valid = want.Value.Valid;
  bool inString = false, escaped = false;
  for (const bytes::Byte* p = begin; p < end && searches.size() < 64; ++p) {
    bool opensValue = valid && !inString && (*p == '{' || *p == '[');
    if (*p == '"' || opensValue) {
      searches.push_back({p, bytes::ClosingQuote(p + 1, end), opensValue ? bytes::ContainerEnd(p, end) : nullptr,
                          bytes::StringSpecial(p + 1, end, switches & 8)});
    }
    if (escaped) {
      escaped = false;
    } else if (inString && *p == '\\') {
      escaped = true;
    } else if (*p == '"') {
      inString = !inString;
    }
  }

  std::string received;
  for (ByteKernel kernel : kernels) {
    UseByteKernel(kernel);
    VORN_FUZZ_CHECK(vorn::fuzz::SameScan(ScanText(text, options, members), text, want, text));
    if (piece) {
      Scan pieces = scanInPieces(text, options, members, piece, received);
      VORN_FUZZ_CHECK(vorn::fuzz::SameScan(pieces, received, want, text));
    }
    if (!wantIndented.empty()) {
      std::ostringstream out;
      WriteIndented(out, text, switches & 8);
      VORN_FUZZ_CHECK(out.str() == wantIndented);
    }
    for (const Search& s : searches) {
      VORN_FUZZ_CHECK(bytes::ClosingQuote(s.At + 1, end) == s.Closing);
      VORN_FUZZ_CHECK(!s.Container || bytes::ContainerEnd(s.At, end) == s.Container);
      VORN_FUZZ_CHECK(bytes::StringSpecial(s.At + 1, end, switches & 8) == s.Special);
    }
  }
  UseByteKernel(before);
  return 0;
}
