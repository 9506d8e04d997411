// Packed K0x record forms for tests, fuzz seeds and benchmarks.
//
// Each encoder turns a sequence of plain K0x records (full form: 02, length,
// type, content, checksum, 03) into the packed records that stand for them,
// keeping its own copy of the state a reader builds while it reads them. A
// packed record in full form is: 02, length, packed type, payload, and the
// two trailing bytes, which are the checksum of the plain record. Written
// from the format's description, independently of the library's decoders.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/gen/k0x_writer.h"

namespace packgen {

using Bytes = std::vector<std::uint8_t>;

// A plain K0x record in full form from its type and content (everything
// after the type byte, the length high byte of the 16-bit types included
// only through `hi`).
Bytes plain(std::uint8_t type, const Bytes &content);
// A plain type-29 record (16-bit length) in full form.
Bytes plain29(const Bytes &content);
// The record (plain or packed, in full form) as the writer's Record, whose
// compact form is the full form without its lead byte and last two bytes:
// what a compact block stores.
k0xgen::Record as_record(const Bytes &full);
// A K00 stream file of full-form records, and a K04 file of one zlib block.
Bytes k00_file(const std::vector<Bytes> &records);
Bytes k04_file(const std::vector<Bytes> &records);

// Type 40 records as type 41 (list differences).
struct List40Encoder {
    std::uint16_t week = 0;
    std::uint32_t lastTime = 0, predTime = 0;
    bool known[128] = {};
    std::uint16_t value[128] = {};
    // A type-40 record whose entries are every kind given so far (sorted,
    // each once) becomes a type-41 record.
    Bytes encode(const Bytes &plain40);
};

// Type 11 records as 55 (key) and 54 (differences).
struct Rec11Encoder {
    std::uint8_t last[282] = {}, pred[282] = {};
    Bytes key(const Bytes &plain11);
    // False when the record cannot be coded as differences (more than 31
    // list changes, a first list other than 0 to n - 1): use a key.
    bool delta(const Bytes &plain11, Bytes &out);
};

// Type 29 records as 57 (key) and 56 (differences). The plain records have
// block lengths 15, 53 and 5, a flag-2 block of 9 or 10 bytes and clock
// items of the fewest bytes that hold their values.
struct Rec29Encoder {
    std::uint8_t last[524] = {}, pred[524] = {};
    Bytes key(const Bytes &plain29rec);
    bool delta(const Bytes &plain29rec, Bytes &out);
};

// Type 25 records (subtypes 0 and 2) as 84, 85 and 86, stored in or
// referenced through the message cache.
struct SbasEncoder {
    struct Slot {
        std::uint8_t cell[20][32] = {};
        std::uint8_t length[20] = {};
        std::uint8_t write = 0, oldest = 0;
    } slot[64];
    std::uint16_t week = 0;
    std::uint32_t time = 0;
    // `reset`: empty the cache first (type 85, or 86 subtype 0). Otherwise a
    // message already in the cache is referenced.
    Bytes encode(const Bytes &plain25, bool reset);
};

// Type 17 records as the type-66 family (67/75 key, 66/74 differences) or
// the type-68 family (69/77 key, 68/76 differences; its records carry no
// Doppler values). Records longer than 255 bytes exist only packed: `plain`
// then is the record the reader rebuilds (type 117, length byte + 256).
struct Rec17Encoder {
    explicit Rec17Encoder(bool family68);
    bool f68;
    std::vector<std::uint8_t> last, pred; // 116 slots of 100 bytes and the header
    Bytes key(const Bytes &plain17);
    // `explicit_list`: send the satellite list even when the implicit one
    // (the last record's) would do; `mode`: 0 flags sent, 1 flags of the
    // last record (used only when they agree), 2 or 3 as the format has them.
    Bytes delta(const Bytes &plain17, bool explicit_list = false, unsigned mode = 0);
    void reset(); // the type-66 family after a type-30 record of subtype 0
};

} // namespace packgen

namespace packgen {

// A sequence of plain records and the packed records that stand for them,
// one for one, in the order a reader must meet them.
struct Twins {
    const char *name;
    std::vector<Bytes> plain;
    std::vector<Bytes> packed;
};
// Every packed form: types 41, 54/55, 56/57, 84/85/86, 66/67 and 68/69
// (records of at most 255 bytes, so that the plain twins can be framed).
std::vector<Twins> twin_sequences(std::uint64_t seed, unsigned records = 12);

// Plain record content generators, for tests that build their own cases.
Bytes plain40(std::uint16_t week, std::uint32_t time, const std::vector<std::pair<std::uint8_t, std::uint16_t>> &entries);
Bytes plain17(std::uint32_t time, std::uint32_t value, const std::vector<Bytes> &entries);
// A type-17 entry: 20 bytes, 29 with the second frequency (flags A bit 0).
Bytes entry17(std::uint8_t sat, std::uint8_t flagsA, std::uint8_t flagsB, std::uint32_t value, std::int64_t phase,
              std::int32_t doppler, std::uint8_t b3 = 1, std::uint8_t b4 = 2, std::uint8_t b5 = 3);

} // namespace packgen
