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
#include "tests/gen/k0x_writer.h"

namespace k0xgen {

using datgen::Bytes;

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
    Bytes dat;  // whole DAT record
    Record k0x; // the K0x record (full_record gives its full form)
    // Structure bytes the K0x form cannot carry as the DAT form does.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ignore = {};
    // The DAT length the K0x decoder reports when it differs from the DAT
    // record's (0: the same).
    std::uint16_t k0x_dat_length = 0;
};

// Every fixed-layout type and subtype of the K0x decoders, with content drawn
// from `seed`.
std::vector<TwinRecord> twin_records(std::uint64_t seed);

// The first twin of every delivered type, and the DAT file and the K0x
// records they make. One record per type, so that no decoder's structure
// holds bytes of an earlier record of its type (some DAT decoders keep them,
// the K0x decoders of those types clear their structure).
struct TwinFiles {
    std::vector<TwinRecord> twins;
    Bytes dat;
    std::vector<Record> records;
};
TwinFiles twin_files(std::uint64_t seed);

} // namespace k0xgen
