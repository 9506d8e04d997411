// Layout tables of the DAT record types 0, 11, 15, 16, 17, 20, 27 to 34, 98,
// 99, 101 and 102 (structures in k01/rec_types.h and k01/meas_epoch.h).
//
// The fixed runs of fields are described once, as k01_field tables read by
// k01_copy_fields. The DAT decoders read them little-endian at the record
// offsets given; the K0x decoders read the same tables big-endian with a
// shift (for instance -1 for the selector-driven types, whose K0x fields sit
// one byte earlier). Flags, counts, selectors and length-driven blocks are
// handled by the few routines declared at the end of this header.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "k01/k01_records.h"
#include "reader/k01_layout.h"
#include "reader/layout_expansion.h"
#include "reader/rec_week_layouts.h"
// End of the structure bytes that a table writes (run-time sized tables).
constexpr std::size_t k01_fields_end(std::span<const k01_field> table, std::size_t base = 0)
{
    std::size_t end = 0;
    for (const k01_field &f : table) {
        std::size_t e = base + f.dst + std::size_t(f.count) * k01_kind_stored_width(f.kind);
        if (e > end)
            end = e;
    }
    return end;
}

// Bytes a table reads from the record, counted from offset 0 of the table
// (the entry size of the entry tables below).
constexpr std::size_t k01_fields_span(std::span<const k01_field> table)
{
    std::size_t end = 0;
    for (const k01_field &f : table) {
        std::size_t e = f.rec + std::size_t(f.count) * k01_kind_width(f.kind);
        if (e > end)
            end = e;
    }
    return end;
}

// A layout chosen by a selector (the first body byte of types 28, 32 and 33).
struct k01_selector_layout {
    std::uint8_t selector;
    std::span<const k01_field> fields;
};

// The position of `selector` in `layouts`, or layouts.size().
constexpr std::size_t k01_layout_index(std::span<const k01_selector_layout> layouts, unsigned selector)
{
    std::size_t i = 0;
    while (i < layouts.size() && layouts[i].selector != selector)
        ++i;
    return i;
}

// The layout of `selector` in `layouts`, or an empty span.
constexpr std::span<const k01_field> k01_find_layout(std::span<const k01_selector_layout> layouts,
                                                     unsigned selector)
{
    const std::size_t i = k01_layout_index(layouts, selector);
    return i < layouts.size() ? layouts[i].fields : std::span<const k01_field>{};
}

// k01_layout_index of the constant array S of selector layouts, from a
// table of every selector byte built at compile time.
// S may be any constant array of entries with a `selector` member (the
// layouts of a selector, the counted lists of type 33).
template <const auto &S>
inline constexpr std::array<std::uint8_t, 256> k01_selector_positions = [] {
    static_assert(std::size(S) < 256);
    std::array<std::uint8_t, 256> a{};
    for (unsigned s = 0; s < a.size(); ++s) {
        std::size_t i = 0;
        while (i < std::size(S) && S[i].selector != s)
            ++i;
        a[s] = std::uint8_t(i);
    }
    return a;
}();
template <const auto &S>
constexpr std::size_t k01_selected_index(unsigned selector)
{
    return selector < 256 ? k01_selector_positions<S>[selector] : std::size(S);
}
// The layout of `selector` in S (k01_find_layout without the search).
template <const auto &S>
constexpr std::span<const k01_field> k01_selected_layout(unsigned selector)
{
    const std::size_t i = k01_selected_index<S>(selector);
    return i < std::size(S) ? S[i].fields : std::span<const k01_field>{};
}

// Copies the layout of `selector` in the constant array S of selector
// layouts through its compiled copy; false, and nothing copied, when S has
// no fields for the selector.
template <const auto &S>
inline bool k01_copy_selected(void *dst, std::size_t dst_size, k01_bytes rec, unsigned selector, k01_order order,
                              int shift = 0)
{
    const std::size_t i = k01_selected_index<S>(selector);
    if (i >= std::size(S) || S[i].fields.empty())
        return false;
    k01_compiled_layouts<S>::copy[i](dst, dst_size, rec, order, shift);
    return true;
}

constexpr bool k01_layouts_fit(std::span<const k01_selector_layout> layouts, std::size_t size)
{
    for (const k01_selector_layout &l : layouts)
        if (k01_fields_end(l.fields) > size)
            return false;
    return true;
}

#pragma pack(push, 1)

inline constexpr k01_field k01_layout_rec0[] = {
    k01_f(4, k01_kind::u16, 4),
    k01_f(12, k01_kind::f64, 8),
    k01_f(76, k01_kind::u8, 6),
};

inline constexpr k01_field k01_layout_rec11[] = {
    k01_f(4, k01_kind::f64, 9),
    k01_f(76, k01_kind::u32),
    k01_f(80, k01_kind::u8, 2),
};
constexpr std::uint16_t K01_REC11_LISTS_AT = 82; // record offset of the first list

inline constexpr k01_field k01_layout_rec15[] = {
    k01_f(4, k01_kind::f64, 14),
    k01_f(116, k01_kind::u8, 8),
};

inline constexpr k01_field k01_layout_rec17[] = {
    k01_f(4, k01_kind::f64, 2),
    k01_f(20, k01_kind::u8),
};
constexpr std::uint16_t K01_REC17_ENTRIES_AT = 21;
// Entry tables, offsets relative to the entry's start in the record and in
// the structure.
inline constexpr k01_field k01_layout_rec17_entry[] = {
    k01_fx(0, 0, k01_kind::u8, 4),
    k01_fx(4, 4, k01_kind::u16, 2),
    k01_fx(8, 8, k01_kind::f64, 5),
};
inline constexpr k01_field k01_layout_rec17_entry_extra[] = {k01_fx(0, 48, k01_kind::f64, 3)};
inline constexpr k01_field k01_layout_rec17_entry_last[] = {k01_fx(0, 72, k01_kind::f64)};
constexpr std::uint8_t K01_REC17_FLAGSA_EXTRA = 0x01;
constexpr std::uint8_t K01_REC17_FLAGSB_LAST = 0x20;

