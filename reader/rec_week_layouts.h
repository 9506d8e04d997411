// Layout tables of the week-carrying DAT record types 5, 26, 12, 19, 21, 25
// and 40 (structures in k01/rec_week_types.h).
//
// Record offsets in the tables count from the sync byte of the DAT header, so
// the body starts at offset 4; unless a table says otherwise a field sits in
// the structure at its record offset minus 4. The tables describe the
// little-endian DAT bodies and are read by k01_copy_fields; the K0x decoders
// read the same tables big-endian, shifted to where their records place the
// body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "k01/rec_week_types.h"
#include "reader/k01_layout.h"
typedef std::span<const k01_field> k01_layout_t;

#pragma pack(push, 1)


#pragma pack(pop)

// ---------------------------------------------------------------------------
// Type 5 layouts, indexed by subtype. Subtype 7 has a fixed head here; its
// byte pairs follow at record offset 10 (structure 12), two per count.

inline constexpr k01_field k01_layout_rec5_0[] = {
    k01_f(4, k01_kind::u16), k01_f(6, k01_kind::bytes, 5), k01_f(11, k01_kind::u8), k01_f(12, k01_kind::f64, 4),
    k01_f(44, k01_kind::u8), k01_f(45, k01_kind::u8), k01_f(46, k01_kind::u8), k01_f(47, k01_kind::bytes, 51),
};
inline constexpr k01_field k01_layout_rec5_1[] = {
    k01_f(4, k01_kind::u16), k01_f(6, k01_kind::bytes, 5), k01_f(11, k01_kind::u8), k01_f(12, k01_kind::u16, 4),
    k01_f(20, k01_kind::u16), k01_f(22, k01_kind::u16, 3), k01_f(28, k01_kind::u16), k01_f(30, k01_kind::u8, 10),
    k01_f(40, k01_kind::u32), k01_f(44, k01_kind::f64), k01_f(52, k01_kind::u32, 3), k01_f(64, k01_kind::u8),
};
inline constexpr k01_field k01_layout_rec5_2[] = {
    k01_f(4, k01_kind::u16, 6), k01_f(16, k01_kind::bytes, 12), k01_f(28, k01_kind::bytes, 12), k01_f(40, k01_kind::u8, 8),
    k01_f(48, k01_kind::f64), k01_f(56, k01_kind::u32), k01_f(60, k01_kind::u16), k01_f(62, k01_kind::u8), k01_f(63, k01_kind::u8),
};
inline constexpr k01_field k01_layout_rec5_3[] = {
    k01_f(4, k01_kind::u16), k01_f(6, k01_kind::f64, 12), k01_f(102, k01_kind::u32, 2),
};
inline constexpr k01_field k01_layout_rec5_4[] = {
    k01_f(4, k01_kind::u16), k01_f(6, k01_kind::u8, 4), k01_f(10, k01_kind::u32, 4),
};
inline constexpr k01_field k01_layout_rec5_5[] = {
    k01_f(4, k01_kind::u16), k01_f(6, k01_kind::u8, 2), k01_f(8, k01_kind::u32, 6),
};
inline constexpr k01_field k01_layout_rec5_6[] = {
    k01_f(4, k01_kind::u16, 2), k01_f(8, k01_kind::u32, 4),
};
inline constexpr k01_field k01_layout_rec5_7[] = {
    k01_fx(4, 0, k01_kind::u16), k01_fx(6, 2, k01_kind::u16), k01_fx(8, 10, k01_kind::u16),
};

inline constexpr k01_layout_t k01_layout_rec5_sub[8] = {
    k01_layout_rec5_0, k01_layout_rec5_1, k01_layout_rec5_2, k01_layout_rec5_3,
    k01_layout_rec5_4, k01_layout_rec5_5, k01_layout_rec5_6, k01_layout_rec5_7,
};
// Record lengths by subtype; subtype 7 is 10 + 2 x count.
inline constexpr std::uint16_t k01_rec5_length[8] = {98, 65, 64, 110, 26, 32, 24, 10};
constexpr std::uint16_t K01_REC5_PAIRS_OFFSET = 10;
constexpr std::size_t K01_REC5_MAX_PAIRS = 47;

