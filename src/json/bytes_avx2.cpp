// The kernel on 32-byte AVX2 vectors, chosen at run time on processors that have them. This
// file alone is compiled for AVX2 (and POPCNT); nothing in it has external linkage but the
// kernel itself, so no code built for AVX2 can be picked for a processor without it.
#if defined(__x86_64__) && defined(__AVX2__)

#include <immintrin.h>

#include "json/bytes_internal.h"

namespace vorn::json::bytes {

namespace {

// movemask returns a signed int. Without the cast to 32 unsigned bits, a match in byte 31 would
// sign-extend and set bits 32 to 63, which belong to the block's other half.
inline uint64_t bits32(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
inline __m256i eq(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
inline __m256i load32(const Byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

[[gnu::always_inline]] inline TokenClasses tokenClasses(const Byte* p) {
  TokenClasses c;
  for (unsigned i = 0; i < 2; ++i) {
    __m256i v = load32(p + 32 * i);
    __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));  // [ ] become { }
    __m256i quote = eq(v, '"');
    // Folding sets bit 0x20, so 0x5B becomes 0x7B and 0x5D becomes 0x7D, and no other bytes reach
    // those two values. Colon and comma are compared unfolded, since the control bytes 0x1A and
    // 0x0C would fold onto them.
    __m256i structural = _mm256_or_si256(_mm256_or_si256(eq(folded, '{'), eq(folded, '}')),
                                         _mm256_or_si256(eq(v, ':'), eq(v, ',')));
    __m256i space =
        _mm256_or_si256(_mm256_or_si256(eq(v, ' '), eq(v, '\t')), _mm256_or_si256(eq(v, '\n'), eq(v, '\r')));
    // AVX2 has no unsigned byte comparison, so this takes a minimum: v is unchanged by it exactly
    // when v is at most 0x1F. 0x09 stays 0x09 and matches, while 0x41 becomes 0x1F and does not.
    __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    // From 0x80 on the sign bit is set, which is all that movemask reads.
    __m256i unusual = _mm256_or_si256(_mm256_or_si256(eq(v, '\\'), control), v);
    unsigned shift = 32 * i;
    c.Quote |= bits32(quote) << shift;
    c.Structural |= bits32(structural) << shift;
    c.Delimiter |= bits32(_mm256_or_si256(_mm256_or_si256(structural, space), quote)) << shift;
    c.Unusual |= bits32(unusual) << shift;
  }
  return c;
}

// Quotes and backslashes are reported raw; closeIn works out which quotes are escaped and drops
// the brackets inside strings. It reads a full 64 bytes, which containerEnd ensures by padding the
// last block with spaces.
[[gnu::always_inline]] inline BracketClasses bracketClasses(const Byte* p) {
  BracketClasses c;
  for (unsigned i = 0; i < 2; ++i) {
    __m256i v = load32(p + 32 * i);
    __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    unsigned shift = 32 * i;
    c.Quote |= bits32(eq(v, '"')) << shift;
    c.Backslash |= bits32(eq(v, '\\')) << shift;
    c.Open |= bits32(eq(folded, '{')) << shift;
    c.Close |= bits32(eq(folded, '}')) << shift;
  }
  return c;
}

[[gnu::always_inline]] inline LayoutClasses layoutClasses(const Byte* p, bool terminal) {
  LayoutClasses c;
  for (unsigned i = 0; i < 2; ++i) {
    __m256i v = load32(p + 32 * i);
    __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    __m256i layout = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(eq(folded, '{'), eq(folded, '}')), _mm256_or_si256(eq(v, ':'), eq(v, ','))),
        _mm256_or_si256(_mm256_or_si256(eq(v, ' '), eq(v, '\t')), _mm256_or_si256(eq(v, '\n'), eq(v, '\r'))));
    // Quote and backslash are missing here, unlike in specials below, because layoutOf gets them
    // through their own masks.
    __m256i special =
        _mm256_or_si256(_mm256_or_si256(eq(v, '<'), eq(v, '>')), _mm256_or_si256(eq(v, '&'), eq(v, '\xE2')));
    if (terminal) special = _mm256_or_si256(special, _mm256_or_si256(eq(v, '\x7F'), eq(v, '\xC2')));
    unsigned shift = 32 * i;
    c.Quote |= bits32(eq(v, '"')) << shift;
    c.Backslash |= bits32(eq(v, '\\')) << shift;
    c.Layout |= bits32(layout) << shift;
    c.Special |= bits32(special) << shift;
  }
  return c;
}

uint64_t quoteOrBackslash(const Byte* p) {
  __m256i v = load32(p);
  return bits32(_mm256_or_si256(eq(v, '"'), eq(v, '\\')));
}

// Must match the bytes of kStringSpecial: firstMarked uses this for whole vectors and the set for
// the tail, so a difference would make the result depend on how far away end is.
__m256i specials(__m256i v) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_or_si256(eq(v, '"'), eq(v, '\\')), _mm256_or_si256(eq(v, '<'), eq(v, '>'))),
      _mm256_or_si256(eq(v, '&'), eq(v, '\xE2')));
}

uint64_t special(const Byte* p) { return bits32(specials(load32(p))); }

uint64_t specialTerminal(const Byte* p) {
  __m256i v = load32(p);
  return bits32(_mm256_or_si256(specials(v), _mm256_or_si256(eq(v, '\x7F'), eq(v, '\xC2'))));
}

const Byte* closingQuoteAVX2(const Byte* p, const Byte* end) {
  // Bit i stands for byte i, hence the shift of 0. With 40 bytes left, one vector covers 32 and
  // the byte set checks the last 8.
  return closingQuote<firstMarked<32, 0, quoteOrBackslash, kQuoteOrBackslash>>(p, end);
}

const Byte* stringSpecialAVX2(const Byte* p, const Byte* end, bool terminal) {
  // Choosing the search here keeps the test of terminal out of the loop over the vectors.
  return terminal ? firstMarked<32, 0, specialTerminal, kStringSpecialTerminal>(p, end)
                  : firstMarked<32, 0, special, kStringSpecial>(p, end);
}

}  // namespace

const Kernel kAVX2Kernel = {markTokens<tokenClasses>, markLayout<layoutClasses>, closingQuoteAVX2,
                           containerEnd<bracketClasses>, stringSpecialAVX2};

}  // namespace vorn::json::bytes

#endif