inline constexpr k01_field k01_layout_rec20_0[] = {
    k01_f(4, k01_kind::f64),
    k01_f(12, k01_kind::u16, 4),
    k01_f(20, k01_kind::u32),
};
inline constexpr k01_field k01_layout_rec20_1[] = {k01_f(4, k01_kind::f64)};
constexpr std::uint16_t K01_REC20_DATA_AT = 12;

// ---------------------------------------------------------------- type 27
// The measurement epoch k01_meas_epoch_t (k01/meas_epoch.h), DAT form:
// blocks that each open with their length byte. Offsets are relative to the
// start of each block in the record and to its structure.
inline constexpr k01_field k01_layout_rec27_header[] = {
    k01_fx(0, 0, k01_kind::u8), k01_fx(1, 1, k01_kind::u16), k01_fx(3, 3, k01_kind::f64),
    k01_fx(11, 11, k01_kind::f32), k01_fx(15, 15, k01_kind::u8, 2),
};
inline constexpr k01_field k01_layout_rec27_drift[] = {k01_fx(0, offsetof(k01_meas_epoch_t, clkDrift), k01_kind::f32)};
inline constexpr k01_field k01_layout_rec27_raim[] = {k01_fx(0, offsetof(k01_meas_epoch_t, raimFault), k01_kind::u8)};
// The satellite block; record byte 2 holds rt_sattype (low 6 bits) and
// antennaNumber (top 2 bits) and is split by the decoder.
inline constexpr k01_field k01_layout_rec27_sv[] = {
    k01_fx(0, 0, k01_kind::u8, 2), k01_fx(3, 4, k01_kind::u8, 2), k01_fx(5, 6, k01_kind::u16, 2),
    k01_fx(9, 10, k01_kind::u8),
};
constexpr std::uint16_t K01_REC27_SV_TYPE_BYTE = 2;
inline constexpr k01_field k01_layout_rec27_slips[] = {k01_fx(0, offsetof(k01_meas_sv_t, geomSlipCount), k01_kind::u8, 3)};
// The signal block: record and structure offsets coincide.
inline constexpr k01_field k01_layout_rec27_meas[] = {
    k01_fx(0, 0, k01_kind::u8, 3), k01_fx(3, 3, k01_kind::u16), k01_fx(5, 5, k01_kind::f64, 2),
    k01_fx(21, 21, k01_kind::f32), k01_fx(25, 25, k01_kind::u8, 2),
};
inline constexpr k01_field k01_layout_rec27_flags2[] = {k01_fx(0, offsetof(k01_meas_data_t, measFlags2), k01_kind::u8)};
inline constexpr k01_field k01_layout_rec27_flags3[] = {k01_fx(0, offsetof(k01_meas_data_t, measFlags3), k01_kind::u8)};

inline constexpr k01_field k01_layout_rec28_1[] = {
    k01_f(5, k01_kind::u8), k01_f(6, k01_kind::u16), k01_f(8, k01_kind::u32),
    k01_f(12, k01_kind::u8, 2), k01_f(14, k01_kind::f64, 11),
};
inline constexpr k01_field k01_layout_rec28_2[] = {
    k01_f(5, k01_kind::u8), k01_f(6, k01_kind::u16), k01_f(8, k01_kind::u32),
    k01_f(12, k01_kind::u16), k01_f(14, k01_kind::u8, 3), k01_f(17, k01_kind::u32),
    k01_f(21, k01_kind::u8, 6), k01_f(27, k01_kind::f64, 14),
};
// Structure offsets 138, 139, 176 and 177 are not written.
inline constexpr k01_field k01_layout_rec28_3[] = {
    k01_f(5, k01_kind::u8), k01_f(6, k01_kind::u16), k01_f(8, k01_kind::u32),
    k01_f(12, k01_kind::u16), k01_f(14, k01_kind::u32), k01_f(18, k01_kind::f64, 15),
    k01_f(138, k01_kind::u8), k01_f(139, k01_kind::u16), k01_f(141, k01_kind::u8),
    k01_fx(142, 140, k01_kind::u32), k01_fx(146, 144, k01_kind::f64, 4),
    k01_fx(178, 178, k01_kind::u32), k01_fx(182, 182, k01_kind::f64, 4),
};
inline constexpr k01_field k01_layout_rec28_4[] = {
    k01_f(5, k01_kind::u8, 2), k01_f(7, k01_kind::u16), k01_f(9, k01_kind::u32),
    k01_f(13, k01_kind::u16), k01_f(15, k01_kind::u32), k01_f(19, k01_kind::f64, 15),
    k01_f(139, k01_kind::u8), k01_f(140, k01_kind::u16), k01_f(142, k01_kind::u32),
    k01_f(146, k01_kind::f64, 4), k01_f(178, k01_kind::u8), k01_f(179, k01_kind::f64),
    k01_f(187, k01_kind::u8),
};
inline constexpr k01_field k01_layout_rec28_8[] = {
    k01_f(5, k01_kind::u8), k01_f(6, k01_kind::u16), k01_f(8, k01_kind::u32),
    k01_f(12, k01_kind::u32), k01_f(16, k01_kind::u8, 2), k01_f(18, k01_kind::f64, 3),
    k01_f(42, k01_kind::u8), k01_f(43, k01_kind::u32), k01_f(47, k01_kind::u8),
    k01_f(48, k01_kind::u16, 4), k01_f(56, k01_kind::u32, 3),
};
inline constexpr k01_selector_layout k01_layouts_rec28[] = {
    {1, k01_layout_rec28_1}, {2, k01_layout_rec28_2}, {3, k01_layout_rec28_3}, {4, k01_layout_rec28_4}, {8, k01_layout_rec28_8},
};
// Selectors that carry the type-21 body.
constexpr bool k01_rec28_has_rec21_body(unsigned selector)
{
    return selector == 5 || selector == 6 || selector == 7 || selector == 9 || selector == 11 || selector == 13;
}
// The type-21 body without its tail (the tail is the last entry of its table).
inline constexpr std::span<const k01_field> k01_layout_rec28_rec21 =
    std::span<const k01_field>(k01_layout_rec21).first(std::size(k01_layout_rec21) - 1);
