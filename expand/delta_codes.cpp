// Difference codes over stored big-endian fields.
#include "expand/delta_codes.h"

#include <cstring>

void k01_byte_reader::take(std::uint8_t *dst, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = u8();
}

void k01_byte_writer::put(const std::uint8_t *src, std::size_t n)
{
    if (pos <= capacity && n <= capacity - pos)
        std::memcpy(data + pos, src, n);
    pos += n;
}

void beAdd(std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    unsigned carry = 0;
    for (std::size_t i = n; i-- > 0;) {
        const unsigned t = unsigned(a[i]) + b[i] + carry;
        a[i] = std::uint8_t(t);
        carry = t >> 8;
    }
}

bool beSub(std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    unsigned borrow = 0;
    for (std::size_t i = n; i-- > 0;) {
        const int t = int(a[i]) - int(b[i]) - int(borrow);
        a[i] = std::uint8_t(t);
        borrow = t < 0;
    }
    return borrow != 0;
}

void beExtrapolate(std::uint8_t *out, const std::uint8_t *older, const std::uint8_t *newer, std::size_t n)
{
    int carry = 0; // -2 to +1
    for (std::size_t i = n; i-- > 0;) {
        const int t = 2 * int(newer[i]) - int(older[i]) + carry;
        out[i] = std::uint8_t(t);
        carry = (t - (t & 0xFF)) / 256;
    }
}

void beShiftRight(std::uint8_t *a, std::size_t n, unsigned s)
{
    if (n == 0 || s == 0)
        return;
    if (s > 8)
        s = 8;
    for (std::size_t i = n - 1; i > 0; --i)
        a[i] = std::uint8_t(((unsigned(a[i - 1]) << 8 | a[i]) >> s) & 0xFF);
    a[0] = std::uint8_t(int(std::int8_t(a[0])) >> s);
}

void applyDelta(std::uint8_t *field, unsigned n, unsigned k, unsigned fullCode, const std::uint8_t *ref,
                k01_byte_reader *stream, k01_status *status)
{
    if (k == fullCode) {
        stream->take(field, n);
        return;
    }
    if (k > n || n > 8) {
        *status = 8;
        return;
    }
    std::memmove(field, ref, n);
    if (k == 0)
        return;
    // The magnitude right-aligned in n bytes, its sign bit taken out.
    std::uint8_t magnitude[8] = {};
    stream->take(magnitude + (n - k), k);
    const bool negative = magnitude[n - k] & 0x80;
    magnitude[n - k] &= 0x7F;
    if (negative)
        beSub(field, magnitude, n);
    else
        beAdd(field, magnitude, n);
}

void applySmallDelta(std::uint8_t *field, unsigned n, unsigned S, unsigned k, const std::uint8_t *ref,
                     k01_byte_reader *stream)
{
    if (k == S) {
        stream->take(field, n);
        return;
    }
    std::memmove(field, ref, n);
    if (n == 0 || n > 8)
        return; // fields of the compressed forms are 1 or 2 bytes wide
    // The change as an n-byte two's-complement number, added with carry.
    const int change = k < S ? int(k) : int(k) - int(2 * S);
    std::uint8_t addend[8];
    for (unsigned i = 0; i < n; ++i)
        addend[n - 1 - i] = std::uint8_t(i < 4 ? change >> (8 * i) : change >> 31);
    beAdd(field, addend, n);
}
