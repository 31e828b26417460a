// The byte searches under the scanner, the walks and the re-indenter, run a vector of bytes at
// a time where the processor allows: the tokens of 64-byte blocks for the scan, the end of a
// string or of a container, the bytes the re-indenter must rewrite. Each search also has a
// plain form that reads a byte (or eight) at a time: the reference the vector forms are tested
// against, and what runs on processors without vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::json {

enum class ByteKernel : uint8_t {
  Reference,  ///< plain code, no vectors
  SSE2,       ///< 16-byte vectors, on every x86-64 processor
  AVX2,       ///< 32-byte vectors, where the x86-64 processor has them
  NEON,       ///< 16-byte vectors, on every arm64 processor
};

/// The kernels this processor runs, Reference first and the best last.
std::vector<ByteKernel> SupportedByteKernels();
/// The kernel the searches run on: the best this processor has, unless UseByteKernel chose.
ByteKernel ActiveByteKernel();
/// Makes the searches run on `kernel`, which must be supported; returns the one before. For
/// tests, fuzz targets and benchmarks that compare kernels: the program never calls it.
ByteKernel UseByteKernel(ByteKernel kernel);
std::string_view ByteKernelName(ByteKernel kernel);

namespace bytes {

using Byte = unsigned char;

/// What a block's tokens depend on from the blocks before it.
struct TokenCarry {
  uint64_t InString = 0;    ///< all ones when the block starts inside a string
  uint64_t AfterOther = 0;  ///< 1 when the byte before the block belongs to a number or literal
};

/// For each of `blocks` blocks of 64 bytes from `p`, a mask whose bit i marks byte i of the
/// block as the start of something the scanner must look at: a bracket, comma or colon outside
/// strings, the opening quote of each string, the first byte of each run of other bytes outside
/// strings (a number, a literal or a stray byte), and inside strings every backslash, control
/// character and byte from 0x80 on. Quotes count as string boundaries whether escaped or not: a
/// string with a marked byte inside is read by the scanner itself, which knows where it ends.
void MarkTokens(const Byte* p, size_t blocks, TokenCarry& carry, uint64_t* out);

/// What marking for the re-indenter carries from one block to the next.
struct StringCarry {
  uint64_t InString = 0;  ///< all ones when the next block starts inside a string
  bool Escape = false;    ///< the next block's first byte follows an unescaped backslash
};

/// For each of `blocks` blocks of 64 bytes from `p`, in a valid JSON text, a mask whose bit i
/// marks byte i of the block as one the re-indenter acts on: a bracket, comma, colon or white
/// space outside strings, and inside strings a byte StringSpecial stops at other than the quote
/// and the backslash.
void MarkLayout(const Byte* p, size_t blocks, StringCarry& carry, bool terminal, uint64_t* out);

/// The closing quote of the string whose text starts at `p` (just after its opening quote),
/// skipping backslash escapes; `end` when it does not close before `end`.
const Byte* ClosingQuote(const Byte* p, const Byte* end);

/// One past the bracket that closes the container opened at `open` ('{' or '['), with strings
/// and their escapes skipped and any closing bracket matching any opening one; `end` when it
/// does not close. The text must be valid JSON for the answer to mean anything, but nothing is
/// read outside [open, end) whatever the text.
const Byte* ContainerEnd(const Byte* open, const Byte* end);

/// The first byte from `p` that the re-indenter cannot copy as it is: '"', '\\', '<', '>',
/// '&', 0xE2 and, with `terminal`, 0x7F and 0xC2; `end` when there is none before `end`.
const Byte* StringSpecial(const Byte* p, const Byte* end, bool terminal);

}  // namespace bytes

}  // namespace vorn::json