constexpr std::uint16_t K01_REC28_REC21_AT = 1;     // structure offset of the type-21 body
constexpr std::uint16_t K01_REC28_REC21_TAIL = 177; // first structure byte set to zero
constexpr std::uint16_t K01_REC28_REC21_TAIL_LEN = 10;

inline constexpr k01_field k01_layout_rec29_header[] = {
    k01_f(4, k01_kind::u8), k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8, 8),
};
inline constexpr k01_field k01_layout_rec29_position[] = {
    k01_f(19, k01_kind::u8), k01_f(20, k01_kind::f64, 6), k01_f(68, k01_kind::f32, 11),
};
constexpr std::uint16_t K01_REC29_BLOCKS_AT = 112; // record offset behind the position block
// The optional blocks, offsets relative to where each starts in the record.
inline constexpr k01_field k01_layout_rec29_corr[] = {
    k01_fx(0, 108, k01_kind::u8), k01_fx(1, 109, k01_kind::u8), k01_fx(2, 110, k01_kind::f32),
    k01_fx(6, 114, k01_kind::u8),
};
inline constexpr k01_field k01_layout_rec29_corr_opt1[] = {k01_fx(0, 115, k01_kind::u8)};
inline constexpr k01_field k01_layout_rec29_corr_opt2[] = {k01_fx(0, 117, k01_kind::u32, 3)};
inline constexpr k01_field k01_layout_rec29_corr_opt4[] = {k01_fx(0, 129, k01_kind::u32)};
inline constexpr k01_field k01_layout_rec29_extra[] = {
    k01_fx(0, 133, k01_kind::u8), k01_fx(1, 134, k01_kind::u32, 2), k01_fx(9, 142, k01_kind::u8),
};
constexpr std::uint16_t K01_REC29_CLOCK_AT = 147;  // structure offset of the clock block
constexpr std::uint16_t K01_REC29_SVLIST_AT = 222; // structure offset of the satellite list
// The head of a clock-systems block: length, reference system, count.
inline constexpr k01_field k01_layout_clock_head[] = {k01_fx(0, 0, k01_kind::u8, 3)};
// Its items, from record offset 3: 9 bytes each, a u8 type then an f64
// value. The types are kept as a list at structure offset 3, the values as a
// list at 11; each list is read as entries of 9 record bytes.
constexpr std::uint16_t K01_CLOCK_ITEMS_AT = 3;
constexpr std::uint16_t K01_CLOCK_ITEM_BYTES = 9;
constexpr std::uint16_t K01_CLOCK_TYPES_AT = 3;
constexpr std::uint16_t K01_CLOCK_VALUES_AT = 11;
inline constexpr k01_field k01_layout_clock_type[] = {k01_fx(0, 0, k01_kind::u8)};
inline constexpr k01_field k01_layout_clock_value[] = {k01_fx(1, 0, k01_kind::f64)};
// One entry of the satellite list: three bytes as they stand.
inline constexpr k01_field k01_layout_rec29_sv_entry[] = {k01_fx(0, 0, k01_kind::u8, 3)};
constexpr std::uint8_t K01_REC29_FLAG_EXTRA = 0x02;
constexpr std::uint8_t K01_REC29_FLAG_CLOCK = 0x10;
constexpr bool k01_rec29_has_corr(unsigned fixType) { return fixType >= 3 && fixType <= 6; }

struct k01_rec30_block {
    std::uint16_t slot;      // structure offset of the block's length byte
    std::uint8_t copy_cap;   // non-zero: the block is `length` bytes, at most copy_cap kept
    std::uint8_t nfields;
    k01_kind field[8];
};
inline constexpr k01_field k01_layout_rec30_0[] = {k01_f(4, k01_kind::bytes, 8)};
inline constexpr k01_rec30_block k01_rec30_sub1_blocks[] = {
    {1, 0, 2, {k01_kind::u32, k01_kind::u16}},
    {22, 32, 0, {}},
    {55, 32, 0, {}},
    {88, 0, 3, {k01_kind::u16, k01_kind::u16, k01_kind::u16}},
    {109, 0, 1, {k01_kind::u8}},
    {130, 0, 3, {k01_kind::u32, k01_kind::u8, k01_kind::u8}},
    {151, 0, 4, {k01_kind::u8, k01_kind::u8, k01_kind::u8, k01_kind::u8}},
    {172, 0, 2, {k01_kind::u8, k01_kind::u8}},
    {193, 0, 1, {k01_kind::u8}},
};
inline constexpr k01_rec30_block k01_rec30_sub2_blocks[] = {
    {1, 0, 3, {k01_kind::u8, k01_kind::u8, k01_kind::u8}},
    {22, 0, 3, {k01_kind::u8, k01_kind::u8, k01_kind::u8}},
    {43, 0, 3, {k01_kind::u8, k01_kind::u8, k01_kind::u8}},
    {64, 0, 8, {k01_kind::u8, k01_kind::u8, k01_kind::u8, k01_kind::u8, k01_kind::u8, k01_kind::u8, k01_kind::u8, k01_kind::u8}},
    {85, 0, 3, {k01_kind::u8, k01_kind::u8, k01_kind::u8}},
};
inline constexpr k01_rec30_block k01_rec30_sub3_blocks[] = {
    {1, 0, 2, {k01_kind::u32, k01_kind::u32}},
    {22, 0, 3, {k01_kind::u8, k01_kind::u8, k01_kind::u8}},
    {43, 0, 2, {k01_kind::u32, k01_kind::u32}},
};
// The block list of a subtype (1 to 3), or an empty span.
constexpr std::span<const k01_rec30_block> k01_rec30_blocks(unsigned subtype)
{
    switch (subtype) {
    case 1: return k01_rec30_sub1_blocks;
    case 2: return k01_rec30_sub2_blocks;
    case 3: return k01_rec30_sub3_blocks;
    default: return {};
    }
}
constexpr std::size_t k01_rec30_block_end(const k01_rec30_block &b)
{
    std::size_t n = b.copy_cap;
    for (unsigned i = 0; i < b.nfields; ++i)
        n += k01_kind_width(b.field[i]);
    return b.slot + 1 + n;
}