// ---------------------------------------------------------------------------
// Type 26 layouts, indexed by subtype 0 to 14. The subtypes of the message
// block (2, 3, 4, 5 and 14) share k01_layout_rec26_msg; the block itself
// (tag, optional extra byte, block bytes) is laid out by k01_rec26_block.

#define K01_REC26_HEAD k01_f(4, k01_kind::u32), k01_f(8, k01_kind::u16)
inline constexpr k01_field k01_layout_rec26_0[] = {
    K01_REC26_HEAD, k01_fx(10, 6, k01_kind::u8), k01_fx(11, 13, k01_kind::bytes, 38),
};
inline constexpr k01_field k01_layout_rec26_1[] = {
    K01_REC26_HEAD, k01_fx(10, 6, k01_kind::u8), k01_fx(11, 12, k01_kind::u8), k01_fx(12, 14, k01_kind::bytes, 11),
};
inline constexpr k01_field k01_layout_rec26_msg[] = {
    K01_REC26_HEAD, k01_fx(10, 6, k01_kind::u8), k01_fx(11, 7, k01_kind::u8),
};
inline constexpr k01_field k01_layout_rec26_51[] = {
    K01_REC26_HEAD, k01_fx(10, 6, k01_kind::u8), k01_fx(11, 7, k01_kind::u8), k01_fx(12, 8, k01_kind::u8_to_u32),
    k01_fx(13, 13, k01_kind::bytes, 38),
};
inline constexpr k01_field k01_layout_rec26_7[] = {
    K01_REC26_HEAD, k01_fx(10, 6, k01_kind::u8), k01_fx(11, 12, k01_kind::u8), k01_fx(12, 7, k01_kind::u8),
    k01_fx(13, 8, k01_kind::u8_to_u32), k01_fx(14, 14, k01_kind::bytes, 11),
};
// Structure byte 13 of subtype 12 holds the constant 125, the byte count of
// the run that follows.
inline constexpr k01_field k01_layout_rec26_12[] = {
    K01_REC26_HEAD, k01_fx(10, 6, k01_kind::u8), k01_fx(11, 7, k01_kind::u8), k01_fx(12, 8, k01_kind::u8_to_u32),
    k01_fx(13, 12, k01_kind::u8), k01_fx(14, 14, k01_kind::bytes, 125),
};
#undef K01_REC26_HEAD
constexpr std::uint8_t K01_REC26_SUB12_RUN = 125;

inline constexpr k01_layout_t k01_layout_rec26_sub[15] = {
    k01_layout_rec26_0,  k01_layout_rec26_1,  k01_layout_rec26_msg, k01_layout_rec26_msg,
    k01_layout_rec26_msg, k01_layout_rec26_msg, k01_layout_rec26_51, k01_layout_rec26_7,
    k01_layout_rec26_51, k01_layout_rec26_51, k01_layout_rec26_51, k01_layout_rec26_51,
    k01_layout_rec26_12, k01_layout_rec26_51, k01_layout_rec26_msg,
};

// The message block of subtypes 2, 3, 4, 5 and 14: code and block size by
// subtype (size 0: not a message-block subtype). The tag is the u8 at record
// offset 12; with bit 7 set one more byte follows, and the block comes after.
struct k01_rec26_block_t {
    std::uint8_t code;
    std::uint8_t size;
};
inline constexpr k01_rec26_block_t k01_rec26_block[15] = {
    {0, 0}, {0, 0}, {0, 31}, {1, 30}, {2, 31}, {3, 15}, {0, 0}, {0, 0},
    {0, 0}, {0, 0}, {0, 0},  {0, 0},  {0, 0},  {0, 0},  {4, 62},
};
constexpr std::uint16_t K01_REC26_TAG_OFFSET = 12;
constexpr std::uint8_t K01_REC26_TAG_EXTRA = 0x80;

