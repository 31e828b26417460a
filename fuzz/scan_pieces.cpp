// The incremental scan on any text cut into pieces of any sizes, on every kernel, against the
// byte-wise scan of the whole text: the same result, no byte read before it has arrived (the
// rest of the buffer is poisoned under AddressSanitizer), and work linear in the text however
// it is cut. Input: one byte of switches (bits 0-1: the scan's options; bit 2: list the
// top-level members; bits 3-5: the largest piece), one byte that seeds the piece sizes, then
// the text.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "json/bytes.h"
#include "json/scan.h"
#include "fuzz_target.h"
#include "scan_compare.h"

namespace {

using namespace vorn::json;

constexpr size_t kLargestPiece[] = {1, 2, 7, 63, 64, 65, 200, 16384};

/// A buffer the size of the whole text whose bytes become readable as they arrive.
class Arrival {
 public:
  explicit Arrival(std::string_view text) : text_(text), buffer_(new char[text.size() + 1]) {
    ASAN_POISON_MEMORY_REGION(buffer_.get(), text_.size() + 1);
  }
  ~Arrival() { ASAN_UNPOISON_MEMORY_REGION(buffer_.get(), text_.size() + 1); }
  Arrival(const Arrival&) = delete;
  Arrival& operator=(const Arrival&) = delete;

  /// The text received so far, `n` more bytes of it now.
  std::string_view Receive(size_t n) {
    n = std::min(n, text_.size() - received_);
    ASAN_UNPOISON_MEMORY_REGION(buffer_.get() + received_, n);
    std::memcpy(buffer_.get() + received_, text_.data() + received_, n);
    received_ += n;
    return {buffer_.get(), received_};
  }
  bool Done() const { return received_ == text_.size(); }

 private:
  std::string_view text_;
  std::unique_ptr<char[]> buffer_;
  size_t received_ = 0;
};

}  // namespace

VORN_FUZZ_TARGET(scan_pieces) {
  if (size < 2) return 0;
  const uint8_t switches = data[0];
  uint32_t seed = data[1];
  const std::string text(vorn::fuzz::AsText(data + 2, size - 2));
  const ScanOptions& options = vorn::fuzz::kScanOptions[switches & 3];
  const bool members = switches & 4;
  const size_t largest = kLargestPiece[(switches >> 3) & 7];

  const ByteKernel before = UseByteKernel(ByteKernel::Reference);
  const Scan want = ScanText(text, options, members);
  for (ByteKernel kernel : SupportedByteKernels()) {
    UseByteKernel(kernel);
    Arrival arrival(text);
    IncrementalScan scan(options, members);
    std::string_view received = arrival.Receive(0);
    uint32_t rng = seed * 2654435761u + 1;
    while (!arrival.Done()) {
      rng = rng * 1103515245u + 12345u;
      received = arrival.Receive(1 + (rng >> 8) % largest);
      scan.Feed(received);
    }
    VORN_FUZZ_CHECK(vorn::fuzz::SameScan(scan.Finish(received), received, want, text));
    // Each byte is read a bounded number of times: marked, searched, read.
    VORN_FUZZ_CHECK(scan.Examined() <= 4 * text.size() + 1024);
  }
  UseByteKernel(before);
  return 0;
}
