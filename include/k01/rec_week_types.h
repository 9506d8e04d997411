// Decoded structures of the week-carrying DAT record types 5, 26, 12, 19, 21,
// 25 and 40.
//
// The structures are byte-packed and exactly the size of their reader
// buffers (k01_record_capacity). Unless noted otherwise a field sits in the
// structure at its DAT record offset minus 4 (record offsets count from the
// sync byte, so the body starts at offset 4). Fields that the receiver gives
// no role to are kept as plain byte runs; the week fields are named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "k01.h"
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

static_assert(13 + 62 <= sizeof(rec26_t));
// Runs of types 19 (subtypes 3, 8) copy at most 255 - 6 bytes from structure 2.
static_assert(2 + 255 - 6 <= sizeof(rec19_t));
