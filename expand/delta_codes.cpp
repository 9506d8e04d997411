// Difference codes over stored big-endian fields: the byte-wise arithmetic
// for strings wider than one 64-bit number, and the state images' copies.
#include "expand/delta_codes.h"

void k01_copy_image(void *to, const void *from, std::size_t n) { std::memcpy(to, from, n); }
void k01_clear_image(void *to, std::size_t n) { std::memset(to, 0, n); }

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
        carry = (t - (t & 0xFF)) / 256;
    }
}

void beShiftRightWide(std::uint8_t *a, std::size_t n, unsigned s)
{
    for (std::size_t i = n - 1; i > 0; --i)
        a[i] = std::uint8_t(((unsigned(a[i - 1]) << 8 | a[i]) >> s) & 0xFF);
    a[0] = std::uint8_t(int(std::int8_t(a[0])) >> s);
}