inline constexpr k01_field k01_layout_rec31[] = {
    k01_f(4, k01_kind::u16), k01_f(6, k01_kind::u8), k01_f(7, k01_kind::u8),
};
constexpr std::uint16_t K01_REC31_LIST_AT = 8;

inline constexpr k01_field k01_layout_rec32_3[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::f64, 3), k01_f(35, k01_kind::u8), k01_f(36, k01_kind::f64, 2),
    k01_f(52, k01_kind::u16), k01_f(54, k01_kind::u32), k01_f(58, k01_kind::u16, 4), k01_f(66, k01_kind::f64, 2), k01_f(82, k01_kind::u32),
    k01_f(86, k01_kind::u16),
};
inline constexpr k01_field k01_layout_rec32_4[] = {
    k01_f(5, k01_kind::u8, 3), k01_f(8, k01_kind::u16), k01_f(10, k01_kind::u32), k01_f(14, k01_kind::f64, 3), k01_f(38, k01_kind::u8),
    k01_f(39, k01_kind::f64, 2), k01_f(55, k01_kind::u16), k01_f(57, k01_kind::u32), k01_f(61, k01_kind::u16, 4), k01_f(69, k01_kind::f64, 2),
    k01_f(85, k01_kind::u32), k01_f(89, k01_kind::u16),
};
inline constexpr k01_field k01_layout_rec32_5[] = {k01_f(5, k01_kind::f64, 11), k01_f(93, k01_kind::u16, 5)};
inline constexpr k01_field k01_layout_rec32_6[] = {
    k01_f(5, k01_kind::u8, 2), k01_f(7, k01_kind::u16, 2), k01_f(11, k01_kind::u32), k01_f(15, k01_kind::u8), k01_f(16, k01_kind::f64, 8),
};
inline constexpr k01_selector_layout k01_layouts_rec32[] = {
    {3, k01_layout_rec32_3}, {4, k01_layout_rec32_4}, {5, k01_layout_rec32_5}, {6, k01_layout_rec32_6},
};

