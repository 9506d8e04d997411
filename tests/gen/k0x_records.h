// Synthetic K0x records of the fixed-layout types, each built together with
// its DAT twin: the same content in the DAT form (little-endian body behind
// the four-byte DAT header) and in the plain K0x full form (lead byte 0x02,
// length, type, content, byte-sum checksum high byte first, end byte 0x03,
// all numbers big-endian).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/gen/dat_gen.h"

namespace k0xgen {

using datgen::Bytes;

// The 16-bit sum of `bytes`, as K0x records carry it.
std::uint16_t byte_sum(std::span<const std::uint8_t> bytes);

// A plain K0x record in full form. `content` is everything after the type
// byte and, for the types with a 16-bit length, after the length high byte.
// The length counts the whole record.
Bytes k0x_record(std::uint8_t type, const Bytes &content);

// Whether a K0x record of `type` carries its length in 16 bits.
bool k0x_long_length(std::uint8_t type);

// Writes one logical content into both forms at once: `dat` is the DAT body
// (little-endian), `k0x` the K0x content (big-endian). A field that exists in
// one form only, or in different encodings, is written to each side alone.
struct Twin {
    Bytes dat;
    Bytes k0x;

    void u8(std::uint64_t v) { put(dat, v, 1, false); put(k0x, v, 1, true); }
    void u16(std::uint64_t v) { put(dat, v, 2, false); put(k0x, v, 2, true); }
    void u32(std::uint64_t v) { put(dat, v, 4, false); put(k0x, v, 4, true); }
    void f32(float v);
    void f64(double v);
    void bytes(std::span<const std::uint8_t> b);
    // `raw` × 2^exponent: an integer of `width` bytes in K0x, a double (or a
    // float) in DAT.
    void scaled(std::int64_t raw, unsigned width, int exponent, bool dat_f32 = false);

    static void put(Bytes &out, std::uint64_t v, unsigned width, bool big);
};

// One equivalence case: the same record in both forms.
struct TwinRecord {
    std::string name;
    Bytes dat; // whole DAT record
    Bytes k0x; // whole K0x record
    std::uint8_t type; // the type the K0x record is framed with
    // Structure bytes the K0x form cannot carry as the DAT form does.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ignore = {};
    // The DAT length the K0x decoder reports when it differs from the DAT
    // record's (0: the same).
    std::uint16_t k0x_dat_length = 0;
};

// Every fixed-layout type and subtype of the K0x decoders, with content drawn
// from `seed`.
std::vector<TwinRecord> twin_records(std::uint64_t seed);

} // namespace k0xgen
