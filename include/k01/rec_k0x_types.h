// Decoded structures that only K0x files fill: rec22_t and rec24_t.
//
// A DAT file keeps the bodies of types 22 and 24 as plain bytes; a K0x file
// carries the same records with a field layout of their own, which the
// expansion decodes into these structures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "k01.h"

#pragma pack(push, 1)

// Type 22: n + 1 entries (n at most 7) in every list; each list has 8 slots.
struct rec22_t {
    std::uint8_t n;
    double values[4];
    std::uint8_t bytes1[8];
    std::uint8_t list1[8];
    std::uint8_t bytes2[6];
    std::uint8_t list2[8];
    std::uint16_t words[4];
    std::uint32_t lists[4][8];
    std::uint16_t tail16;
    std::uint32_t tail32[2];
    std::uint16_t tail16b[2];
};

// Type 24: twelve doubles and two 32-bit numbers.
struct rec24_t {
    double values[12];
    std::uint32_t word0;
    std::uint32_t word1;
};

#pragma pack(pop)

// Entries of each type-22 list that the structure holds.
constexpr unsigned K01_REC22_SLOTS = 8;

static_assert(sizeof(rec22_t) == k01_record_capacity(22, true));
static_assert(offsetof(rec22_t, values) == 1);
static_assert(offsetof(rec22_t, bytes1) == 33);
static_assert(offsetof(rec22_t, list1) == 41);
static_assert(offsetof(rec22_t, bytes2) == 49);
static_assert(offsetof(rec22_t, list2) == 55);
static_assert(offsetof(rec22_t, words) == 63);
static_assert(offsetof(rec22_t, lists) == 71);
static_assert(offsetof(rec22_t, tail16) == 199);
static_assert(offsetof(rec22_t, tail32) == 201);
static_assert(offsetof(rec22_t, tail16b) == 209);

static_assert(sizeof(rec24_t) == k01_record_capacity(24, true));
static_assert(offsetof(rec24_t, word0) == 96);
static_assert(offsetof(rec24_t, word1) == 100);