inline constexpr k01_field k01_layout_rec33_1[] = {k01_f(5, k01_kind::u8, 6), k01_f(11, k01_kind::u16), k01_f(13, k01_kind::f64)};
inline constexpr k01_field k01_layout_rec33_2[] = {k01_f(5, k01_kind::f64, 3), k01_f(29, k01_kind::u8), k01_f(30, k01_kind::u16, 2)};
// Structure offset 10 is set to 0 by the decoder.
inline constexpr k01_field k01_layout_rec33_4[] = {
    k01_f(5, k01_kind::u32), k01_f(9, k01_kind::u8, 5), k01_fx(14, 11, k01_kind::u32), k01_fx(18, 15, k01_kind::u16),
    k01_fx(20, 17, k01_kind::u32, 9), k01_fx(56, 53, k01_kind::u8), k01_fx(57, 54, k01_kind::f64),
};
inline constexpr k01_field k01_layout_rec33_13[] = {k01_f(5, k01_kind::u8), k01_fx(6, 2, k01_kind::u16)};
inline constexpr k01_field k01_layout_rec33_14[] = {
    k01_f(5, k01_kind::f64, 4), k01_f(37, k01_kind::u32, 12), k01_f(85, k01_kind::u8, 2), k01_f(87, k01_kind::u32, 2), k01_f(95, k01_kind::u8, 2),
};
inline constexpr k01_field k01_layout_rec33_15[] = {
    k01_f(5, k01_kind::f64, 2), k01_f(21, k01_kind::u32), k01_f(25, k01_kind::f64), k01_f(33, k01_kind::u32), k01_f(37, k01_kind::f64, 6),
    k01_f(85, k01_kind::u32, 6), k01_f(109, k01_kind::u8),
};
inline constexpr k01_field k01_layout_rec33_16[] = {k01_f(5, k01_kind::u8, 3)};
inline constexpr k01_field k01_layout_rec33_17[] = {k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8, 3)};
inline constexpr k01_field k01_layout_rec33_18[] = {k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8)};
inline constexpr k01_field k01_layout_rec33_19[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8, 4), k01_f(15, k01_kind::f64, 3), k01_f(39, k01_kind::u32, 15),
};
inline constexpr k01_field k01_layout_rec33_20[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8, 2), k01_f(13, k01_kind::u32, 5),
};
inline constexpr k01_field k01_layout_rec33_21[] = {k01_f(5, k01_kind::u32), k01_f(9, k01_kind::u16)};
inline constexpr k01_field k01_layout_rec33_22[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8, 2), k01_f(13, k01_kind::u32), k01_f(17, k01_kind::f64, 3),
};
inline constexpr k01_field k01_layout_rec33_23[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u16), k01_f(13, k01_kind::u32, 10), k01_f(53, k01_kind::f64, 3),
    k01_fx(125, 145, k01_kind::u8, 2),
};
inline constexpr k01_field k01_layout_rec33_25[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8, 2), k01_f(13, k01_kind::u32, 17), k01_f(81, k01_kind::u16, 2),
    k01_f(85, k01_kind::u8, 3), k01_f(88, k01_kind::u16),
};
inline constexpr k01_field k01_layout_rec33_26[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u16, 30), k01_f(71, k01_kind::u8, 2),
};
inline constexpr k01_field k01_layout_rec33_27[] = {
    k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32), k01_f(11, k01_kind::u8, 2), k01_f(13, k01_kind::u16), k01_f(15, k01_kind::f64, 3),
    k01_f(39, k01_kind::u8, 3), k01_f(42, k01_kind::u32), k01_f(46, k01_kind::u16), k01_f(48, k01_kind::u32), k01_f(52, k01_kind::f64, 3),
    k01_f(76, k01_kind::u16), k01_f(78, k01_kind::u32), k01_f(82, k01_kind::f64, 3),
};
// The fixed part of every selector with a layout (selector 3 and 5 to 12 have
// none: they are counted runs).
inline constexpr k01_selector_layout k01_layouts_rec33[] = {
    {1, k01_layout_rec33_1}, {2, k01_layout_rec33_2}, {4, k01_layout_rec33_4}, {13, k01_layout_rec33_13},
    {14, k01_layout_rec33_14}, {15, k01_layout_rec33_15}, {16, k01_layout_rec33_16}, {17, k01_layout_rec33_17},
    {18, k01_layout_rec33_18}, {19, k01_layout_rec33_19}, {20, k01_layout_rec33_20}, {21, k01_layout_rec33_21},
    {22, k01_layout_rec33_22}, {23, k01_layout_rec33_23}, {25, k01_layout_rec33_25}, {26, k01_layout_rec33_26},
    {27, k01_layout_rec33_27},
};
// Selector 1: optional 4-byte values by bits of record byte 7, then a u16.
constexpr std::uint16_t K01_REC33_SEL1_FLAGS = 7;
constexpr std::uint16_t K01_REC33_SEL1_OPT_AT = 21;
// Selector 3: triplets whose bytes go to three parallel lists.
constexpr unsigned K01_REC33_MAX_TRIPLETS = 82;
constexpr std::uint16_t K01_REC33_TRIPLET_LISTS[3] = {2, 84, 166};
// Selectors 5 to 12: a run of doubles from structure offset 2.
constexpr unsigned K01_REC33_MAX_DOUBLES = 57;
// Counted entries: record start, entry tables, structure start, capacity.
inline constexpr k01_field k01_layout_rec33_13_entry[] = {k01_fx(0, 0, k01_kind::u32), k01_fx(4, 4, k01_kind::u16, 6)};
inline constexpr k01_field k01_layout_rec33_17_entry[] = {k01_fx(0, 0, k01_kind::u16), k01_fx(2, 2, k01_kind::u32, 4)};
inline constexpr k01_field k01_layout_rec33_18_entry[] = {k01_fx(0, 0, k01_kind::u16), k01_fx(2, 2, k01_kind::u32, 3)};
inline constexpr k01_field k01_layout_rec33_double_entry[] = {k01_fx(0, 0, k01_kind::f64)};
struct k01_rec33_list {
    std::uint8_t selector;
    std::uint16_t count_at;   // record offset of the count byte
    std::uint16_t rec_at;     // record offset of the first entry
    std::uint16_t dst_at;     // structure offset of the first entry
    std::uint16_t max;        // entries the structure holds
    std::span<const k01_field> fields; // the entry table
};
inline constexpr k01_rec33_list k01_rec33_lists[] = {
    {13, 5, 8, 4, 28, k01_layout_rec33_13_entry},
    {16, 7, 8, 4, 30, k01_layout_rec33_double_entry},
    {17, 13, 14, 10, 25, k01_layout_rec33_17_entry},
    {18, 11, 12, 8, 32, k01_layout_rec33_18_entry},
};
constexpr std::uint16_t K01_REC33_SEL16_LIMIT = 8;  // record byte 6 above this: not decoded
constexpr std::uint8_t K01_REC33_SEL17_FLAG = 0x80; // record byte 12: four u8 behind the entries
constexpr std::uint16_t K01_REC33_SEL17_TAIL = 460;
inline constexpr k01_field k01_layout_rec33_17_tail[] = {k01_fx(0, K01_REC33_SEL17_TAIL, k01_kind::u8, 4)};
// Symmetric 3 x 3 matrices: six stored values (upper triangle by rows) at
// `rec`, expanded to all nine values by rows at `dst`.
struct k01_rec33_matrix {
    std::uint8_t selector;
    std::uint16_t rec;
    std::uint16_t dst;
};
inline constexpr k01_rec33_matrix k01_rec33_matrices[] = {{22, 41, 37}, {23, 77, 73}};

inline constexpr k01_field k01_layout_rec34[] = {k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u8)};
inline constexpr k01_field k01_layout_rec34_1_entry[] = {k01_fx(0, 0, k01_kind::f64), k01_fx(8, 8, k01_kind::u32)};
inline constexpr k01_field k01_layout_rec34_2_entry[] = {
    k01_fx(0, 0, k01_kind::f64), k01_fx(8, 8, k01_kind::u32, 4), k01_fx(24, 24, k01_kind::u8),
};
constexpr std::uint16_t K01_REC34_ENTRIES_AT = 8;
constexpr unsigned K01_REC34_SEL1_MAX = 104;
constexpr unsigned K01_REC34_SEL2_MAX = 50;

inline constexpr k01_field k01_layout_rec98[] = {k01_f(4, k01_kind::u8), k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32)};
inline constexpr k01_field k01_layout_rec98_extra[] = {k01_f(11, k01_kind::u8)};
constexpr std::uint8_t K01_REC98_FLAG_EXTRA = 0x80;
constexpr std::uint16_t K01_REC98_PAYLOAD_AT = 11; // 12 with the extra byte

inline constexpr k01_field k01_layout_rec99[] = {k01_f(4, k01_kind::u8), k01_f(5, k01_kind::u16), k01_f(7, k01_kind::u32)};
constexpr std::uint16_t K01_REC99_PAYLOAD_AT = 11;

inline constexpr k01_field k01_layout_rec101[] = {k01_f(4, k01_kind::f64, 5), k01_f(44, k01_kind::u8, 2)};

inline constexpr k01_field k01_layout_rec102[] = {k01_f(4, k01_kind::f64, 2), k01_f(20, k01_kind::u8)};
inline constexpr k01_field k01_layout_rec102_entry[] = {k01_fx(0, 0, k01_kind::u8, 2), k01_fx(2, 2, k01_kind::f64, 4)};
constexpr std::uint16_t K01_REC102_ENTRIES_AT = 21;

#pragma pack(pop)

