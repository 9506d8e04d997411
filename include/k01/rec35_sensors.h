// Plain structures of the sensor sub-records of Record 35: raw barometer
// measurements (8), raw magnetometer measurements (14), magnetometer attitude
// (15), GNSS altitude for barometer calibration (129), the measurements of an
// ST-MKI124 evaluation board (130) and the magnetometer calibration (131).
//
// Layout rules as in k01/rec35_gnss.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec35_plain.h"

#pragma pack(push, 1)

// ---------------------------------------------------------------- subtype 8
typedef struct rec35_sub8_barometer {
    std::int32_t week_number;
    std::int32_t msecs;
    std::int32_t time_status;
    // The scaled integer times 2^-14, so a sent 16384 reads as 1.0 and one step is about 0.00006.
    double pressure;    // 2^-14
    // Scaled by 2^-7: a sent 3200 becomes 25.0, in steps of 0.0078125.
    double temperature; // 2^-7
} rec35_sub8_barometer_t;

typedef struct rec35_sub8 {
    std::int64_t version;
    // Loop up to rec35_count, which gives 0 while the data pointer is null; rec35_at checks
    // neither the pointer nor the index.
    rec35_array_t baro_meas; // rec35_sub8_barometer_t
} rec35_sub8_t;

// --------------------------------------------------------------- subtype 14
typedef struct rec35_sub14_raw_data {
    std::int32_t msecs;
    std::int32_t status;
    // meas and corr carry separate counts, so take each bound from its own array.
    rec35_array_t meas; // i32
    rec35_array_t corr; // i32
    std::int32_t tempX;
    std::int32_t tempY;
    std::int32_t tempZ;
} rec35_sub14_raw_data_t;

typedef struct rec35_sub14 {
    std::int64_t version;
    std::int32_t gps_week;
    rec35_array_t raw_data; // rec35_sub14_raw_data_t
    std::int32_t mag_id;
} rec35_sub14_t;

// --------------------------------------------------------------- subtype 15
typedef struct rec35_sub15_att {
    std::int32_t msecs;
    rec35_array_t Attitude;     // f64
    rec35_array_t AttSigma;     // f64
    std::int32_t Status;
    rec35_array_t FiltAttitude; // f64
    rec35_array_t FiltAttSigma; // f64
} rec35_sub15_att_t;

typedef struct rec35_sub15 {
    std::int64_t version;
    std::int32_t gps_week;
    // Both lists use one element type, so an entry of either has its own four arrays, each with
    // its own count.
    rec35_array_t att;       // rec35_sub15_att_t
    rec35_array_t filteratt; // rec35_sub15_att_t
} rec35_sub15_t;

// -------------------------------------------------------------- subtype 129
typedef struct rec35_sub129_gnss_altitude {
    std::int32_t week_number;
    std::int32_t msecs;
    std::int32_t time_status;
    std::int32_t fixType;
    std::int32_t numFixSvs;
    // All six doubles from here on share the scale 2^-8: a sent 640 reads as 2.5.
    double DopP, DopV;                  // 2^-8
    double gnss_altitude, std_altitude; // 2^-8
    double gnss_alt_vel, std_alt_vel;   // 2^-8
} rec35_sub129_gnss_altitude_t;

typedef struct rec35_sub129 {
    std::int64_t version;
    rec35_array_t gnss_alt; // rec35_sub129_gnss_altitude_t
} rec35_sub129_t;

// -------------------------------------------------------------- subtype 130
typedef struct rec35_sub130_MKI124_measurement {
    std::int32_t week_number;
    std::int32_t msecs;
    std::int32_t scount;
    std::int32_t time_status;
    std::int32_t model;
    std::int32_t meas_status;
    // Unlike the scaled members elsewhere, these four stay 4-byte floats and take no power-of-two
    // factor.
    float axis_x, axis_y, axis_z;
    float temperature;
} rec35_sub130_MKI124_measurement_t;

typedef struct rec35_sub130 {
    std::int64_t version;
    rec35_array_t mki124_meas; // rec35_sub130_MKI124_measurement_t
} rec35_sub130_t;

// -------------------------------------------------------------- subtype 131
typedef struct rec35_sub131 {
    std::int64_t version;
    std::int32_t gps_week;
    std::int32_t secs;
    std::int32_t MagId;
    rec35_array_t MagSN;       // bytes
    rec35_array_t HardIron;    // f64
    rec35_array_t ScaleFactor; // f64
    // Reading a value takes two steps: rec35_at<rec35_array_t> for the row, then rec35_at<double>
    // within it. Each row has its own count.
    rec35_array_t SoftIron;    // rec35_array_t of f64, one per row
    rec35_array_t Position;    // f64
} rec35_sub131_t;

#pragma pack(pop)

// Holds only because of the packing: 3 x 4 + 2 x 8 = 28, where 8-byte aligned doubles would make
// it 32.
static_assert(sizeof(rec35_sub8_barometer_t) == 28);
// 60 is the size with two 20-byte arrays of a 32-bit machine; swapping in 24-byte ones gives 60 -
// 40 + 48 = 68.
static_assert(sizeof(rec35_sub14_raw_data_t) == 60 - 40 + 2 * sizeof(rec35_array_t));
// mag_id follows the array, so its offset moves with the array's size: 12 + 24 = 36 here.
static_assert(offsetof(rec35_sub14_t, mag_id) == 12 + sizeof(rec35_array_t));
// Four arrays and two i32: 88 - 80 + 96 = 104.
static_assert(sizeof(rec35_sub15_att_t) == 88 - 80 + 4 * sizeof(rec35_array_t));
static_assert(sizeof(rec35_sub129_gnss_altitude_t) == 68);
static_assert(sizeof(rec35_sub130_MKI124_measurement_t) == 40);
// The version and three i32 come first: 8 + 3 x 4 = 20.
static_assert(offsetof(rec35_sub131_t, MagSN) == 20);
