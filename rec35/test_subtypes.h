// The test sub-records of Record 35, subtypes 300 to 306: their plain
// structures and descriptors. They exercise every shape the decoder family
// handles: arrays (flat and nested), arrays of records, scalars of each Avro
// type, bytes, a scaled long, both delta methods and no delta coding.
#pragma once

#include "rec35/subrecord_desc.h"

#pragma pack(push, 1)

// "Test Record 300 - Just an array of week numbers."
struct rec35_sub300_t {
    std::int64_t version;
    rec35_array_t week_number; // i32, predicted by the previous value
};

// "Test Record 301 - Nested Array of a Structure"
struct rec35_sub301_test_t {
    rec35_array_t week_number; // arrays of i32, linear prediction
};
struct rec35_sub301_t {
    std::int64_t version;
    rec35_array_t meas; // rec35_sub301_test_t
};

// "Test Record - Simple flat structure"
struct rec35_sub302_t {
    std::int64_t version;
    std::int32_t week_number; // linear prediction
    double msecs_of_week;
    float x;
    float y;
    float z;
};

// "Test Record - Complicated structure, multiple versions."
struct rec35_sub303_meas_t {
    std::int32_t x;
    rec35_array_t y; // i32
};
struct rec35_sub303_t {
    std::int64_t version;
    std::int32_t real;
    rec35_array_t imag; // f32
    rec35_array_t zdim; // arrays of i32
    rec35_array_t meas; // rec35_sub303_meas_t
    double height;      // value * 2^-12
};

// "Test Record 304 - Test U8 and U8 array."
struct rec35_sub304_t {
    std::int64_t version;
    rec35_array_t byte_array;  // bytes
    rec35_array_t byte_matrix; // byte arrays
};

// "Test Record - One Dimensional Array"
struct rec35_sub305_t {
    std::int64_t version;
    rec35_array_t msecs; // i32
};

// "Test Record - One Dimensional Array Linear Delta Encoding"
struct rec35_sub306_t {
    std::int64_t version;
    rec35_array_t msecs; // i32, element i predicted from element i of the previous records
};

#pragma pack(pop)

static_assert(sizeof(rec35_sub302_t) == 32);
static_assert(sizeof(rec35_sub303_t) == 92);
static_assert(sizeof(rec35_sub303_meas_t) == 28);

// ---- descriptors ---------------------------------------------------------

inline constexpr rec35_type rec35_long_previous = rec35_long(REC35_PREVIOUS);
inline constexpr rec35_type rec35_long_linear = rec35_long(REC35_LINEAR);
inline constexpr rec35_type rec35_long_plain = rec35_long(REC35_NO_DELTA);
inline constexpr rec35_type rec35_float_plain = rec35_float();
inline constexpr rec35_type rec35_bytes_plain = rec35_bytes();
inline constexpr rec35_type rec35_long_linear_array = rec35_array(rec35_long_linear);
inline constexpr rec35_type rec35_long_plain_array = rec35_array(rec35_long_plain);

inline constexpr rec35_field rec35_sub300_fields[] = {
    {"week_number", rec35_array(rec35_long_previous)},
};
inline constexpr rec35_subtype_desc rec35_sub300_desc = {300, rec35_record(rec35_sub300_fields)};

inline constexpr rec35_field rec35_sub301_test_fields[] = {
    {"week_number", rec35_array(rec35_long_linear_array)},
};
inline constexpr rec35_type rec35_sub301_test = rec35_record(rec35_sub301_test_fields);
inline constexpr rec35_field rec35_sub301_fields[] = {
    {"meas", rec35_array(rec35_sub301_test)},
};
inline constexpr rec35_subtype_desc rec35_sub301_desc = {301, rec35_record(rec35_sub301_fields)};

inline constexpr rec35_field rec35_sub302_fields[] = {
    {"week_number", rec35_long(REC35_LINEAR)},
    {"msecs_of_week", rec35_double()},
    {"x", rec35_float()},
    {"y", rec35_float()},
    {"z", rec35_float()},
};
inline constexpr rec35_subtype_desc rec35_sub302_desc = {302, rec35_record(rec35_sub302_fields)};

inline constexpr rec35_field rec35_sub303_meas_fields[] = {
    {"x", rec35_long(REC35_NO_DELTA)},
    {"y", rec35_array(rec35_long_plain)},
};
inline constexpr rec35_type rec35_sub303_meas = rec35_record(rec35_sub303_meas_fields);
inline constexpr rec35_field rec35_sub303_fields[] = {
    {"real", rec35_long(REC35_NO_DELTA)},
    {"imag", rec35_array(rec35_float_plain)},
    {"zdim", rec35_array(rec35_long_plain_array)},
    {"meas", rec35_array(rec35_sub303_meas)},
    {"height", rec35_long_scaled(REC35_NO_DELTA, 12)},
};
inline constexpr rec35_subtype_desc rec35_sub303_desc = {303, rec35_record(rec35_sub303_fields)};

inline constexpr rec35_field rec35_sub304_fields[] = {
    {"byte_array", rec35_bytes()},
    {"byte_matrix", rec35_array(rec35_bytes_plain)},
};
inline constexpr rec35_subtype_desc rec35_sub304_desc = {304, rec35_record(rec35_sub304_fields)};

inline constexpr rec35_field rec35_sub305_fields[] = {
    {"msecs", rec35_array(rec35_long_plain)},
};
inline constexpr rec35_subtype_desc rec35_sub305_desc = {305, rec35_record(rec35_sub305_fields)};

inline constexpr rec35_field rec35_sub306_fields[] = {
    {"msecs", rec35_array(rec35_long_linear)},
};
inline constexpr rec35_subtype_desc rec35_sub306_desc = {306, rec35_record(rec35_sub306_fields)};