static_assert(k01_fields_span(k01_layout_rec27_header) == 17 && k01_layout_end(k01_layout_rec27_header) == 17);
static_assert(k01_fields_span(k01_layout_rec27_sv) == 10 && k01_layout_end(k01_layout_rec27_sv) == 11);
static_assert(k01_fields_span(k01_layout_rec27_meas) == 27 && k01_layout_end(k01_layout_rec27_meas) == 27);
static_assert(offsetof(rec29_t, clock) == K01_REC29_CLOCK_AT);
static_assert(offsetof(rec29_t, svListLen) == K01_REC29_SVLIST_AT && offsetof(rec29_t, sv) == 223);

// Every fixed layout ends where its record does (record lengths of the format).
static_assert(k01_fields_span(k01_layout_rec0) == 82 && k01_fields_span(k01_layout_rec15) == 124 &&
              k01_fields_span(k01_layout_rec101) == 46 && k01_fields_span(k01_layout_rec20_0) == 24);
static_assert(k01_fields_span(k01_layout_rec28_1) == 102 && k01_fields_span(k01_layout_rec28_2) == 139 &&
              k01_fields_span(k01_layout_rec28_3) == 214 && k01_fields_span(k01_layout_rec28_4) == 188 &&
              k01_fields_span(k01_layout_rec28_8) == 68);
static_assert(k01_fields_span(k01_layout_rec29_position) == K01_REC29_BLOCKS_AT &&
              k01_fields_span(k01_layout_rec29_extra) == 10 && k01_fields_span(k01_layout_rec29_corr) == 7);
static_assert(k01_fields_span(k01_layout_rec32_3) == 88 && k01_fields_span(k01_layout_rec32_4) == 91 &&
              k01_fields_span(k01_layout_rec32_5) == 103 && k01_fields_span(k01_layout_rec32_6) == 80);
static_assert(k01_fields_span(k01_layout_rec33_1) == K01_REC33_SEL1_OPT_AT && k01_fields_span(k01_layout_rec33_2) == 34 &&
              k01_fields_span(k01_layout_rec33_4) == 65 && k01_fields_span(k01_layout_rec33_13) == 8 &&
              k01_fields_span(k01_layout_rec33_14) == 97 && k01_fields_span(k01_layout_rec33_15) == 110 &&
              k01_fields_span(k01_layout_rec33_16) == 8 && k01_fields_span(k01_layout_rec33_17) == 14 &&
              k01_fields_span(k01_layout_rec33_18) == 12 && k01_fields_span(k01_layout_rec33_19) == 99 &&
              k01_fields_span(k01_layout_rec33_20) == 33 && k01_fields_span(k01_layout_rec33_21) == 11 &&
              k01_fields_span(k01_layout_rec33_22) == 41 && k01_fields_span(k01_layout_rec33_23) == 127 &&
              k01_fields_span(k01_layout_rec33_25) == 90 && k01_fields_span(k01_layout_rec33_26) == 73 &&
              k01_fields_span(k01_layout_rec33_27) == 106);
static_assert(k01_fields_span(k01_layout_rec98) == K01_REC98_PAYLOAD_AT &&
              k01_fields_span(k01_layout_rec99) == K01_REC99_PAYLOAD_AT &&
              k01_fields_span(k01_layout_rec31) == K01_REC31_LIST_AT &&
              k01_fields_span(k01_layout_rec102) == K01_REC102_ENTRIES_AT &&
              k01_fields_span(k01_layout_rec17) == K01_REC17_ENTRIES_AT &&
              k01_fields_span(k01_layout_rec11) == K01_REC11_LISTS_AT);

// Every table stays inside its structure.
static_assert(k01_layout_end(k01_layout_rec0) == sizeof(rec0_t));
static_assert(k01_layout_end(k01_layout_rec11) == offsetof(rec11_t, lists));
static_assert(k01_layout_end(k01_layout_rec15) == sizeof(rec15_t));
static_assert(k01_layout_end(k01_layout_rec17) == offsetof(rec17_t, entry));
static_assert(k01_layout_end(k01_layout_rec17_entry_last) == sizeof(rec17_entry_t));
static_assert(k01_fields_span(k01_layout_rec17_entry) == 48);
static_assert(k01_layout_end(k01_layout_rec20_0) == 20);
static_assert(k01_layouts_fit(k01_layouts_rec28, sizeof(rec28_t)));
static_assert(k01_layout_end(k01_layout_rec28_3) == sizeof(rec28_t));
static_assert(k01_layout_rec21[std::size(k01_layout_rec21) - 1].dst == 176 &&
              k01_fields_end(k01_layout_rec28_rec21, K01_REC28_REC21_AT) == K01_REC28_REC21_TAIL &&
              K01_REC28_REC21_TAIL + K01_REC28_REC21_TAIL_LEN <= sizeof(rec28_t));
static_assert(k01_layout_end(k01_layout_rec29_header) == offsetof(rec29_t, posLen));
static_assert(k01_layout_end(k01_layout_rec29_position) == offsetof(rec29_t, corrLen));
static_assert(k01_layout_end(k01_layout_rec29_corr_opt4) == offsetof(rec29_t, extraLen));
static_assert(k01_layout_end(k01_layout_rec29_extra) == offsetof(rec29_t, spare1));
// Every block lies inside the structure and its fields are numbers (or
// bytes) stored at their own width, so that in the host's order the fields
// of a block are one run of bytes.
constexpr bool k01_rec30_blocks_are_runs(std::span<const k01_rec30_block> blocks)
{
    for (const k01_rec30_block &b : blocks) {
        if (k01_rec30_block_end(b) > sizeof(rec30_t))
            return false;
        for (unsigned i = 0; i < b.nfields; ++i)
            if (k01_kind_width(b.field[i]) != k01_kind_stored_width(b.field[i]))
                return false;
    }
    return true;
}
static_assert(k01_rec30_blocks_are_runs(k01_rec30_sub1_blocks) && k01_rec30_blocks_are_runs(k01_rec30_sub2_blocks) &&
              k01_rec30_blocks_are_runs(k01_rec30_sub3_blocks));
