// The renderers fed a reply's data in every format, with each byte kernel writing what the
// plain one writes. Input: one byte of switches (bit 0: console, bit 1: fixed columns, bit 2: a
// paging block, read from the next 32 bytes as four 64-bit numbers, bit 3: no data at all),
// then the data.
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "json/bytes.h"
#include "render/console.h"
#include "render/output.h"
#include "fuzz_target.h"

VORN_FUZZ_TARGET(render) {
  if (size < 1) return 0;
  const uint8_t switches = data[0];
  ++data, --size;
  std::optional<vorn::APIMeta> meta;
  if (switches & 4) {
    if (size < 32) return 0;
    int64_t v[4];
    std::memcpy(v, data, sizeof v);
    meta = vorn::APIMeta{v[0], v[1], v[2], v[3]};
    data += 32, size -= 32;
  }
  std::string_view text = vorn::fuzz::AsText(data, size);
  bool console = switches & 1;

  std::vector<std::string_view> columns;
  if (switches & 2) columns = {"id", "name", "state", "tags", "missing"};
  const vorn::json::ByteKernel before = vorn::json::UseByteKernel(vorn::json::ByteKernel::Reference);
  std::optional<vorn::json::Value> body;
  if (!(switches & 8)) body = vorn::json::Inspect(text);

  for (const char* format : {"table", "json", "text", "csv"}) {
    std::string want;
    for (vorn::json::ByteKernel kernel : vorn::json::SupportedByteKernels()) {
      vorn::json::UseByteKernel(kernel);
      std::ostringstream out;
      vorn::OutputResult(out, vorn::Terminal(console, console), format, body, columns, meta);
      if (kernel == vorn::json::ByteKernel::Reference) {
        want = out.str();
      } else {
        VORN_FUZZ_CHECK(out.str() == want);
      }
    }
  }
  vorn::json::UseByteKernel(before);
  return 0;
}
