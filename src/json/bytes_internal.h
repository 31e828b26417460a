// Inside the byte kernels (bytes*.cpp), and the scanner and walks that call them: what follows
// from the classes of the bytes of a block, the same for every vector width, the plain
// eight-bytes-at-a-time string search, and the byte classes JSON's grammar names. Each
// kernel file defines its classifiers and instantiates the walks below with them, so that they
// are compiled for that kernel's instruction set. Everything here has internal linkage: no copy
// compiled for one instruction set can stand in for another's at link time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/bytes.h"

namespace vorn::json::bytes {

/// The searches of one kernel.
struct Kernel {
  void (*MarkTokens)(const Byte* p, size_t blocks, TokenCarry& carry, uint64_t* out);
  void (*MarkLayout)(const Byte* p, size_t blocks, StringCarry& carry, bool terminal, uint64_t* out);
  const Byte* (*ClosingQuote)(const Byte* p, const Byte* end);
  const Byte* (*ContainerEnd)(const Byte* open, const Byte* end);
  const Byte* (*StringSpecial)(const Byte* p, const Byte* end, bool terminal);
};

/// The kernel in use (ByteKernel), chosen at the first call.
const Kernel& ActiveKernel();

extern const Kernel kReferenceKernel;
#if defined(__x86_64__)
extern const Kernel kSSE2Kernel;
extern const Kernel kAVX2Kernel;
#endif
#if defined(__aarch64__)
extern const Kernel kNEONKernel;
#endif

namespace {

/// A set of bytes. A plain array, not std::array: a member function of a standard template
/// instantiated in the AVX2 file could be kept out of line and picked by the linker for all.
struct ByteSet {
  bool Has[256];
};

/// The set of the bytes of `bytes`, and of `more`.
constexpr ByteSet byteSet(std::string_view bytes, ByteSet more = {}) {
  for (char c : bytes) more.Has[static_cast<unsigned char>(c)] = true;
  return more;
}

inline unsigned lowestBit(uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// ---- eight bytes at a time, in plain code ----
// Each helper marks bytes in their high bit; a mark can be wrong only in a byte after a right
// one (a borrow runs towards the more significant bytes), so the lowest mark is always right.
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = kOnes * 0x80;

inline uint64_t load8(const Byte* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t zeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

inline uint64_t quotesOrEscapes(uint64_t v) { return zeroBytes(v ^ (kOnes * '"')) | zeroBytes(v ^ (kOnes * '\\')); }

/// Quotes, backslashes, control characters and bytes from 0x80 on.
inline uint64_t stringStops(uint64_t v) {
  uint64_t controlsOrHigh = (((v - kOnes * 0x20) & ~v) | v) & kHighs;
  return quotesOrEscapes(v) | controlsOrHigh;
}

/// The first byte at or after p that `marks` flags (and `set` holds), or `end`.
template <uint64_t (*marks)(uint64_t), const ByteSet& set>
const Byte* skipUnmarked(const Byte* p, const Byte* end) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      if (uint64_t m = marks(load8(p))) return p + lowestBit(m) / 8;
    }
  }
  while (p < end && !set.Has[*p]) ++p;
  return p;
}

constexpr bool isSpace(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

inline int hexValue(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Four hex digits at p (bounds checked by the caller), as the scanner and the decoder of
/// \u escapes read them; -1 when one is not a hex digit.
inline long hex4(const Byte* p) {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// ---- 64-byte blocks ----

/// One bit per byte of a block, for the scan's tokens.
struct TokenClasses {
  uint64_t Quote = 0;
  uint64_t Structural = 0;  ///< { } [ ] : ,
  uint64_t Delimiter = 0;   ///< structural, quote or JSON white space: what ends a number
  uint64_t Unusual = 0;     ///< backslash, below 0x20 or from 0x80 on: marked inside strings
};

/// One bit per byte of a block, for skipping containers.
struct BracketClasses {
  uint64_t Quote = 0;
  uint64_t Backslash = 0;
  uint64_t Open = 0;   ///< { [
  uint64_t Close = 0;  ///< } ]
};

inline unsigned countBits(uint64_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return static_cast<unsigned>(__builtin_popcountll(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * kOnes) >> 56);
#endif
}

/// Bit i set when an odd number of the bits up to and including i are set: between an opening
/// quote (included) and its closing quote (not included).
inline uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

/// All ones when the top bit of x is set.
inline uint64_t spreadTop(uint64_t x) { return static_cast<uint64_t>(static_cast<int64_t>(x) >> 63); }

inline uint64_t tokensOf(const TokenClasses& c, TokenCarry& carry) {
  uint64_t inString = prefixXor(c.Quote) ^ carry.InString;
  carry.InString = spreadTop(inString);
  uint64_t outside = ~inString;
  uint64_t careful = c.Unusual & inString;
  uint64_t other = outside & ~c.Delimiter;
  uint64_t otherStarts = other & ~((other << 1) | carry.AfterOther);
  carry.AfterOther = other >> 63;
  return (c.Structural & outside) | (c.Quote & inString) | otherStarts | careful;
}

template <TokenClasses (*classify)(const Byte*)>
void markTokens(const Byte* p, size_t blocks, TokenCarry& carry, uint64_t* out) {
  for (size_t k = 0; k < blocks; ++k) out[k] = tokensOf(classify(p + 64 * k), carry);
}

/// Bits of the bytes that follow an odd run of backslashes. `escape` carries whether the first
/// byte of the next block is escaped. Backslashes are rare, so they are walked one by one.
inline uint64_t escapedBits(uint64_t backslash, bool& escape) {
  uint64_t escaped = escape ? 1 : 0;
  escape = false;
  for (uint64_t m = backslash; m; m &= m - 1) {
    unsigned i = lowestBit(m);
    if (escaped >> i & 1) continue;  // an escaped backslash escapes nothing
    if (i == 63) {
      escape = true;
    } else {
      escaped |= uint64_t{2} << i;
    }
  }
  return escaped;
}

/// One bit per byte of a block, for the re-indenter.
struct LayoutClasses {
  uint64_t Quote = 0;
  uint64_t Backslash = 0;
  uint64_t Layout = 0;   ///< { } [ ] : , and JSON white space
  uint64_t Special = 0;  ///< < > & 0xE2, and for a terminal 0x7F 0xC2
};

inline uint64_t layoutOf(const LayoutClasses& c, StringCarry& carry) {
  uint64_t quotes = c.Quote & ~escapedBits(c.Backslash, carry.Escape);
  uint64_t inString = prefixXor(quotes) ^ carry.InString;
  carry.InString = spreadTop(inString);
  return (c.Layout & ~inString) | (c.Special & inString);
}

template <LayoutClasses (*classify)(const Byte*, bool)>
void markLayout(const Byte* p, size_t blocks, StringCarry& carry, bool terminal, uint64_t* out) {
  for (size_t k = 0; k < blocks; ++k) out[k] = layoutOf(classify(p + 64 * k, terminal), carry);
}

/// Where a container skip stands between blocks.
struct BracketWalk {
  uint64_t InString = 0;
  bool Escape = false;
  size_t Depth = 0;
};

/// One past the index of the bracket that brings the depth back to zero in this block, or 0.
inline unsigned closeIn(const BracketClasses& c, BracketWalk& w) {
  uint64_t quotes = c.Quote & ~escapedBits(c.Backslash, w.Escape);
  uint64_t inString = prefixXor(quotes) ^ w.InString;
  w.InString = spreadTop(inString);
  uint64_t opens = c.Open & ~inString;
  uint64_t closes = c.Close & ~inString;
  unsigned closeCount = countBits(closes);
  if (w.Depth > closeCount) {  // cannot reach zero here, whatever the order
    w.Depth = w.Depth - closeCount + countBits(opens);
    return 0;
  }
  for (uint64_t m = opens | closes; m; m &= m - 1) {
    unsigned i = lowestBit(m);
    if (opens >> i & 1) {
      ++w.Depth;
    } else if (--w.Depth == 0) {
      return i + 1;
    }
  }
  return 0;
}

template <BracketClasses (*classify)(const Byte*)>
const Byte* containerEnd(const Byte* open, const Byte* end) {
  BracketWalk walk;
  for (const Byte* p = open; p < end; p += 64) {
    unsigned at;
    if (end - p >= 64) {
      at = closeIn(classify(p), walk);
    } else {
      Byte tail[64];
      auto n = static_cast<size_t>(end - p);
      std::memcpy(tail, p, n);
      std::memset(tail + n, ' ', sizeof tail - n);
      at = closeIn(classify(tail), walk);
    }
    if (at) return p + at;
  }
  return end;
}

/// The first byte from p that `marks` flags in a vector of `width` bytes (bit `i << shift` of
/// its answer stands for byte i), or that `set` holds in the tail; `end` when none.
template <size_t width, unsigned shift, uint64_t (*marks)(const Byte*), const ByteSet& set>
const Byte* firstMarked(const Byte* p, const Byte* end) {
  for (; end - p >= static_cast<std::ptrdiff_t>(width); p += width) {
    if (uint64_t m = marks(p)) return p + (lowestBit(m) >> shift);
  }
  while (p < end && !set.Has[*p]) ++p;
  return p < end ? p : end;
}

constexpr ByteSet kQuoteOrBackslash = byteSet("\"\\");

// Bytes of a string the re-indenter cannot copy as they are: the end of the string, an escape,
// the characters it writes as \u escapes, and lead bytes of U+2028/U+2029 (0xE2) and, for a
// terminal, of the C1 controls (0xC2) and DEL.
constexpr ByteSet kStringSpecial = byteSet("\"\\<>&\xE2");
constexpr ByteSet kStringSpecialTerminal = byteSet("\x7F\xC2", kStringSpecial);

/// The closing quote of a string, with `find` giving the first quote or backslash from p.
template <const Byte* (*find)(const Byte*, const Byte*)>
const Byte* closingQuote(const Byte* p, const Byte* end) {
  for (;;) {
    p = find(p, end);
    if (p >= end) return end;
    if (*p == '"') return p;
    p += 2;  // the escaped byte, whatever it is
  }
}

}  // namespace

}  // namespace vorn::json::bytes
