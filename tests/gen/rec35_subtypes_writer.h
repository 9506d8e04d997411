// Sample sub-records of the decoded Record 35 subtypes (GNSS, inertial,
// sensor and housekeeping), written as Avro data from the schemas' field
// lists, for tests, benchmarks and fuzz corpora.
//
// A datum is built as a tree of values in schema order (records as the
// sequence of their fields, arrays as their items) and encoded in Avro's
// binary form: longs as zig-zag variable-length integers, doubles and floats
// little-endian, bytes and arrays with their counts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/gen/dat_gen.h"
#include "tests/gen/k0x_meas_records.h"

namespace rec35gen {

using Bytes = datgen::Bytes;

struct Value {
    enum Kind : std::uint8_t { Long, Double, Float, ByteString, Array, Record } kind = Long;
    std::int64_t l = 0;
    double d = 0;
    float f = 0;
    Bytes bytes;
    std::vector<Value> items; // array items or record fields
};

Value L(std::int64_t v);
Value D(double v);
Value F(float v);
Value Y(const std::string &text);
Value A(std::vector<Value> items);
Value R(std::vector<Value> fields);
// n longs of the value v, as record fields (appended to a field list).
std::vector<Value> longs(std::size_t n, std::int64_t v);
// Concatenates field lists.
std::vector<Value> cat(std::initializer_list<std::vector<Value>> parts);

// Avro binary encoding of a datum.
Bytes encode(const Value &v);

// A sub-record as a test sends it: sub-subtype (1 key, 2 delta) and datum.
struct SubRecord {
    std::uint64_t subsubtype;
    Value datum;
};
// A subtype's sample: a key record, then (for the delta-coded subtypes) delta
// records whose numbers are residuals against the values before them. The
// values are the ones tests/rec35_subtypes_test.cpp expects back.
struct Sample {
    std::int64_t subtype;
    std::vector<SubRecord> records;
};
// One sample for each of the 23 subtypes of this family.
std::vector<Sample> samples();

// A subtype-9 key record of `nsv` GPS satellites with `nsig` signals each
// (every one valid), for benchmarks and the type-27 twin tests.
Value sub9_epoch(unsigned nsv, unsigned nsig, std::uint32_t time_ms);

// One measurement epoch written three ways: as a K01 type-27 record, as a
// subtype-9 and as a subtype-19 key record. Two GPS and Galileo satellites,
// the first with a primary and a secondary signal, every value exactly
// representable in all three forms (subtype 19 sends its ranges with the
// carrier phase added, so its ranges come back within 2^-8 m).
k0xgen::MeasEpoch twin_type27();
Value twin_sub9();
Value twin_sub19();

// One position written as a DAT type-29 record (little-endian, with its
// four-byte header) and as a subtype-2 key record: a usable position entry
// behind an unusable one, a correction block, two clock items, three
// satellites.
Bytes twin_type29_dat();
Value twin_sub2();

} // namespace rec35gen
