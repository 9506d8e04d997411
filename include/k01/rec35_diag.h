// Plain structures of the housekeeping sub-records of Record 35: the
// application's warning and error log (7), spectrum snapshots (24: one FFT,
// 25: an averaged FFT), the vector-controls configuration (128) and the RF
// calibration table with its set-up and configuration history (132).
//
// Layout rules as in k01/rec35_gnss.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec35_plain.h"

#pragma pack(push, 1)

// ---------------------------------------------------------------- subtype 7
typedef struct rec35_sub7_err_entry {
    std::int32_t error;
    std::int32_t validPC;
    std::int32_t PC;
    std::int32_t dataAddress;
    std::int32_t errorType;
    std::int32_t fwVersion;
    std::int32_t fwYear;
    std::int32_t fwMonth;
    std::int32_t fwDay;
    std::int32_t taskId;
    std::int32_t msecs;
    std::int32_t weeks;
    std::int32_t uptime;
    std::int32_t stack_pointer;
    // The declared type is the same whatever an array holds, so the element type stands only in
    // the trailing comment: 32-bit integers here and in misc_trace, single bytes in misc_data.
    // Code that walks these arrays has to apply the matching element size itself.
    rec35_array_t callback_trace; // i32
    rec35_array_t misc_data;      // bytes
    std::int32_t is_misc_little_endian;
    rec35_array_t misc_trace;     // i32
} rec35_sub7_err_entry_t;

typedef struct rec35_sub7 {
    std::int64_t version;
    std::int32_t n_errlog;
    std::int32_t is_current_err;
    rec35_array_t log; // rec35_sub7_err_entry_t
} rec35_sub7_t;

// --------------------------------------------------------------- subtype 24
typedef struct rec35_sub24 {
    std::int64_t version;
    std::int32_t gps_msecs;
    // Packing puts this double at offset 12 (8 for version, 4 for gps_msecs), which is not a
    // multiple of 8. Read it through the structure or copy it out; a plain double pointer to it
    // may be misaligned.
    double center_freq;
    float bin_size;
    double peak_freq;
    float peak_snr;
    std::int32_t mean_val;
    rec35_array_t FreqData; // i32
} rec35_sub24_t;

// --------------------------------------------------------------- subtype 25
typedef struct rec35_sub25 {
    std::int64_t version;
    std::int32_t secs;
    // An integer here but a double in subtype 24, so moving a value from there to here drops any
    // fraction.
    std::int32_t center_freq;
    float bin_size;
    std::int32_t ave_period;
    rec35_array_t FreqData; // i32
} rec35_sub25_t;

// -------------------------------------------------------------- subtype 128
typedef struct rec35_sub128 {
    std::int64_t version;
    float HeadingCalibration;
    std::int32_t RequiredSolutionType;
    float SlopeCalibration;
    double SlopeDeltaHeight;
    std::int32_t SlopeOrientation;
    std::int32_t flags;
} rec35_sub128_t;

// -------------------------------------------------------------- subtype 132
typedef struct rec35_sub132_RF_cal_single_pseudorange {
    double value;
    std::int32_t slot;
    std::int32_t cal_qual;
} rec35_sub132_RF_cal_single_pseudorange_t;

typedef struct rec35_sub132_signal_type {
    std::int32_t freqBand;
    std::int32_t signalType;
} rec35_sub132_signal_type_t;

typedef struct rec35_sub132_RF_cal_pseudorange {
    // One entry holds a whole list of values, and the antenna, signal and satellite system below
    // are stored once for that list.
    rec35_array_t cal; // rec35_sub132_RF_cal_single_pseudorange_t
    std::int32_t ant_num;
    rec35_sub132_signal_type_t sig;
    std::int32_t rt_sattype;
    std::int32_t gln_slot_is_fdma;
} rec35_sub132_RF_cal_pseudorange_t;

// Unlike the pseudorange entry, this one holds its single value directly and has no nested array.
typedef struct rec35_sub132_RF_cal_GLONASS_phase {
    double value;
    std::int32_t ant_num;
    rec35_sub132_signal_type_t sig;
} rec35_sub132_RF_cal_GLONASS_phase_t;

typedef struct rec35_sub132_RF_cal {
    rec35_array_t range;     // rec35_sub132_RF_cal_pseudorange_t
    rec35_array_t gln_phase; // rec35_sub132_RF_cal_GLONASS_phase_t
    rec35_array_t gln_fdma;  // i32
    std::int32_t RT_trkloop_mode;
    std::int32_t rf_switch_idx;
    double pseudorange_bias;
} rec35_sub132_RF_cal_t;

typedef struct rec35_sub132_setup {
    std::int32_t RT_RF_plan;
    std::int32_t RT_antenna_config;
    std::int32_t RT_RF_resolution;
} rec35_sub132_setup_t;

typedef struct rec35_sub132_RF_switch {
    std::int32_t idx;
    std::int32_t freqBand;
} rec35_sub132_RF_switch_t;

typedef struct rec35_sub132_config {
    std::int32_t week;
    std::int32_t msecs;
    std::int32_t valid_RT_trkloop_mode;
    std::int32_t RT_trkloop_mode;
    std::int32_t valid_RF_switch;
    rec35_array_t RF_switch; // rec35_sub132_RF_switch_t
} rec35_sub132_config_t;

// Arrays nest three deep here: each table element has a range array, and each range element has
// its own cal array. Code that visits or releases the contents must follow all three levels, as
// well as the RF_switch array inside each config element.
typedef struct rec35_sub132 {
    std::int64_t version;
    rec35_array_t table;  // rec35_sub132_RF_cal_t
    rec35_array_t setup;  // rec35_sub132_setup_t
    rec35_array_t config; // rec35_sub132_config_t
} rec35_sub132_t;

#pragma pack(pop)

// Fifteen 32-bit integers give the 60 bytes. The array descriptors are counted through sizeof, so
// the check holds whatever size they have on the platform.
static_assert(sizeof(rec35_sub7_err_entry_t) == 60 + 3 * sizeof(rec35_array_t));
static_assert(offsetof(rec35_sub7_t, log) == 16);
static_assert(offsetof(rec35_sub24_t, FreqData) == 40);
static_assert(offsetof(rec35_sub25_t, FreqData) == 24);
static_assert(sizeof(rec35_sub128_t) == 36);
// 8 + 4 + 4 + 4 = 20. With natural alignment the double would move to 24, so this fails if the
// packing is lost.
static_assert(offsetof(rec35_sub128_t, SlopeDeltaHeight) == 20);
static_assert(sizeof(rec35_sub132_RF_cal_single_pseudorange_t) == 16);
static_assert(sizeof(rec35_sub132_RF_cal_pseudorange_t) == 20 + sizeof(rec35_array_t));
// 8 + 4 + 8 = 20 with no tail padding, so in an array every second element starts off an 8-byte
// boundary: element 1 has its double at byte 20.
static_assert(sizeof(rec35_sub132_RF_cal_GLONASS_phase_t) == 20);
static_assert(sizeof(rec35_sub132_RF_cal_t) == 16 + 3 * sizeof(rec35_array_t));
static_assert(sizeof(rec35_sub132_config_t) == 20 + sizeof(rec35_array_t));
