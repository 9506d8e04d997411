// Decoded structures of the DAT record types 0, 11, 15, 16, 17, 20, 28 to 34,
// 98, 99, 101 and 102.
//
// Every structure is byte-packed, holds numbers in host order and is exactly
// the size of its reader buffer (k01_record_capacity). Where a structure keeps
// a body field unchanged, its structure offset is its DAT record offset minus
// 4 (the record offset counts from the sync byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "k01.h"
#include "meas_epoch.h"
#pragma pack(push, 1)

// ---------------------------------------------------------------- type 0
// Record length 82, no subtype: four u16, eight f64, six u8.
struct rec0_t {
    std::uint16_t word[4];
    double value[8];
    std::uint8_t flag[6];
};

// ---------------------------------------------------------------- type 11
// Record length 82 + 2n: nine f64, the record time, a byte, n, then two lists
// of n bytes that the structure keeps back to back from offset 78.
constexpr unsigned K01_REC11_MAX_LIST = 32; // entries per list
struct rec11_t {
    double value[9];
    std::uint32_t timeMs; // record time in milliseconds
    std::uint8_t flags;
    std::uint8_t n;       // entries in each list (at most 32 in the structure)
    std::uint8_t lists[2 * K01_REC11_MAX_LIST];
};

// ---------------------------------------------------------------- type 15
// Record length 124, no subtype: fourteen f64 and eight u8.
struct rec15_t {
    double value[14];
    std::uint8_t flag[8];
};

// ---------------------------------------------------------------- type 16
// The body, copied unchanged.
struct rec16_t {
    std::uint8_t body[250];
};

// ---------------------------------------------------------------- type 17
// An older observation list: the record time, a second double, then n entries
// of 48, 72 or 80 record bytes kept at a fixed stride of 80 in the structure.
constexpr unsigned K01_REC17_MAX_ENTRIES = 24;
struct rec17_entry_t {
    std::uint8_t svId;        // satellite number
    std::uint8_t flagsA;      // bit 0: the three extra doubles are present
    std::uint8_t flagsB;      // bit 5 (with flagsA bit 0): the last double is present
    std::uint8_t misc;
    std::uint16_t word[2];
    double value[5];
    double extra[3];          // only with flagsA bit 0
    double last;              // only with flagsA bit 0 and flagsB bit 5; else 0.0 when extra is present
};
struct rec17_t {
    double timeMs;            // record time in milliseconds
    double value;
    std::uint8_t n;           // entries
    rec17_entry_t entry[K01_REC17_MAX_ENTRIES];
};

// ---------------------------------------------------------------- type 20
// Subtype 0: f64, four u16, u32 (record length 24). Subtype 1: f64, then the
// bytes 12 to length - 1 copied unchanged from structure offset 8.
struct rec20_t {
    double time;
    std::uint8_t data[256];
};

// ---------------------------------------------------------------- type 28
// Orbit parameters; body byte 4 selects the layout and is kept at offset 0.
// Selectors 5, 6, 7, 9, 11 and 13 carry the type-21 body without its 10-byte
// tail one byte further on (the type-21 table read with shift +1 into the
// structure from offset 1); structure offsets 177 to 186 are then zero.
struct rec28_t {
    std::uint8_t selector;
    std::uint8_t data[213];
};

