// Record 35: the types that the library's users read.
//
// A delivered type-35 record leaves its identifiers in rec35_content_t (the
// decoded structure of type 35, k01_reader_record(reader, 35, ...)) and, for
// a decoded subtype, its plain structure (k01_reader_rec35_sub). Plain
// structures hold their variable parts in rec35_array_t.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// A growable byte buffer: bytes allocated, bytes used, the bytes. It starts
// empty (all zero), grows, never shrinks and is reused.
struct rec35_buffer_t {
    std::uint32_t capacity;
    std::uint32_t length;
    std::uint8_t *bytes;
};
static_assert(sizeof(rec35_buffer_t) == 16);

// A growable array inside a decoded or plain structure: elements allocated,
// elements in use, the elements (their type is fixed by the field). The
// capacity only grows; new elements are zero-filled.
struct rec35_array_t {
    std::int64_t capacity;
    std::int64_t count;
    void *d;
};
static_assert(sizeof(rec35_array_t) == 24);

// Number of subtypes that have a decoder; each has one slot in the decoder
// states of the reader and one in `sub` below (rec35_slot_subtypes).
constexpr std::size_t REC35_SLOTS = 30;

// The decoded structure of record type 35.
struct rec35_content_t {
    std::int64_t subtype;               // subtype of the last sub-record
    std::int64_t subsubtype;            // 0 writer's schema, 1 key record, other: delta record
    rec35_buffer_t payload;             // the last schema sub-record's bytes (a writer's schema text)
    std::uint8_t *raw_subtype0;         // REC35_RAW0_SIZE bytes: the last sub-record of subtype 0
    void *sub[REC35_SLOTS];             // plain structure of each decoded subtype, slot order
    std::uint8_t *raw_subtype12345678;  // REC35_RAW12345678_SIZE bytes: the last sub-record of subtype 12345678
};
static_assert(sizeof(rec35_content_t) == 288);
static_assert(offsetof(rec35_content_t, payload) == 16);
static_assert(offsetof(rec35_content_t, sub) == 40);

#pragma pack(pop)

// Sizes of the raw copies of subtypes 0 and 12345678; longer sub-records are
// cut to them.
constexpr std::size_t REC35_RAW0_SIZE = 80000;
constexpr std::size_t REC35_RAW12345678_SIZE = 800;

// The subtypes of the slots, in slot order.
inline constexpr std::uint32_t rec35_slot_subtypes[REC35_SLOTS] = {
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    19, 24, 25, 128, 129, 130, 131, 132, 300, 301, 302, 303, 304, 305, 306,
};

// The slot of a subtype, or -1 for a subtype without decoder.
constexpr int rec35_slot_of(std::uint64_t subtype)
{
    for (std::size_t i = 0; i < REC35_SLOTS; ++i)
        if (rec35_slot_subtypes[i] == subtype)
            return int(i);
    return -1;
}
