// Field readers of K0x records.
//
// K0x records store numbers big-endian, often as integers of the smallest
// fitting width scaled by a power of two. Positions are offsets into a record
// buffer; bytes past the end of the record read as zero.
//
// The readers are inline: the decoders call them for every field, and with
// the width and exponent known where they are called, each becomes a load,
// a shift and a multiplication.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "reader/k01_bytes.h"

inline std::uint8_t k01_get_u8(k01_bytes rec, std::uint16_t pos)
{
    return static_cast<std::uint8_t>(k01_load_uint(rec, pos, 1, k01_order::big));
}

// The byte-by-byte form of k01_get_uint, for the rare positions where the
// 16-bit position of a byte wraps around or the width exceeds four bytes.
std::uint32_t k01_get_uint_bytes(k01_bytes rec, std::uint16_t pos, unsigned width);

// `width` bytes as an unsigned big-endian number; width 0 gives 0; of more
// than four bytes only the last four count.
inline std::uint32_t k01_get_uint(k01_bytes rec, std::uint16_t pos, unsigned width)
{
    if (width <= 4 && std::size_t(pos) + width <= 0x10000)
        return static_cast<std::uint32_t>(k01_load_uint(rec, pos, width, k01_order::big));
    return k01_get_uint_bytes(rec, pos, width);
}

float k01_get_f32(k01_bytes rec, std::uint16_t pos);
double k01_get_f64(k01_bytes rec, std::uint16_t pos);

// 2^e as a double, built from its bits in the normal range.
inline double k01_pow2(int e)
{
    if (e < -1022 || e > 1023)
        return std::ldexp(1.0, e);
    return std::bit_cast<double>(std::uint64_t(1023 + e) << 52);
}

// An integer of `width` bytes (1 to 8) times 2^exponent. The first min(width,
// 4) bytes are the high part (signed when `is_signed`), the rest an unsigned
// low part: together one big-endian integer of `width` bytes, signed when
// `is_signed`.
inline double k01_get_scaled(k01_bytes rec, std::uint16_t pos, unsigned width, int exponent, bool is_signed)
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
    if (l == 0)
        return double(high) * k01_pow2(exponent); // scaling by a power of two is exact
    const std::uint64_t low = k01_load_uint(rec, std::size_t(pos) + 4, l, k01_order::big);
    // Both products are exact and so is their sum's one rounding.
    return double(high) * k01_pow2(int(8 * l) + exponent) + double(low) * k01_pow2(exponent);
}
void k01_get_bytes(void *dst, k01_bytes rec, std::uint16_t pos, std::uint16_t count);
