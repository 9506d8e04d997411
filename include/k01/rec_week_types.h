// Decoded structures of the week-carrying DAT record types 5, 26, 12, 19, 21,
// 25 and 40, with their layout tables.
//
// Record offsets in the tables count from the sync byte of the DAT header, so
// the body starts at offset 4; unless a table says otherwise a field sits in
// the structure at its record offset minus 4. The structures are byte-packed
// and exactly the size of their reader buffers. Fields that the receiver
// gives no role to are kept as plain byte runs; the week fields are named.
//
// The tables describe the little-endian DAT bodies and are read by
// k01_copy_fields; the K0x decoders read the same tables big-endian, shifted
// to where their records place the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "reader/k01.h"
#include "reader/k01_layout.h"

typedef std::span<const k01_field> k01_layout_t;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Type 5: one layout per subtype 0 to 7. Only subtype 1 carries a week.

struct rec5_sub1_t {
    std::uint8_t head[16];      // u16, 5 text bytes, u8, 4 x u16
    std::uint16_t week;         // GPS week (record bytes 20-21)
    std::uint16_t cleared[3];   // record bytes 22-27, zeroed when the week is repaired
    std::uint8_t tail[37];      // record bytes 28-64
};

struct rec5_sub7_t {
    std::uint16_t first;
    std::uint16_t second;
    std::uint8_t unused[6];     // not written by subtype 7
    std::int16_t count;         // pairs that follow, as the record holds it
    std::uint8_t pairs[94];     // at most 47 byte pairs
};

struct rec5_t {
    union {
        std::uint8_t bytes[106];
        rec5_sub1_t sub1;
        rec5_sub7_t sub7;
    };
};

// ---------------------------------------------------------------------------
// Type 26: every subtype starts with a u32 and the week.

struct rec26_t {
    std::uint32_t time;         // record bytes 4-7
    std::uint16_t week;         // record bytes 8-9
    std::uint8_t b6;            // structure 6
    std::uint8_t b7;            // structure 7
    std::uint8_t tag;           // message block: tag (u8); other subtypes: u32 at 8
    std::uint8_t extra;         // message block: the byte that follows a tag with bit 7
    std::uint8_t tag_low;       // message block: low four bits of the tag
    std::uint8_t code;          // message block: code of the subtype
    std::uint8_t size;          // message block: block size; others: a u8 field
    std::uint8_t data[126];     // structure 13 onward
};

// ---------------------------------------------------------------------------
// Type 12: fixed part of 64 body bytes, then count - 1 elements of two f64.

struct rec12_element_t {
    double first;
    double second;
};

struct rec12_t {
    std::uint8_t count;         // number of elements + 1
    std::uint8_t head[13];      // record bytes 5-17
    std::uint16_t week;         // record bytes 18-19
    std::uint8_t mid[24];       // record bytes 20-43
    std::uint16_t field44;      // record bytes 44-45; 0 is replaced by the u8 at record byte 10
    std::uint8_t tail[22];      // record bytes 46-67
    rec12_element_t elements[48]; // record bytes 68 onward
};

// ---------------------------------------------------------------------------
// Type 19: short records by subtype; subtype 5 carries the week.

struct rec19_t {
    union {
        std::uint8_t bytes[259];
        std::uint16_t week;     // subtype 5: record bytes 4-5
    };
};

// ---------------------------------------------------------------------------
// Type 21: 186 body bytes, always.

struct rec21_t {
    std::uint8_t b0;
    std::uint8_t b1;
    std::uint16_t week;         // record bytes 6-7
    std::uint8_t mid[16];       // record bytes 8-23
    double values[19];          // record bytes 24-175
    std::uint32_t u172;         // record bytes 176-179
    std::uint8_t tail[10];      // record bytes 180-189
};

// ---------------------------------------------------------------------------
// Type 25: subtype 0 (39 bytes) and the SBAS message of subtype 2 (40 bytes,
// or 44 with flag 0x40).

// Flag of subtype 2: the record carries the preamble and the check value.
constexpr std::uint8_t K01_REC25_HAS_PARITY = 0x40;