// ---------------------------------------------------------------------------
// Type 12: the fixed part of record bytes 4 to 67; the elements follow it at
// record offset 68 (structure 64) as 2 x (count - 1) consecutive f64 values.

inline constexpr k01_field k01_layout_rec12[] = {
    k01_f(4, k01_kind::u8), k01_f(5, k01_kind::u8), k01_f(6, k01_kind::u16), k01_f(8, k01_kind::u16), k01_f(10, k01_kind::u8), k01_f(11, k01_kind::u8),
    k01_f(12, k01_kind::u16), k01_f(14, k01_kind::u8, 4), k01_f(18, k01_kind::u16), k01_f(20, k01_kind::f64), k01_f(28, k01_kind::u8, 8),
    k01_f(36, k01_kind::u32), k01_f(40, k01_kind::u32), k01_f(44, k01_kind::u16), k01_f(46, k01_kind::u8, 14), k01_f(60, k01_kind::f64),
};
constexpr std::uint16_t K01_REC12_ELEMENTS_OFFSET = 68;
constexpr std::size_t K01_REC12_MAX_ELEMENTS = 48;
constexpr std::uint16_t K01_REC12_FIELD44_FALLBACK = 10; // record offset of the u8 that replaces a 0

// Record length of a type-12 record by its count.
constexpr std::size_t k01_rec12_length(unsigned count)
{
    return count == 0 ? 68 : 68 + 16 * std::size_t(count - 1);
}

// ---------------------------------------------------------------------------
// Type 19 layouts, indexed by subtype 0 to 8. Subtypes 3 and 8 continue with
// the rest of the record copied unchanged (k01_rec19_run_offset).

inline constexpr k01_field k01_layout_rec19_short[] = {k01_f(4, k01_kind::u16), k01_f(6, k01_kind::f64)};
inline constexpr k01_field k01_layout_rec19_1[] = {k01_f(4, k01_kind::f64), k01_f(12, k01_kind::u16)};
inline constexpr k01_field k01_layout_rec19_3[] = {k01_f(4, k01_kind::u16)};
inline constexpr k01_field k01_layout_rec19_7[] = {k01_f(4, k01_kind::u8), k01_f(5, k01_kind::u16), k01_f(7, k01_kind::f64)};
inline constexpr k01_field k01_layout_rec19_8[] = {k01_f(4, k01_kind::u8), k01_f(5, k01_kind::u16)};

inline constexpr k01_layout_t k01_layout_rec19_sub[9] = {
    k01_layout_rec19_short, k01_layout_rec19_1, k01_layout_rec19_short,
    k01_layout_rec19_3,     k01_layout_rec19_short, k01_layout_rec19_short,
    k01_layout_rec19_short, k01_layout_rec19_7, k01_layout_rec19_8,
};
// Record offset where the run copied unchanged starts (0: the subtype has a
// fixed length), and the fixed record length of the other subtypes.
inline constexpr std::uint16_t k01_rec19_run_offset[9] = {0, 0, 0, 6, 0, 0, 0, 0, 7};
inline constexpr std::uint16_t k01_rec19_length[9] = {14, 14, 14, 0, 14, 14, 14, 15, 0};
constexpr std::uint8_t K01_REC19_ZEROED_SUBTYPE = 6; // its first field decodes as 0

// ---------------------------------------------------------------------------
// Type 21: one layout; the last entry is the 10-byte tail.

inline constexpr k01_field k01_layout_rec21[] = {
    k01_f(4, k01_kind::u8), k01_f(5, k01_kind::u8), k01_f(6, k01_kind::u16), k01_f(8, k01_kind::u16), k01_f(10, k01_kind::u8), k01_f(11, k01_kind::u8),
    k01_f(12, k01_kind::u32, 3), k01_f(24, k01_kind::f64, 19), k01_f(176, k01_kind::u32), k01_f(180, k01_kind::u8, 10),
};
constexpr std::size_t K01_REC21_LENGTH = 190;

