// The kernel on 16-byte NEON vectors, which every arm64 processor has.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "json/bytes_internal.h"

namespace vorn::json::bytes {

namespace {

inline uint8x16_t eq(uint8x16_t v, Byte c) { return vceqq_u8(v, vdupq_n_u8(c)); }

/// One bit per byte of four vectors of all-ones or all-zeros bytes: NEON has no movemask, so
/// each byte keeps the bit of its place in its half and pairwise sums gather the halves.
inline uint64_t bits64(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  static const Byte kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t w = vld1q_u8(kWeights);
  uint8x16_t ab = vpaddq_u8(vandq_u8(a, w), vandq_u8(b, w));
  uint8x16_t cd = vpaddq_u8(vandq_u8(c, w), vandq_u8(d, w));
  uint8x16_t all = vpaddq_u8(ab, cd);
  all = vpaddq_u8(all, all);
  return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
}

/// Four bits per byte of one vector of all-ones or all-zeros bytes.
inline uint64_t nibbles(uint8x16_t v) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
}

TokenClasses tokenClasses(const Byte* p) {
  uint8x16_t q[4], b[4], s[4], w[4], c[4], h[4];
  for (unsigned i = 0; i < 4; ++i) {
    uint8x16_t v = vld1q_u8(p + 16 * i);
    uint8x16_t folded = vorrq_u8(v, vdupq_n_u8(0x20));  // [ ] become { }
    q[i] = eq(v, '"');
    b[i] = eq(v, '\\');
    s[i] = vorrq_u8(vorrq_u8(eq(folded, '{'), eq(folded, '}')), vorrq_u8(eq(v, ':'), eq(v, ',')));
    w[i] = vorrq_u8(vorrq_u8(eq(v, ' '), eq(v, '\t')), vorrq_u8(eq(v, '\n'), eq(v, '\r')));
    c[i] = vcleq_u8(v, vdupq_n_u8(0x1F));
    h[i] = vcgeq_u8(v, vdupq_n_u8(0x80));
  }
  TokenClasses t;
  t.Quote = bits64(q[0], q[1], q[2], q[3]);
  t.Backslash = bits64(b[0], b[1], b[2], b[3]);
  t.Structural = bits64(s[0], s[1], s[2], s[3]);
  t.Space = bits64(w[0], w[1], w[2], w[3]);
  t.Control = bits64(c[0], c[1], c[2], c[3]);
  t.High = bits64(h[0], h[1], h[2], h[3]);
  return t;
}

BracketClasses bracketClasses(const Byte* p) {
  uint8x16_t q[4], b[4], o[4], c[4];
  for (unsigned i = 0; i < 4; ++i) {
    uint8x16_t v = vld1q_u8(p + 16 * i);
    uint8x16_t folded = vorrq_u8(v, vdupq_n_u8(0x20));
    q[i] = eq(v, '"');
    b[i] = eq(v, '\\');
    o[i] = eq(folded, '{');
    c[i] = eq(folded, '}');
  }
  BracketClasses t;
  t.Quote = bits64(q[0], q[1], q[2], q[3]);
  t.Backslash = bits64(b[0], b[1], b[2], b[3]);
  t.Open = bits64(o[0], o[1], o[2], o[3]);
  t.Close = bits64(c[0], c[1], c[2], c[3]);
  return t;
}

uint64_t quoteOrBackslash(const Byte* p) {
  uint8x16_t v = vld1q_u8(p);
  return nibbles(vorrq_u8(eq(v, '"'), eq(v, '\\')));
}

uint8x16_t specials(uint8x16_t v) {
  return vorrq_u8(vorrq_u8(vorrq_u8(eq(v, '"'), eq(v, '\\')), vorrq_u8(eq(v, '<'), eq(v, '>'))),
                  vorrq_u8(eq(v, '&'), eq(v, 0xE2)));
}

uint64_t special(const Byte* p) { return nibbles(specials(vld1q_u8(p))); }

uint64_t specialTerminal(const Byte* p) {
  uint8x16_t v = vld1q_u8(p);
  return nibbles(vorrq_u8(specials(v), vorrq_u8(eq(v, 0x7F), eq(v, 0xC2))));
}

const Byte* closingQuoteNEON(const Byte* p, const Byte* end) {
  return closingQuote<firstMarked<16, 2, quoteOrBackslash, kQuoteOrBackslash>>(p, end);
}

const Byte* stringSpecialNEON(const Byte* p, const Byte* end, bool terminal) {
  return terminal ? firstMarked<16, 2, specialTerminal, kStringSpecialTerminal>(p, end)
                  : firstMarked<16, 2, special, kStringSpecial>(p, end);
}

}  // namespace

const Kernel kNEONKernel = {markTokens<tokenClasses>, closingQuoteNEON, containerEnd<bracketClasses>,
                            stringSpecialNEON};

}  // namespace vorn::json::bytes

#endif
