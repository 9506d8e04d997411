#include "expand/field_readers.h"

#include <bit>
#include <cmath>

std::uint8_t k01_get_u8(k01_bytes rec, std::uint16_t pos)
{
    return static_cast<std::uint8_t>(k01_load_uint(rec, pos, 1, k01_order::big));
}

std::uint32_t k01_get_uint(k01_bytes rec, std::uint16_t pos, unsigned width)
{
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v = (v << 8) | k01_get_u8(rec, std::uint16_t(pos + i));
    return v;
}

float k01_get_f32(k01_bytes rec, std::uint16_t pos) { return k01_be<float>(rec, pos); }
double k01_get_f64(k01_bytes rec, std::uint16_t pos) { return k01_be<double>(rec, pos); }

// 2^e as a double, built from its bits in the normal range.
static double pow2(int e)
{
    if (e < -1022 || e > 1023)
        return std::ldexp(1.0, e);
    return std::bit_cast<double>(std::uint64_t(1023 + e) << 52);
}

double k01_get_scaled(k01_bytes rec, std::uint16_t pos, unsigned width, int exponent, bool is_signed)
{
    if (width == 0)
        return 0.0;
    if (width > 8)
        width = 8;
    const unsigned h = width < 4 ? width : 4;
    const unsigned l = width - h;
    std::int64_t high = std::int64_t(k01_load_uint(rec, pos, h, k01_order::big));
    if (is_signed && (high >> (8 * h - 1)) & 1)
        high -= std::int64_t(1) << (8 * h);
    const std::uint64_t low = k01_load_uint(rec, std::size_t(pos) + 4, l, k01_order::big);
    // Scaling by an exact power of two (exponents here stay far inside the
    // normal range) gives what ldexp gives, without a library call per field.
    return double(high) * pow2(int(8 * l) + exponent) + double(low) * pow2(exponent);
}

void k01_get_bytes(void *dst, k01_bytes rec, std::uint16_t pos, std::uint16_t count)
{
    k01_load_bytes(dst, rec, pos, count);
}
