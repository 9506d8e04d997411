// Plain structures of the inertial and odometer sub-records of Record 35:
// IMU samples (3), IMU temperatures (4), IMU calibration (5), IMU lever arms
// (6), odometer (DMI) configuration (10), DMI counts (11), zero-velocity
// switch data (12) and accumulated IMU increments (13).
//
// Layout rules as in k01/rec35_gnss.h: the writer's schema version, then
// one member per schema field; longs as i32, scaled longs as f64, doubles as
// f64, bytes and arrays as rec35_array_t (elements named beside them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec35_plain.h"

#pragma pack(push, 1)

// ------------------------------------------------------ subtypes 3 and 4
typedef struct rec35_sub3_data {
    double gps_secs;    // 2^-21
    rec35_array_t meas; // i32
} rec35_sub3_data_t;

typedef struct rec35_sub3 {
    std::int64_t version;
    std::int32_t gps_week;
    std::int32_t ID;
    std::int32_t flags;
    rec35_array_t data; // rec35_sub3_data_t
} rec35_sub3_t;

// Subtype 4 has subtype 3's shape; its sample array holds temperatures.
typedef struct rec35_sub4_data {
    double gps_secs;           // 2^-21
    rec35_array_t temperature; // i32
} rec35_sub4_data_t;

typedef struct rec35_sub4 {
    std::int64_t version;
    std::int32_t gps_week;
    std::int32_t ID;
    std::int32_t flags;
    rec35_array_t data; // rec35_sub4_data_t
} rec35_sub4_t;

// ---------------------------------------------------------------- subtype 5
typedef struct rec35_sub5_cal {
    rec35_array_t temperature; // f64
    rec35_array_t bias;        // f64
    rec35_array_t avg_sf;      // f64
} rec35_sub5_cal_t;
typedef rec35_sub5_cal_t rec35_sub5_gyro_cal_t;
typedef rec35_sub5_cal_t rec35_sub5_accel_cal_t;

typedef struct rec35_sub5 {
    std::int64_t version;
    std::int32_t IMU_ID;
    rec35_array_t serial_number;           // bytes
    rec35_array_t gyro_meas_index;         // i32
    rec35_array_t accel_meas_index;        // i32
    rec35_array_t gyro_temperature_index;  // i32
    rec35_array_t accel_temperature_index; // i32
    rec35_array_t calibration_comment;     // bytes
    double delta_t;
    rec35_array_t gyro_scale;              // f64
    rec35_array_t accel_scale;             // f64
    rec35_array_t gyro_temperature_scale;  // f64
    rec35_array_t gyro_temperature_bias;   // f64
    rec35_array_t accel_temperature_scale; // f64
    rec35_array_t accel_temperature_bias;  // f64
    rec35_array_t gyro_cal;                // rec35_sub5_gyro_cal_t
    rec35_array_t accel_cal;               // rec35_sub5_accel_cal_t
    rec35_array_t gyro_misalignment;       // f64
    rec35_array_t accel_misalignment;      // f64
    rec35_array_t ZipCalBuffer;            // bytes
} rec35_sub5_t;

// ---------------------------------------------------------------- subtype 6
typedef struct rec35_sub6 {
    std::int64_t version;
    std::int32_t IMU_ID;
    rec35_array_t ref_to_IMU_lever_arm;            // f64
    rec35_array_t ref_to_pri_GNSS_lever_arm;       // f64
    rec35_array_t ref_to_IMU_alignment_angles;     // f64
    rec35_array_t vehicle_to_ref_alignment_angles; // f64
    rec35_array_t pri_GNSS_lever_arm_std_dev;      // f64
} rec35_sub6_t;

// --------------------------------------------------------------- subtype 10
typedef struct rec35_sub10 {
    std::int64_t version;
    std::int32_t type;
    std::int32_t is_delta_t_valid;
    double delta_t;
    std::int32_t is_scale_factor_valid;
    double scale_factor;
    double scale_factor_std_dev;
    rec35_array_t ref_to_DMI_lever_arm;         // f64
    rec35_array_t ref_to_DMI_lever_arm_std_dev; // f64
} rec35_sub10_t;

// --------------------------------------------------------------- subtype 11
typedef struct rec35_sub11_data {
    double gps_secs; // 2^-21
    std::int32_t abs_count;
    std::int32_t up_down_count;
} rec35_sub11_data_t;

typedef struct rec35_sub11 {
    std::int64_t version;
    std::int32_t gps_week;
    rec35_array_t data; // rec35_sub11_data_t
} rec35_sub11_t;

// --------------------------------------------------------------- subtype 12
typedef struct rec35_sub12 {
    std::int64_t version;
    std::int32_t gps_week;
    std::int32_t gps_msecs;
    std::int32_t zupt_info;
} rec35_sub12_t;

// --------------------------------------------------------------- subtype 13
typedef struct rec35_sub13_data {
    double gps_secs; // 2^-21
    std::int32_t imuStatus;
    std::int32_t measStatus;
    std::int32_t accumCount;
    rec35_array_t accumTheta; // i32
    rec35_array_t accumAccel; // i32
} rec35_sub13_data_t;

typedef struct rec35_sub13 {
    std::int64_t version;
    std::int32_t gps_week;
    std::int32_t ID;
    rec35_array_t data; // rec35_sub13_data_t
} rec35_sub13_t;

#pragma pack(pop)

static_assert(sizeof(rec35_sub3_data_t) == 28 - 20 + sizeof(rec35_array_t));
static_assert(sizeof(rec35_sub4_data_t) == sizeof(rec35_sub3_data_t));
static_assert(offsetof(rec35_sub3_t, data) == 20);
static_assert(offsetof(rec35_sub5_t, serial_number) == 12);
static_assert(offsetof(rec35_sub5_t, delta_t) == 12 + 6 * sizeof(rec35_array_t));
static_assert(sizeof(rec35_sub5_t) == 20 + 17 * sizeof(rec35_array_t));
static_assert(sizeof(rec35_sub6_t) == 12 + 5 * sizeof(rec35_array_t));
static_assert(offsetof(rec35_sub10_t, ref_to_DMI_lever_arm) == 44);
static_assert(sizeof(rec35_sub11_data_t) == 16);
static_assert(sizeof(rec35_sub12_t) == 20);
static_assert(sizeof(rec35_sub13_data_t) == 20 + 2 * sizeof(rec35_array_t));
