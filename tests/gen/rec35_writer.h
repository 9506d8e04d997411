// Record 35 test writer: sub-records in Avro binary encoding, their delta
// residuals, the writer's schema texts, type-35 pieces and K04 files.
//
// Written from the format's description alone (zig-zag varints, blocks of
// array items ended by a zero count, length-prefixed bytes, little-endian
// floats and doubles), independently of the library's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/gen/k0x_writer.h"

namespace rec35gen {

using Bytes = k0xgen::Bytes;
using Longs = std::vector<std::int64_t>;

// Avro binary encoding.
void put_long(Bytes &out, std::int64_t v);
void put_double(Bytes &out, double v);
void put_float(Bytes &out, float v);
void put_bytes(Bytes &out, const Bytes &v);
// An array of longs in one block (none for an empty array), then the 0 count.
void put_longs(Bytes &out, const Longs &v);
// The block count of an array of `n` items (then the items, then end_array).
void begin_array(Bytes &out, std::size_t n);
void end_array(Bytes &out);

// The data of the test subtypes, in schema order.
Bytes sub300(const Longs &week_number);
Bytes sub301(const std::vector<std::vector<Longs>> &meas_week_number);
Bytes sub302(std::int64_t week_number, double msecs_of_week, float x, float y, float z);
struct Meas303 {
    std::int64_t x;
    Longs y;
};
Bytes sub303(std::int64_t real, const std::vector<float> &imag, const std::vector<Longs> &zdim,
             const std::vector<Meas303> &meas, std::int64_t height);
// Version 2 of subtype 303 as a newer writer sends it: a long field `extra`
// (default 0) after `real`.
Bytes sub303_v2(std::int64_t real, std::int64_t extra, const std::vector<float> &imag,
                const std::vector<Longs> &zdim, const std::vector<Meas303> &meas, std::int64_t height);
Bytes sub304(const Bytes &byte_array, const std::vector<Bytes> &byte_matrix);
Bytes sub305(const Longs &msecs);
Bytes sub306(const Longs &msecs);

// The writer's schema text of a test subtype (one line of JSON). Version 2
// exists for 303 (with `extra`); other versions only change the number.
std::string schema_text(std::uint32_t subtype, int version = 1);
Bytes schema_bytes(std::uint32_t subtype, int version = 1);

// Delta coding of a sequence of records, slot by slot: the residual that a
// writer sends for value `x` of slot `slot` (0 previous-value prediction, 1
// linear). A key record sends values in full and restarts the prediction.
class Predictor {
public:
    std::int64_t code(std::size_t slot, std::int64_t x, int method, bool key);
    Longs code(const Longs &xs, int method, bool key, std::size_t first_slot = 0);

private:
    Longs prediction_, history_;
};

// Type-35 records carrying one sub-record, cut into pieces of at most
// `piece_size` bytes each (a whole piece when it fits in one).
std::vector<k0xgen::Record> pieces(std::uint64_t subtype, std::uint64_t subsubtype, const Bytes &payload,
                                   std::size_t piece_size = 4000);
// One type-35 record with an explicit piece code.
k0xgen::Record piece(std::uint64_t subtype, std::uint64_t subsubtype, unsigned code, const Bytes &bytes);

// A K04 block file of the records, in blocks of `kind` (compact forms for
// the compressed kinds, full forms for the stored kind).
Bytes k04_file(const std::vector<k0xgen::Record> &records, unsigned kind = k0xgen::ZLIB);

} // namespace rec35gen

namespace rec35gen {

// The input of the Record 35 fuzz harness: a sequence of entries, each
//   selector byte: 0xFF a type-21 record; otherwise the subtype
//                  kFuzzSubtypes[selector % count]
//   code byte:     bits 0-1 piece code, bits 2-4 sub-subtype
//   u16 length (little-endian), then that many piece bytes (cut at 4000 and
//   at the end of the input).
// Framing is always valid, so the fuzzer spends its time in the assembly and
// the Avro payloads.
inline constexpr std::uint64_t kFuzzSubtypes[] = {300, 301, 302, 303, 304, 305, 306, 1,   0,   12345678, 2,  9,  19, 3,
                                                   4,   5,   6,   7,   8,   10,  11,  12,  13,  14,       15, 16, 24, 25,
                                                   128, 129, 130, 131, 132};
std::vector<k0xgen::Record> fuzz_records(const std::uint8_t *data, std::size_t size);
// One entry of that input.
Bytes fuzz_entry(std::uint8_t selector, unsigned code, unsigned subsubtype, const Bytes &bytes);

} // namespace rec35gen