struct rec25_sub2_t {
    std::uint8_t flags;         // record byte 11
    std::uint8_t message[28];   // record bytes 12-39, most significant bit first
    std::uint8_t preamble;      // record byte 40, or chosen by the message time
    std::uint32_t crc;          // record bytes 41-43, or the computed CRC-24Q
};

struct rec25_t {
    std::uint32_t time;         // message time; modulo 3 selects the preamble
    std::uint16_t week;         // record bytes 8-9
    std::uint8_t b6;            // record byte 10
    union {
        std::uint8_t message0[28]; // subtype 0: record bytes 11-38
        rec25_sub2_t sub2;
        std::uint8_t bytes[197];
    };
};

// ---------------------------------------------------------------------------
// Type 40: the week, a u32 and count entries of a u8 and an f64.

struct rec40_entry_t {
    std::uint8_t first;
    double second;
};

struct rec40_t {
    std::uint16_t week;         // record bytes 4-5
    std::uint32_t u2;           // record bytes 6-9
    std::uint8_t count;         // record byte 10
    rec40_entry_t entries[20];
};

#pragma pack(pop)

static_assert(sizeof(rec5_t) == k01_record_capacity(5));
static_assert(sizeof(rec26_t) == k01_record_capacity(26));
static_assert(sizeof(rec12_t) == k01_record_capacity(12));
static_assert(sizeof(rec19_t) == k01_record_capacity(19));
static_assert(sizeof(rec21_t) == k01_record_capacity(21));
static_assert(sizeof(rec25_t) == k01_record_capacity(25));
static_assert(sizeof(rec40_t) == k01_record_capacity(40));

static_assert(offsetof(rec5_sub1_t, week) == 16 && offsetof(rec5_sub1_t, cleared) == 18);
static_assert(offsetof(rec5_sub7_t, count) == 10 && offsetof(rec5_sub7_t, pairs) == 12);
static_assert(offsetof(rec26_t, week) == 4 && offsetof(rec26_t, size) == 12 && offsetof(rec26_t, data) == 13);
static_assert(offsetof(rec12_t, week) == 14 && offsetof(rec12_t, field44) == 40 && offsetof(rec12_t, elements) == 64);
static_assert(offsetof(rec21_t, week) == 2 && offsetof(rec21_t, values) == 20 && offsetof(rec21_t, tail) == 176);
static_assert(offsetof(rec25_t, week) == 4 && offsetof(rec25_t, message0) == 7);
static_assert(offsetof(rec25_t, sub2) + offsetof(rec25_sub2_t, preamble) == 36);
static_assert(offsetof(rec25_t, sub2) + offsetof(rec25_sub2_t, crc) == 37);
static_assert(offsetof(rec40_t, week) == 0 && offsetof(rec40_t, count) == 6 && offsetof(rec40_t, entries) == 7);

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
static_assert(13 + 62 <= sizeof(rec26_t));
static_assert(k01_layout_end(k01_layout_rec12) == offsetof(rec12_t, elements));
static_assert(k01_layout_end(k01_layout_rec21) == sizeof(rec21_t));
static_assert(k01_layout_end(k01_layout_rec25_2) == offsetof(rec25_t, sub2) + offsetof(rec25_sub2_t, preamble));
static_assert(k01_layout_end(k01_layout_rec40) == offsetof(rec40_t, entries));
static_assert(k01_layout_end(k01_layout_rec40_entry) == offsetof(rec40_t, entries) + sizeof(rec40_entry_t));
static_assert(sizeof(rec40_entry_t) == K01_REC40_ENTRY_SIZE);
// Runs of types 19 (subtypes 3, 8) copy at most 255 - 6 bytes from structure 2.
static_assert(2 + 255 - 6 <= sizeof(rec19_t));

// Reads one layout of the tables above from `rec` into `dst`.
inline void k01_copy_layout(void *dst, std::size_t dst_size, k01_bytes rec, k01_layout_t layout,
                            k01_order order, int shift = 0)
{
    k01_copy_fields(dst, dst_size, rec, layout.data(), layout.size(), order, shift);
}