// ---------------------------------------------------------------- type 29
// The position record: length-prefixed blocks, at fixed structure offsets
// whichever of the optional blocks precede them in the record.
constexpr unsigned K01_REC29_MAX_SVS = 116;
struct rec29_sv_t {
    std::uint8_t svId;
    std::uint8_t rt_sattype;
    std::uint8_t flags;
};
struct rec29_t {
    // header block (15 bytes)
    std::uint8_t hdrLen;
    std::uint16_t week;
    std::uint32_t time;
    std::uint8_t misc;
    std::uint8_t numSvEntries;  // entries in the satellite list
    std::uint8_t numSVsUsed;
    std::uint8_t raimInfo;
    std::uint8_t blockFlags;    // 0x02: extra block, 0x10: clock block
    std::uint8_t fixMode;
    std::uint8_t fixType;       // 3 to 6: correction block present
    std::uint8_t fixInfo;
    // position block (93 bytes)
    std::uint8_t posLen;
    double latPos, lonPos, hgtPos;
    double latVel, lonVel, hgtVel;
    float clkOffset, clkDrift;
    float pdop;
    float hdop, vdop, tdop;
    float sigmaN, sigmaE, sigmaU;
    float rms;
    float unitVariance;
    // correction block
    std::uint8_t corrLen;
    std::uint8_t corrMisc;
    float corrAge;
    std::uint8_t corrFlags;     // 0x01, 0x02, 0x04: the optional parts below
    std::uint8_t corrByte;
    std::uint8_t spare0;
    std::uint32_t corrWord[3];
    std::uint32_t corrLast;
    // extra block
    std::uint8_t extraLen;
    std::uint32_t extraValue[2];
    std::uint8_t extraByte;
    std::uint8_t spare1[4];
    // clock block, the one of the measurement epoch
    k01_meas_clock_t clock;
    // satellite list
    std::uint8_t svListLen;
    rec29_sv_t sv[K01_REC29_MAX_SVS];
};

// ---------------------------------------------------------------- type 30
// By subtype. Subtype 0: 8 bytes. Subtypes 1 to 3: a block count, then
// blocks each made of a length byte and as many of its listed fields as the
// length leaves room for. In the structure each block has a slot: its length
// byte at the slot's start, its fields behind it.
struct rec30_t {
    std::uint8_t blockCount;
    std::uint8_t slots[342];
};

// ---------------------------------------------------------------- type 31
// Record length 8 + n: u16, u8, n, then n bytes.
struct rec31_t {
    std::uint16_t word;
    std::uint8_t flag;
    std::uint8_t n;
    std::uint8_t list[256];
};

// ---------------------------------------------------------------- type 32
// Body byte 4 selects the layout. "4-byte" values whose kind the record does
// not fix (an integer or a float) are copied as u32, which keeps their bits
// in either byte order.
struct rec32_t {
    std::uint8_t selector;
    std::uint8_t data[98];
};

// ---------------------------------------------------------------- type 33
// Body byte 4 selects one of many layouts. The fixed ones are tables; the
// selectors with flags, counts and symmetric matrices are read by
// k01_rec33_fill.
struct rec33_t {
    std::uint8_t selector;
    std::uint8_t data[463];
};

// ---------------------------------------------------------------- type 34
// Selector 1: 12-byte entries (f64, u32); selector 2: 25-byte entries (f64,
// four u32, u8); any other: the body behind the selector copied unchanged.
struct rec34_t {
    std::uint8_t selector;
    std::uint16_t word;
    std::uint8_t n;
    std::uint8_t entries[1250];
};

// ---------------------------------------------------------------- type 98
// Flags, u16, u32, an extra byte when flags bit 7 is set, then the payload.
struct rec98_t {
    std::uint8_t flags;
    std::uint16_t word;
    std::uint32_t value;
    std::uint8_t extra;
    std::uint8_t payload[1024];
};

// ---------------------------------------------------------------- type 99
struct rec99_t {
    std::uint8_t coding;
    std::uint16_t word;
    std::uint32_t value;
    std::uint8_t payload[4096];
};

// ---------------------------------------------------------------- type 101
struct rec101_t {
    double value[5];
    std::uint8_t flag[2];
};

// ---------------------------------------------------------------- type 102
constexpr unsigned K01_REC102_MAX_ENTRIES = 24;
struct rec102_entry_t {
    std::uint8_t id;
    std::uint8_t flag;
    double value[4];
};
struct rec102_t {
    double value[2];
    std::uint8_t n;
    rec102_entry_t entry[K01_REC102_MAX_ENTRIES];
};

