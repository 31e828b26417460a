// The kernel on 16-byte SSE2 vectors, which every x86-64 processor has.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "json/bytes_internal.h"

namespace vorn::json::bytes {

namespace {

// Bit i of the result stands for byte i of v. The cast to uint16_t leaves the upper 48 bits zero,
// so the masks of four vectors can be shifted side by side into one 64-bit word.
inline uint64_t bits16(__m128i v) { return static_cast<uint16_t>(_mm_movemask_epi8(v)); }
inline __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// Reads exactly 64 bytes from p, which need not be aligned, and sets bit n of a mask for p[n].
// Byte 5 of the third vector, for instance, is shifted by 32 and lands in bit 37.
[[gnu::always_inline]] inline TokenClasses tokenClasses(const Byte* p) {
  TokenClasses c;
  for (unsigned i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // [ ] become { }
    __m128i quote = eq(v, '"');
    // The colon and comma are compared with the unfolded bytes, because setting bit 0x20 would
    // also turn 0x1A into ':' and 0x0C into ','. The brackets gain no false match: only 0x5B and
    // 0x7B fold to 0x7B, only 0x5D and 0x7D to 0x7D.
    __m128i structural = _mm_or_si128(_mm_or_si128(eq(folded, '{'), eq(folded, '}')),
                                      _mm_or_si128(eq(v, ':'), eq(v, ',')));
    __m128i space = _mm_or_si128(_mm_or_si128(eq(v, ' '), eq(v, '\t')), _mm_or_si128(eq(v, '\n'), eq(v, '\r')));
    // The unsigned minimum with 0x1F equals v only where v is at most 0x1F. SSE2 orders bytes only
    // as signed, which would put 0x80 and above below 0x20.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    // From 0x80 on the sign bit is set, which is all that movemask reads.
    __m128i unusual = _mm_or_si128(_mm_or_si128(eq(v, '\\'), control), v);
    unsigned shift = 16 * i;
    c.Quote |= bits16(quote) << shift;
    c.Structural |= bits16(structural) << shift;
    c.Delimiter |= bits16(_mm_or_si128(_mm_or_si128(structural, space), quote)) << shift;
    c.Unusual |= bits16(unusual) << shift;
  }
  return c;
}

[[gnu::always_inline]] inline BracketClasses bracketClasses(const Byte* p) {
  BracketClasses c;
  for (unsigned i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    unsigned shift = 16 * i;
    c.Quote |= bits16(eq(v, '"')) << shift;
    c.Backslash |= bits16(eq(v, '\\')) << shift;
    c.Open |= bits16(eq(folded, '{')) << shift;
    c.Close |= bits16(eq(folded, '}')) << shift;
  }
  return c;
}

[[gnu::always_inline]] inline LayoutClasses layoutClasses(const Byte* p, bool terminal) {
  LayoutClasses c;
  for (unsigned i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i layout = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(eq(folded, '{'), eq(folded, '}')), _mm_or_si128(eq(v, ':'), eq(v, ','))),
        _mm_or_si128(_mm_or_si128(eq(v, ' '), eq(v, '\t')), _mm_or_si128(eq(v, '\n'), eq(v, '\r'))));
    // 0xE2 leads U+2028 and U+2029 but other characters too, so a set bit marks only a candidate:
    // the euro sign, E2 82 AC, is flagged as well.
    __m128i special = _mm_or_si128(_mm_or_si128(eq(v, '<'), eq(v, '>')), _mm_or_si128(eq(v, '&'), eq(v, '\xE2')));
    // 0x7F is DEL, and 0xC2 leads U+0080 to U+00BF, a range that includes the C1 control
    // characters.
    if (terminal) special = _mm_or_si128(special, _mm_or_si128(eq(v, '\x7F'), eq(v, '\xC2')));
    unsigned shift = 16 * i;
    c.Quote |= bits16(eq(v, '"')) << shift;
    c.Backslash |= bits16(eq(v, '\\')) << shift;
    c.Layout |= bits16(layout) << shift;
    c.Special |= bits16(special) << shift;
  }
  return c;
}

uint64_t quoteOrBackslash(const Byte* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return bits16(_mm_or_si128(eq(v, '"'), eq(v, '\\')));
}

__m128i specials(__m128i v) {
  return _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(v, '"'), eq(v, '\\')), _mm_or_si128(eq(v, '<'), eq(v, '>'))),
                      _mm_or_si128(eq(v, '&'), eq(v, '\xE2')));
}

uint64_t special(const Byte* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return bits16(specials(v));
}

uint64_t specialTerminal(const Byte* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return bits16(_mm_or_si128(specials(v), _mm_or_si128(eq(v, '\x7F'), eq(v, '\xC2'))));
}

const Byte* closingQuoteSSE2(const Byte* p, const Byte* end) {
  return closingQuote<firstMarked<16, 0, quoteOrBackslash, kQuoteOrBackslash>>(p, end);
}

// The flag picks one of two instantiations per call, so it is not tested again for each vector.
const Byte* stringSpecialSSE2(const Byte* p, const Byte* end, bool terminal) {
  return terminal ? firstMarked<16, 0, specialTerminal, kStringSpecialTerminal>(p, end)
                  : firstMarked<16, 0, special, kStringSpecial>(p, end);
}

}  // namespace

const Kernel kSSE2Kernel = {markTokens<tokenClasses>, markLayout<layoutClasses>, closingQuoteSSE2,
                           containerEnd<bracketClasses>, stringSpecialSSE2};

}  // namespace vorn::json::bytes

#endif
