// Record layouts as data.
//
// Most record bodies are runs of fixed-width fields copied into a packed
// decoded structure. A layout is a table of k01_field entries, interpreted by
// one routine, k01_copy_fields, for both byte orders: DAT bodies are
// little-endian, K0x records big-endian, and where a K0x record has its DAT
// twin's layout at a shifted offset the same table is read with a shift.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/k01_bytes.h"

enum class k01_kind : std::uint8_t {
    u8,     // one byte
    u16,    // unsigned 16-bit
    u32,    // unsigned 32-bit
    f32,    // IEEE 754 single
    f64,    // IEEE 754 double
    bytes,  // `count` bytes copied unchanged
    u8_to_u32, // one byte stored zero-extended as a 32-bit number
};

constexpr unsigned k01_kind_width(k01_kind k)
{
    switch (k) {
    case k01_kind::u8: return 1;
    case k01_kind::u16: return 2;
    case k01_kind::u32: return 4;
    case k01_kind::f32: return 4;
    case k01_kind::f64: return 8;
    case k01_kind::bytes: return 1;
    case k01_kind::u8_to_u32: return 1;
    }
    return 0;
}

constexpr unsigned k01_kind_stored_width(k01_kind k)
{
    return k == k01_kind::u8_to_u32 ? 4 : k01_kind_width(k);
}

// `count` consecutive fields of one kind: the i-th is read at rec + i*width and
// stored at dst + i*stored_width. For k01_kind::bytes, `count` is the byte count.
struct k01_field {
    std::uint16_t rec;   // record offset (DAT: from the sync byte)
    std::uint16_t dst;   // offset in the decoded structure
    k01_kind kind;
    std::uint16_t count;
};

// The usual DAT case: the structure offset is the record offset minus 4.
constexpr k01_field k01_f(std::uint16_t rec, k01_kind kind, std::uint16_t count = 1)
{
    return k01_field{rec, static_cast<std::uint16_t>(rec - 4), kind, count};
}
// A field whose structure offset is given explicitly.
constexpr k01_field k01_fx(std::uint16_t rec, std::uint16_t dst, k01_kind kind, std::uint16_t count = 1)
{
    return k01_field{rec, dst, kind, count};
}

// End of the structure bytes a layout writes; a static_assert against the
// structure's size proves at compile time that the table cannot overrun it.
template <std::size_t N>
constexpr std::size_t k01_layout_end(const k01_field (&table)[N])
{
    std::size_t end = 0;
    for (const k01_field &f : table) {
        std::size_t e = f.dst + std::size_t(f.count) * k01_kind_stored_width(f.kind);
        if (e > end)
            end = e;
    }
    return end;
}

// Reads every field of `table` from `rec` (record offsets shifted by `shift`)
// into `dst`. Bytes past the end of `rec` read as zero; a field that would end
// beyond `dst_size` is not written.
void k01_copy_fields(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field *table,
                     std::size_t n, k01_order order, int shift = 0);

template <std::size_t N>
inline void k01_copy_layout(void *dst, std::size_t dst_size, k01_bytes rec, const k01_field (&table)[N],
                            k01_order order, int shift = 0)
{
    k01_copy_fields(dst, dst_size, rec, table, N, order, shift);
}