#pragma pack(pop)

// ---------------------------------------------------------------- checks
#define K01_REC_SIZE(T, type) static_assert(sizeof(T) == k01_record_capacity(type), #T " size")
K01_REC_SIZE(rec0_t, 0);
K01_REC_SIZE(rec11_t, 11);
K01_REC_SIZE(rec15_t, 15);
K01_REC_SIZE(rec16_t, 16);
K01_REC_SIZE(rec17_t, 17);
K01_REC_SIZE(rec20_t, 20);
K01_REC_SIZE(rec28_t, 28);
K01_REC_SIZE(rec29_t, 29);
K01_REC_SIZE(rec30_t, 30);
K01_REC_SIZE(rec31_t, 31);
K01_REC_SIZE(rec32_t, 32);
K01_REC_SIZE(rec33_t, 33);
K01_REC_SIZE(rec34_t, 34);
K01_REC_SIZE(rec98_t, 98);
K01_REC_SIZE(rec99_t, 99);
K01_REC_SIZE(rec101_t, 101);
K01_REC_SIZE(rec102_t, 102);
#undef K01_REC_SIZE

static_assert(offsetof(k01_meas_epoch_t, clkDrift) == 17 && offsetof(k01_meas_epoch_t, clock) == 22 &&
              offsetof(k01_meas_epoch_t, sv) == 97 && offsetof(k01_meas_sv_t, geomSlipCount) == 12);
static_assert(sizeof(k01_meas_epoch_t) == k01_record_capacity(27));
static_assert(offsetof(rec0_t, value) == 8 && offsetof(rec0_t, flag) == 72);
static_assert(offsetof(rec11_t, timeMs) == 72 && offsetof(rec11_t, n) == 77 && offsetof(rec11_t, lists) == 78);
static_assert(offsetof(rec15_t, flag) == 112);
static_assert(sizeof(rec17_entry_t) == 80 && offsetof(rec17_entry_t, extra) == 48 &&
              offsetof(rec17_entry_t, last) == 72);
static_assert(offsetof(rec17_t, n) == 16 && offsetof(rec17_t, entry) == 17);
static_assert(offsetof(rec20_t, data) == 8);
static_assert(offsetof(rec29_t, week) == 1 && offsetof(rec29_t, numSvEntries) == 8 &&
              offsetof(rec29_t, blockFlags) == 11 && offsetof(rec29_t, fixType) == 13);
static_assert(offsetof(rec29_t, posLen) == 15 && offsetof(rec29_t, latPos) == 16 &&
              offsetof(rec29_t, clkOffset) == 64 && offsetof(rec29_t, pdop) == 72 &&
              offsetof(rec29_t, hdop) == 76 && offsetof(rec29_t, sigmaN) == 88 && offsetof(rec29_t, rms) == 100 &&
              offsetof(rec29_t, unitVariance) == 104);
static_assert(offsetof(rec29_t, corrLen) == 108 && offsetof(rec29_t, corrAge) == 110 &&
              offsetof(rec29_t, corrFlags) == 114 && offsetof(rec29_t, corrByte) == 115 &&
              offsetof(rec29_t, corrWord) == 117 && offsetof(rec29_t, corrLast) == 129);
static_assert(offsetof(rec29_t, extraLen) == 133 && offsetof(rec29_t, extraValue) == 134 &&
              offsetof(rec29_t, extraByte) == 142);
static_assert(offsetof(rec31_t, list) == 4);
static_assert(offsetof(rec34_t, n) == 3 && offsetof(rec34_t, entries) == 4);
static_assert(offsetof(rec98_t, extra) == 7 && offsetof(rec98_t, payload) == 8);
static_assert(offsetof(rec99_t, payload) == 7);
static_assert(offsetof(rec101_t, flag) == 40);
static_assert(sizeof(rec102_entry_t) == 34 && offsetof(rec102_t, entry) == 17);