static_assert(sizeof(rec30_t) <= k01_record_capacity(30));
static_assert(k01_rec30_block_end(k01_rec30_sub1_blocks[8]) <= sizeof(rec30_t));
static_assert(k01_rec30_block_end(k01_rec30_sub1_blocks[1]) == k01_rec30_sub1_blocks[2].slot);
static_assert(k01_layouts_fit(k01_layouts_rec32, sizeof(rec32_t)));
static_assert(k01_layout_end(k01_layout_rec32_5) == sizeof(rec32_t));
static_assert(k01_layouts_fit(k01_layouts_rec33, sizeof(rec33_t)));
static_assert(2 + 8 * K01_REC33_MAX_DOUBLES <= sizeof(rec33_t));
static_assert(K01_REC33_TRIPLET_LISTS[2] + K01_REC33_MAX_TRIPLETS <= sizeof(rec33_t));
static_assert(k01_fields_span(k01_layout_rec33_13_entry) == 16 && 4 + 16 * 28 <= sizeof(rec33_t));
static_assert(k01_fields_span(k01_layout_rec33_17_entry) == 18 && 10 + 18 * 25 == K01_REC33_SEL17_TAIL);
static_assert(k01_fields_span(k01_layout_rec33_18_entry) == 14 && 8 + 14 * 32 <= sizeof(rec33_t));
static_assert(k01_fields_span(k01_layout_rec34_1_entry) == 12 && 4 + 12 * K01_REC34_SEL1_MAX <= sizeof(rec34_t));
static_assert(k01_fields_span(k01_layout_rec34_2_entry) == 25 && 4 + 25 * K01_REC34_SEL2_MAX <= sizeof(rec34_t));
static_assert(k01_fields_span(k01_layout_rec102_entry) == sizeof(rec102_entry_t));

// ---------------------------------------------------------------- routines
// Shared by the DAT decoders and the K0x decoders (which pass big-endian and
// their own offsets). None of them reads past `rec` (missing bytes read as
// zero) or writes past the structure.

// Reads `table` with its record offsets counted from `pos` and returns the
// record position behind it (the table's span).
inline std::size_t k01_copy_at(void *dst, std::size_t dst_size, k01_bytes rec, std::size_t pos,
                               std::span<const k01_field> table, k01_order order)
{
    // A table that starts past the record reads zeros, as from its end.
    const std::size_t from = pos < rec.size() ? pos : rec.size();
    k01_copy_fields(dst, dst_size, rec, table.data(), table.size(), order, int(from));
    return pos + k01_fields_span(table);
}

// One number of `kind` at record position `pos` into dst + `at`, through the
// compiled one-field tables below.
inline constexpr k01_field k01_layout_one_u8[] = {k01_fx(0, 0, k01_kind::u8)};
inline constexpr k01_field k01_layout_one_u16[] = {k01_fx(0, 0, k01_kind::u16)};
inline constexpr k01_field k01_layout_one_u32[] = {k01_fx(0, 0, k01_kind::u32)};
inline constexpr k01_field k01_layout_one_f32[] = {k01_fx(0, 0, k01_kind::f32)};
inline constexpr k01_field k01_layout_one_f64[] = {k01_fx(0, 0, k01_kind::f64)};
inline constexpr k01_field k01_layout_one_u8_to_u32[] = {k01_fx(0, 0, k01_kind::u8_to_u32)};
// Inline, so that a kind known to the caller picks its table at compile time.
inline void k01_copy_one(std::uint8_t *dst, std::size_t dst_size, k01_bytes rec, std::size_t pos, std::size_t at,
                         k01_kind kind, k01_order order)
{
    using k01_expansion::table_source;
    if (at > dst_size)
        return; // the field would end beyond the structure: not written
    dst += at;
    dst_size -= at;
    switch (kind) {
    case k01_kind::u8:
    case k01_kind::bytes: k01_copy_source_from<table_source<k01_layout_one_u8>>(dst, dst_size, rec, order, pos); return;
    case k01_kind::u16: k01_copy_source_from<table_source<k01_layout_one_u16>>(dst, dst_size, rec, order, pos); return;
    case k01_kind::u32: k01_copy_source_from<table_source<k01_layout_one_u32>>(dst, dst_size, rec, order, pos); return;
    case k01_kind::f32: k01_copy_source_from<table_source<k01_layout_one_f32>>(dst, dst_size, rec, order, pos); return;
    case k01_kind::f64: k01_copy_source_from<table_source<k01_layout_one_f64>>(dst, dst_size, rec, order, pos); return;
    case k01_kind::u8_to_u32:
        k01_copy_source_from<table_source<k01_layout_one_u8_to_u32>>(dst, dst_size, rec, order, pos);
        return;
    }
}

// The same for a compiled table named at compile time (see k01_copy_table).
template <const auto &T>
inline std::size_t k01_copy_at(void *dst, std::size_t dst_size, k01_bytes rec, std::size_t pos, k01_order order)
{
    const std::size_t from = pos < rec.size() ? pos : rec.size();
    k01_copy_source_from<k01_expansion::table_source<T>>(dst, dst_size, rec, order, from);
    return pos + k01_fields_span(T);
}

// Reads up to `count` entries of `rec_stride` record bytes from `pos`, each
// by `entry` (offsets relative to the entry), into `dst` + i * `dst_stride`.
// Stops at `max` entries and at the first entry that would start at or past
// the end of `rec`. Returns the number of entries read.
unsigned k01_copy_entries(void *dst, std::size_t dst_size, std::size_t dst_stride, k01_bytes rec,
                          std::size_t pos, std::size_t rec_stride, unsigned count, unsigned max,
                          std::span<const k01_field> entry, k01_order order);

