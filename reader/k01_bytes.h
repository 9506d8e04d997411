// Byte-order reading over untrusted record bytes.
//
// Every multi-byte read in the library goes through k01_load (or, for fields
// whose bytes the caller knows are there, k01_be_value): the byte order is
// decided here and nowhere else. A read that reaches past the end of the
// view yields zero for the missing bytes instead of touching memory beyond it,
// so a record shorter than its layout decodes its absent tail as zeros.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

enum class k01_order : std::uint8_t { little, big };

typedef std::span<const std::uint8_t> k01_bytes;

// Unsigned big- or little-endian integer of `width` bytes (0 to 8) at `pos`.
// Bytes past the end of `b` count as zero.
inline std::uint64_t k01_load_uint(k01_bytes b, std::size_t pos, unsigned width, k01_order order)
{
    // The common case: a power-of-two width wholly inside the view, one load
    // and, when the stored order is not the host's, one byte swap.
    if (pos < b.size() && width <= b.size() - pos) {
        const std::uint8_t *p = b.data() + pos;
        const bool swap = (order == k01_order::big) == (std::endian::native == std::endian::little);
        switch (width) {
        case 1: return *p;
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return swap ? __builtin_bswap16(v) : v; }
        case 4: { std::uint32_t v; std::memcpy(&v, p, 4); return swap ? __builtin_bswap32(v) : v; }
        case 8: { std::uint64_t v; std::memcpy(&v, p, 8); return swap ? __builtin_bswap64(v) : v; }
        default: break;
        }
        // Widths of 3, 5, 6 and 7 bytes with eight bytes in the view: one
        // eight-byte load, the unwanted bytes shifted or masked away.
        if (width != 0 && width < 8 && b.size() - pos >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if constexpr (std::endian::native == std::endian::big)
                v = __builtin_bswap64(v); // the bytes as a little-endian number
            if (order == k01_order::big)
                return __builtin_bswap64(v) >> (64 - 8 * width);
            return v & ((std::uint64_t(1) << (8 * width)) - 1);
        }
    }
    std::uint8_t tmp[8] = {};
    if (width > 8)
        width = 8;
    if (pos < b.size()) {
        std::size_t avail = b.size() - pos;
        std::memcpy(tmp, b.data() + pos, avail < width ? avail : width);
    }
    std::uint64_t v = 0;
    if (order == k01_order::big) {
        for (unsigned i = 0; i < width; ++i)
            v = (v << 8) | tmp[i];
    } else {
        for (unsigned i = width; i-- > 0;)
            v = (v << 8) | tmp[i];
    }
    return v;
}

// A 2-, 4- or 8-byte number between host and big-endian order (the same
// swap both ways).
template <class T> inline T k01_big_endian(T v)
{
    if constexpr (std::endian::native == std::endian::big)
        return v;
    else if constexpr (sizeof v == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof v == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}

// A big-endian number of `width` bytes (0 to 8) at `p`, and its store (the
// number taken modulo 2^(8 width)), for callers that have checked that the
// bytes are there: the difference arithmetic over record fields. Each width
// is at most three loads or stores, none outside the field. Of a wider field
// the number is its last 8 bytes, and the store writes its first 8.
inline std::uint64_t k01_be_value(const std::uint8_t *p, unsigned width)
{
    const auto load = [p](unsigned at, auto v) {
        std::memcpy(&v, p + at, sizeof v);
        return std::uint64_t(k01_big_endian(v));
    };
    const std::uint16_t u16 = 0;
    const std::uint32_t u32 = 0;
    switch (width) {
    case 0: return 0;
    case 1: return p[0];
    case 2: return load(0, u16);
    case 3: return load(0, u16) << 8 | p[2];
    case 4: return load(0, u32);
    case 5: return load(0, u32) << 8 | p[4];
    case 6: return load(0, u32) << 16 | load(4, u16);
    case 7: return load(0, u32) << 24 | load(4, u16) << 8 | p[6];
    default: return load(width - 8, std::uint64_t(0));
    }
}
inline void k01_be_store_value(std::uint8_t *p, std::uint64_t v, unsigned width)
{
    const auto store = [p](unsigned at, auto x) {
        x = k01_big_endian(x);
        std::memcpy(p + at, &x, sizeof x);
    };
    switch (width) {
    case 0: return;
    case 1: p[0] = std::uint8_t(v); return;
    case 2: store(0, std::uint16_t(v)); return;
    case 3: store(0, std::uint16_t(v >> 8)); p[2] = std::uint8_t(v); return;
    case 4: store(0, std::uint32_t(v)); return;
    case 5: store(0, std::uint32_t(v >> 8)); p[4] = std::uint8_t(v); return;
    case 6: store(0, std::uint32_t(v >> 16)); store(4, std::uint16_t(v)); return;
    case 7: store(0, std::uint32_t(v >> 24)); store(4, std::uint16_t(v >> 8)); p[6] = std::uint8_t(v); return;
    default: store(0, v); return;
    }
}

// A host-order number of type T stored in `order` at `pos`.
template <class T>
inline T k01_load(k01_bytes b, std::size_t pos, k01_order order)
{
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8);
    std::uint64_t raw = k01_load_uint(b, pos, sizeof(T), order);
    if constexpr (std::is_floating_point_v<T>) {
        using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<T>(static_cast<U>(raw));
    } else {
        return static_cast<T>(raw);
    }
}

template <class T> inline T k01_le(k01_bytes b, std::size_t pos) { return k01_load<T>(b, pos, k01_order::little); }
template <class T> inline T k01_be(k01_bytes b, std::size_t pos) { return k01_load<T>(b, pos, k01_order::big); }

// Copies `count` bytes from `pos`; bytes past the end of `b` are written as zero.
inline void k01_load_bytes(void *dst, k01_bytes b, std::size_t pos, std::size_t count)
{
    std::size_t avail = pos < b.size() ? b.size() - pos : 0;
    std::size_t n = avail < count ? avail : count;
    if (n)
        std::memcpy(dst, b.data() + pos, n);
    if (n < count)
        std::memset(static_cast<std::uint8_t *>(dst) + n, 0, count - n);
}

// Stores a host-order value into a packed structure at byte offset `off`.
template <class T>
inline void k01_store(void *base, std::size_t off, T v)
{
    std::memcpy(static_cast<std::uint8_t *>(base) + off, &v, sizeof v);
}

template <class T>
inline T k01_fetch(const void *base, std::size_t off)
{
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t *>(base) + off, sizeof v);
    return v;
}

// Writes a host-order value in the given byte order (for the record writers
// and the synthetic file generators).
inline void k01_put_uint(std::uint8_t *dst, std::uint64_t v, unsigned width, k01_order order)
{
    for (unsigned i = 0; i < width; ++i) {
        unsigned shift = order == k01_order::big ? 8 * (width - 1 - i) : 8 * i;
        dst[i] = static_cast<std::uint8_t>(v >> shift);
    }
}
