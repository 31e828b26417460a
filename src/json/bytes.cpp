// The plain kernel, and the choice of kernel for this processor.
#include "json/bytes.h"

#include <atomic>

#include "json/bytes_internal.h"

namespace vorn::json {

namespace bytes {

namespace {

TokenClasses tokenClassesPlain(const Byte* p) {
  TokenClasses c;
  for (unsigned i = 0; i < 64; ++i) {
    Byte b = p[i];
    uint64_t bit = uint64_t{1} << i;
    bool structural = b == '{' || b == '}' || b == '[' || b == ']' || b == ':' || b == ',';
    bool space = b == ' ' || b == '\t' || b == '\n' || b == '\r';
    if (b == '"') c.Quote |= bit;
    if (structural) c.Structural |= bit;
    // A closing quote lies outside the string for tokensOf, so it must count as a delimiter:
    // otherwise it would be marked as the start of a number or literal.
    if (structural || space || b == '"') c.Delimiter |= bit;
    if (b == '\\' || b < 0x20 || b >= 0x80) c.Unusual |= bit;
  }
  return c;
}

LayoutClasses layoutClassesPlain(const Byte* p, bool terminal) {
  const ByteSet& special = terminal ? kStringSpecialTerminal : kStringSpecial;
  LayoutClasses c;
  for (unsigned i = 0; i < 64; ++i) {
    Byte b = p[i];
    uint64_t bit = uint64_t{1} << i;
    if (b == '"') c.Quote |= bit;
    if (b == '\\') c.Backslash |= bit;
    // The length of 10 covers the listed bytes but not the literal's terminating zero, so a zero
    // byte is not taken for layout.
    if (std::memchr("{}[]:, \t\n\r", b, 10)) c.Layout |= bit;
    // The sets also hold the quote and the backslash, because StringSpecial stops there. Left in,
    // layoutOf would mark them inside strings.
    if (special.Has[b] && b != '"' && b != '\\') c.Special |= bit;
  }
  return c;
}

constexpr ByteSet kStructural = byteSet("{}[]\"");

const Byte* quoteOrBackslashPlain(const Byte* p, const Byte* end) {
  return skipUnmarked<quotesOrEscapes, kQuoteOrBackslash>(p, end);
}

const Byte* closingQuotePlain(const Byte* p, const Byte* end) {
  return closingQuote<quoteOrBackslashPlain>(p, end);
}

// p must stand on the opening bracket, which takes the depth from 0 to 1. For {"a":[1]} the depth
// then goes to 2 at [, back to 1 at ] and to 0 at }, which gives p + 9.
const Byte* containerEndPlain(const Byte* p, const Byte* end) {
  size_t depth = 0;
  for (;;) {
    while (p < end && !kStructural.Has[*p]) ++p;
    if (p >= end) return end;
    Byte c = *p;
    if (c == '"') {
      const Byte* close = closingQuotePlain(p + 1, end);
      // When the string does not close, close is already end, and one more step would leave the
      // range.
      p = close < end ? close + 1 : end;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (--depth == 0) {
      return p + 1;
    }
    ++p;
  }
}

const Byte* stringSpecialPlain(const Byte* p, const Byte* end, bool terminal) {
  const ByteSet& special = terminal ? kStringSpecialTerminal : kStringSpecial;
  while (p < end && !special.Has[*p]) ++p;
  return p;
}

}  // namespace

// The entries follow the field order of Kernel. ClosingQuote and ContainerEnd share a signature,
// so swapping them would still compile.
const Kernel kReferenceKernel = {markTokens<tokenClassesPlain>, markLayout<layoutClassesPlain>, closingQuotePlain,
                                 containerEndPlain, stringSpecialPlain};

namespace {

const Kernel* kernelOf(ByteKernel kernel) {
  switch (kernel) {
#if defined(__x86_64__)
    case ByteKernel::SSE2: return &kSSE2Kernel;
    case ByteKernel::AVX2: return &kAVX2Kernel;
#endif
#if defined(__aarch64__)
    case ByteKernel::NEON: return &kNEONKernel;
#endif
    default: return &kReferenceKernel;
  }
}

ByteKernel bestKernel() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The AVX2 kernel is also compiled for POPCNT (every processor with AVX2 has it).
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return ByteKernel::AVX2;
  return ByteKernel::SSE2;
#elif defined(__aarch64__)
  return ByteKernel::NEON;
#else
  return ByteKernel::Reference;
#endif
}

// The name and the table of the kernel in use, stored together. A null active means that no choice
// has been made yet, and until then chosen is only a placeholder.
std::atomic<ByteKernel> chosen{ByteKernel::Reference};
std::atomic<const Kernel*> active{nullptr};

}  // namespace

// The first call picks the kernel and later calls just load the pointer. First calls that race
// each work out the same kernel and store the same pointer, so they need no lock.
const Kernel& ActiveKernel() {
  const Kernel* k = active.load(std::memory_order_relaxed);
  if (k) return *k;
  ByteKernel best = bestKernel();
  chosen.store(best, std::memory_order_relaxed);
  active.store(kernelOf(best), std::memory_order_relaxed);
  return *kernelOf(best);
}

void MarkTokens(const Byte* p, size_t blocks, TokenCarry& carry, uint64_t* out) {
  ActiveKernel().MarkTokens(p, blocks, carry, out);
}

void MarkLayout(const Byte* p, size_t blocks, StringCarry& carry, bool terminal, uint64_t* out) {
  ActiveKernel().MarkLayout(p, blocks, carry, terminal, out);
}

const Byte* ClosingQuote(const Byte* p, const Byte* end) { return ActiveKernel().ClosingQuote(p, end); }

const Byte* ContainerEnd(const Byte* open, const Byte* end) { return ActiveKernel().ContainerEnd(open, end); }

const Byte* StringSpecial(const Byte* p, const Byte* end, bool terminal) {
  return ActiveKernel().StringSpecial(p, end, terminal);
}

}  // namespace bytes

// The best kernel is added only if it is not already last: x86-64 without AVX2 gives Reference and
// SSE2, and a processor with no vector kernel gives Reference alone.
std::vector<ByteKernel> SupportedByteKernels() {
  std::vector<ByteKernel> kernels = {ByteKernel::Reference};
#if defined(__x86_64__)
  kernels.push_back(ByteKernel::SSE2);
#endif
  if (ByteKernel best = bytes::bestKernel(); best != kernels.back()) kernels.push_back(best);
  return kernels;
}

ByteKernel ActiveByteKernel() {
  bytes::ActiveKernel();
  return bytes::chosen.load(std::memory_order_relaxed);
}

ByteKernel UseByteKernel(ByteKernel kernel) {
  // Asking first forces the automatic choice, so the returned value is a real earlier kernel that
  // the caller can put back.
  ByteKernel before = ActiveByteKernel();
  bytes::chosen.store(kernel, std::memory_order_relaxed);
  bytes::active.store(bytes::kernelOf(kernel), std::memory_order_relaxed);
  return before;
}

std::string_view ByteKernelName(ByteKernel kernel) {
  switch (kernel) {
    case ByteKernel::SSE2: return "SSE2";
    case ByteKernel::AVX2: return "AVX2";
    case ByteKernel::NEON: return "NEON";
    default: return "Reference";
  }
}

}  // namespace vorn::json