// ---------------------------------------------------------------------------
// Type 25: subtypes 0 and 2. With flag 0x40, subtype 2 continues with the
// preamble (u8 at 40, structure 36) and a three-byte check value (41-43,
// structure 37 as a u32).

inline constexpr k01_field k01_layout_rec25_0[] = {
    k01_f(4, k01_kind::u32), k01_f(8, k01_kind::u16), k01_f(10, k01_kind::u8), k01_f(11, k01_kind::bytes, 28),
};
inline constexpr k01_field k01_layout_rec25_2[] = {
    k01_f(4, k01_kind::u32), k01_f(8, k01_kind::u16), k01_f(10, k01_kind::u8), k01_f(11, k01_kind::u8), k01_f(12, k01_kind::bytes, 28),
};
constexpr std::uint16_t K01_REC25_PREAMBLE_OFFSET = 40;
constexpr std::uint16_t K01_REC25_CRC_OFFSET = 41;

// ---------------------------------------------------------------------------
// Type 40: the fixed part, then count entries of 9 bytes; one entry's layout
// is given for entry 0 and is shifted by 9 x i in record and structure.

inline constexpr k01_field k01_layout_rec40[] = {k01_f(4, k01_kind::u16), k01_f(6, k01_kind::u32), k01_f(10, k01_kind::u8)};
inline constexpr k01_field k01_layout_rec40_entry[] = {k01_f(11, k01_kind::u8), k01_f(12, k01_kind::f64)};
constexpr std::size_t K01_REC40_ENTRY_SIZE = 9;
constexpr std::size_t K01_REC40_MAX_ENTRIES = 20;

// ---------------------------------------------------------------------------
// No table writes beyond its structure.

static_assert(k01_layout_end(k01_layout_rec5_0) <= sizeof(rec5_t));
static_assert(k01_layout_end(k01_layout_rec5_1) == 61);
static_assert(k01_layout_end(k01_layout_rec5_2) <= sizeof(rec5_t));
static_assert(k01_layout_end(k01_layout_rec5_3) == sizeof(rec5_t));
static_assert(k01_layout_end(k01_layout_rec5_4) <= sizeof(rec5_t));
static_assert(k01_layout_end(k01_layout_rec5_5) <= sizeof(rec5_t));
static_assert(k01_layout_end(k01_layout_rec5_6) <= sizeof(rec5_t));
static_assert(k01_layout_end(k01_layout_rec5_7) == offsetof(rec5_sub7_t, pairs));
static_assert(offsetof(rec5_sub7_t, pairs) + 2 * K01_REC5_MAX_PAIRS == sizeof(rec5_t));
static_assert(k01_layout_end(k01_layout_rec26_0) <= sizeof(rec26_t));
static_assert(k01_layout_end(k01_layout_rec26_51) <= sizeof(rec26_t));
static_assert(k01_layout_end(k01_layout_rec26_12) == sizeof(rec26_t));
static_assert(k01_layout_end(k01_layout_rec12) == offsetof(rec12_t, elements));
static_assert(k01_layout_end(k01_layout_rec21) == sizeof(rec21_t));
static_assert(k01_layout_end(k01_layout_rec25_2) == offsetof(rec25_t, sub2) + offsetof(rec25_sub2_t, preamble));
static_assert(k01_layout_end(k01_layout_rec40) == offsetof(rec40_t, entries));
static_assert(k01_layout_end(k01_layout_rec40_entry) == offsetof(rec40_t, entries) + sizeof(rec40_entry_t));
static_assert(sizeof(rec40_entry_t) == K01_REC40_ENTRY_SIZE);

// Reads one layout of the tables above from `rec` into `dst`.
inline void k01_copy_layout(void *dst, std::size_t dst_size, k01_bytes rec, k01_layout_t layout,
                            k01_order order, int shift = 0)
{
    k01_copy_fields(dst, dst_size, rec, layout.data(), layout.size(), order, shift);
}
