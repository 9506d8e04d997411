// Difference codes over stored big-endian fields: the byte-wise arithmetic
// for strings wider than one 64-bit number, and the state images' copies.
#include "expand/delta_codes.h"

void k01_copy_image(void *to, const void *from, std::size_t n) { std::memcpy(to, from, n); }
void k01_clear_image(void *to, std::size_t n) { std::memset(to, 0, n); }

// Once pos reaches size, u8() returns zero yet still advances, so a read that is too long fills
// the rest of dst with zeros and leaves overrun() true.
void k01_byte_reader::take_near_end(std::uint8_t *dst, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = u8();
}

std::uint64_t k01_byte_reader::be_near_end(unsigned n)
{
    // Serves reads that still fit although fewer than eight bytes remain. Testing pos <= size
    // first keeps size - pos from wrapping.
    if (n <= 8 && pos <= size && n <= size - pos) {
        const std::uint64_t v = k01_be_value(data + pos, n);
        pos += n;
        return v;
    }
    // Missing bytes enter as low zeros: three bytes asked with only 12 34 left give 0x123400.
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = v << 8 | u8();
    return v;
}

void k01_apply_delta_near_end(std::uint8_t *field, unsigned n, unsigned k, unsigned fullCode, const std::uint8_t *ref,
                              k01_byte_reader *stream)
{
    if (k == fullCode) {
        stream->take(field, n);
        return;
    }
    // A field wider than eight bytes gets here only with the full code, as applyDelta rejects its
    // other codes, so one 64-bit number is enough.
    std::uint64_t v = k01_be_value(ref, n);
    if (k != 0) {
        // Sign and magnitude: bit 7 of the first byte is the sign.
        std::uint64_t magnitude = stream->be(k);
        const std::uint64_t sign = std::uint64_t(1) << (8 * k - 1);
        // With k = 2, the bytes 81 05 have the sign bit 0x8000 set and a magnitude of 0x105, so
        // 261 is subtracted.
        v = magnitude & sign ? v - (magnitude & ~sign) : v + magnitude;
    }
    k01_be_store_value(field, v, n);
}

void beAddWide(std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    unsigned carry = 0;
    for (std::size_t i = n; i-- > 0;) {
        const unsigned t = unsigned(a[i]) + b[i] + carry;
        a[i] = std::uint8_t(t);
        carry = t >> 8;
    }
}

bool beSubWide(std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    unsigned borrow = 0;
    for (std::size_t i = n; i-- > 0;) {
        const int t = int(a[i]) - int(b[i]) - int(borrow);
        a[i] = std::uint8_t(t);
        borrow = t < 0;
    }
    return borrow != 0;
}

void beExtrapolateWide(std::uint8_t *out, const std::uint8_t *older, const std::uint8_t *newer, std::size_t n)
{
    int carry = 0; // -2 to +1
    for (std::size_t i = n; i-- > 0;) {
        const int t = 2 * int(newer[i]) - int(older[i]) + carry;
        out[i] = std::uint8_t(t);
        // Removing the low byte first makes the division exact. For t = -1 the carry is (-1 - 255)
        // / 256 = -1, where -1 / 256 would truncate to 0.
        carry = (t - (t & 0xFF)) / 256;
    }
}

void beShiftRightWide(std::uint8_t *a, std::size_t n, unsigned s)
{
    // Runs from the last byte down so that a[i - 1] is still unshifted when its low bits move into
    // a[i]. n must be at least 1, or n - 1 wraps.
    for (std::size_t i = n - 1; i > 0; --i)
        a[i] = std::uint8_t(((unsigned(a[i - 1]) << 8 | a[i]) >> s) & 0xFF);
    a[0] = std::uint8_t(int(std::int8_t(a[0])) >> s);
}