// The walk over the entries of k01_copy_entries, from entry `first` on:
// copy(out, room, at) copies one entry from record position `at` into `out`,
// which has `room` bytes.
template <class Copy>
inline unsigned k01_each_entry(void *dst, std::size_t dst_size, std::size_t dst_stride, k01_bytes rec,
                               std::size_t pos, std::size_t rec_stride, unsigned count, unsigned max, Copy &&copy,
                               unsigned first = 0)
{
    auto *out = static_cast<std::uint8_t *>(dst);
    unsigned i = first;
    for (; i < count && i < max; ++i) {
        const std::size_t at = pos + i * rec_stride;
        const std::size_t base = i * dst_stride;
        if (at >= rec.size() || base >= dst_size)
            break;
        copy(out + base, dst_size - base, at);
    }
    return i;
}

// k01_copy_entries for a compiled entry table Src (see k01_copy_source).
// The entries that lie whole inside the record and the structure are
// copied by the compiled copy without a check each; an entry whose fields
// continue each other in the record and the structure, at strides of its
// own size, is stored as it stands, so all of them are one copy. The entries
// behind them, cut by the end of the record or the structure, go through
// k01_copy_source one by one.
template <class Src>
inline unsigned k01_copy_entries_of(void *dst, std::size_t dst_size, std::size_t dst_stride, k01_bytes rec,
                                    std::size_t pos, std::size_t rec_stride, unsigned count, unsigned max,
                                    k01_order order)
{
    static constexpr k01_expanded_layout e = k01_expansion::expand_source<Src>();
    static_assert(e.rec_end > 0 && e.dst_end > 0, "an entry table reads and writes something");
    using little = k01_expansion::compiled<Src, k01_order::little>;
    auto *out = static_cast<std::uint8_t *>(dst);
    const unsigned limit = count < max ? count : max;
    unsigned i = 0;
    if (limit && rec_stride && dst_stride && pos <= rec.size() && e.rec_end <= rec.size() - pos &&
        e.dst_end <= dst_size) {
        // Entries that fit whole, by the record and by the structure; the
        // usual case, all of them, costs no division.
        const std::size_t rec_room = rec.size() - pos - e.rec_end, dst_room = dst_size - e.dst_end;
        const std::size_t last = limit - 1u;
        std::size_t rec_span, dst_span;
        const bool rec_all = !__builtin_mul_overflow(last, rec_stride, &rec_span) && rec_span <= rec_room;
        const bool dst_all = !__builtin_mul_overflow(last, dst_stride, &dst_span) && dst_span <= dst_room;
        const std::size_t by_rec = rec_all ? limit : rec_room / rec_stride + 1;
        const std::size_t by_dst = dst_all ? limit : dst_room / dst_stride + 1;
        const std::size_t whole = std::min(by_rec, by_dst);
        if (little::run_bytes && order == k01_order::little && rec_stride == little::run_bytes &&
            dst_stride == little::run_bytes) {
            std::memcpy(out, rec.data() + pos, whole * little::run_bytes);
        } else {
            for (std::size_t k = 0; k < whole; ++k)
                k01_expansion::copy_in_order<Src>(out + k * dst_stride, rec.data(), order,
                                                  std::ptrdiff_t(pos + k * rec_stride));
        }
        i = unsigned(whole);
    }
    return k01_each_entry(
        dst, dst_size, dst_stride, rec, pos, rec_stride, count, max,
        [&](std::uint8_t *o, std::size_t room, std::size_t at) { k01_copy_source_from<Src>(o, room, rec, order, at); },
        i);
}

// The same for an entry table T named at compile time.
template <const auto &T>
inline unsigned k01_copy_entries(void *dst, std::size_t dst_size, std::size_t dst_stride, k01_bytes rec,
                                 std::size_t pos, std::size_t rec_stride, unsigned count, unsigned max,
                                 k01_order order)
{
    return k01_copy_entries_of<k01_expansion::table_source<T>>(dst, dst_size, dst_stride, rec, pos, rec_stride,
                                                               count, max, order);
}

// The entry tables of a constant array S of lists (each with its table in
// `fields`), compiled: copy[i] copies the entries of S[i] as
// k01_copy_entries does. For the decoders that pick their list at run time.
template <const auto &S>
struct k01_compiled_entries {
    using copy_fn = unsigned (*)(void *dst, std::size_t dst_size, std::size_t dst_stride, k01_bytes rec,
                                 std::size_t pos, std::size_t rec_stride, unsigned count, unsigned max,
                                 k01_order order);
    template <std::size_t... I>
    static constexpr std::array<copy_fn, sizeof...(I)> make(std::index_sequence<I...>)
    {
        return {&k01_copy_entries_of<k01_expansion::element_source<S, I>>...};
    }
    static constexpr std::array<copy_fn, std::size(S)> copy = make(std::make_index_sequence<std::size(S)>{});
};

// Reads a clock-systems block at `pos` (u8 length, u8 reference system, u8
// count, then count items of u8 type and f64 value) into the 75-byte clock
// layout at `dst` (length, reference system, count, 8 types, 8 values). At
// most 8 items are kept (the count stored is the number kept); items beyond
// them are passed over. Returns the record position behind the block.
std::size_t k01_read_clock_block(std::uint8_t *dst, k01_bytes rec, std::size_t pos, k01_order order);

// Reads `count` type-30 blocks (at most blocks.size(), and only blocks that
// start inside `rec`) from `pos` into the structure `dst`, stores the number
// of blocks read at dst[0] and returns the record position behind the last
// field read. A copied block (B2, B3 of subtype 1) longer than its slot
// keeps what fits and is passed over whole.
std::size_t k01_read_rec30_blocks(std::uint8_t *dst, k01_bytes rec, std::size_t pos, unsigned count,
                                  std::span<const k01_rec30_block> blocks, k01_order order);

// Fills rec33_t for `selector` from a record whose DAT fields lie at their
// DAT offsets + `shift`; `dat_length` is the record's DAT length, from which
// the counts of selectors 3 and 5 to 12 are computed. Returns -1 (nothing
// decoded behind the selector) for a selector without a layout and for
// selector 16 with record byte 6 above 8, else 0.
int k01_rec33_fill(rec33_t *dst, k01_bytes rec, unsigned selector, unsigned dat_length, k01_order order,
                   int shift);

static_assert(73 + 9 * 8 == 145); // the selector-23 fields behind its matrix
