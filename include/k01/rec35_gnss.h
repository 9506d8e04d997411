// Plain structures of the GNSS sub-records of Record 35: subtype 2 (position
// and attitude), 16 (GNSS position), 9 (measurement epoch) and 19 (the same
// epoch sent as flat parallel arrays, rebuilt here into the nested form).
//
// Each plain structure starts with the writer's schema version, then one
// member per schema field in schema order. Longs become i32 (their low 32
// bits); a long sent as a scaled integer becomes an f64 holding
// integer x 2^-k (the scale is noted beside the member). Arrays are
// rec35_array_t whose elements are the type named beside them; read them with
// rec35_count and rec35_at (k01/rec35_plain.h).
//
// The elements that hold arrays are 4 bytes longer than on a 32-bit machine:
// an array member is 24 bytes here (two i64 and a 64-bit pointer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec35_plain.h"

#pragma pack(push, 1)

// ---------------------------------------------------------------- subtype 2
typedef struct rec35_sub2_header {
    std::int32_t week;
    std::int32_t time;
} rec35_sub2_header_t;

typedef struct rec35_sub2_system {
    std::int32_t rt_clktype;
    double systemClockOffset; // 2^-28
} rec35_sub2_system_t;

typedef struct rec35_sub2_clock {
    std::int32_t referenceSystem;
    double clkOffset;     // 2^-28
    double clkDrift;      // 2^-17
    rec35_array_t system; // rec35_sub2_system_t
} rec35_sub2_clock_t;

typedef struct rec35_sub2_ENU_covariance {
    double sigmaN, sigmaE, sigmaU, sigmaEN, sigmaEU, sigmaNU; // 2^-17
} rec35_sub2_ENU_covariance_t;

typedef struct rec35_sub2_sv {
    std::int32_t svId;
    std::int32_t rt_sattype;
    std::int32_t flags;
} rec35_sub2_sv_t;

typedef struct rec35_sub2_attitude {
    std::int32_t flags;
    double attitudeRange; // 2^-11
    double yaw, pitch, roll, sigmaRange; // 2^-17
    double sigmaYaw, sigmaPitch, sigmaRoll, sigmaYawPitch, sigmaYawRoll, sigmaPitchRoll; // 2^-20
} rec35_sub2_attitude_t;

typedef struct rec35_sub2_position {
    std::int32_t valid;
    std::int32_t flags;
    std::int32_t fixType;
    std::int32_t fixMode;
    std::int32_t fixInfo;
    std::int32_t antennaNumber;
    std::int32_t raimInfo;
    double latRef;  // 2^-40
    double lonRef;  // 2^-39
    double hgtRef;  // 2^-12
    double latPos;  // 2^-40
    double lonPos;  // 2^-39
    double hgtPos;  // 2^-12
    rec35_sub2_ENU_covariance_t poscov;
    double latVel, lonVel, hgtVel; // 2^-21
    rec35_array_t velcov; // rec35_sub2_ENU_covariance_t
    double hdop, vdop, tdop; // 2^-4
    double rms;              // 2^-14
    double unitStandardDeviation; // 2^-11
    double corrAge;          // 2^-10
    std::int32_t numSVsUsed;
    rec35_array_t svs;       // rec35_sub2_sv_t
    rec35_array_t att;       // rec35_sub2_attitude_t
    std::int32_t fixDescription;
} rec35_sub2_position_t;

typedef struct rec35_sub2_geoid {
    double GeoidSeparation; // 2^-5
    std::int32_t GeoidSource;
} rec35_sub2_geoid_t;

typedef struct rec35_sub2_ins_data {
    double velX, velY, velZ;       // 2^-21
    double roll, pitch, heading;   // 2^-13
    double velCovXX, velCovXY, velCovXZ, velCovYY, velCovYZ, velCovZZ; // 2^-17
    double stdDevRoll, stdDevPitch, stdDevHeading;                     // 2^-17
    std::int32_t alignStatus;
    std::int32_t metaIsValid;
    std::int32_t gnssPosSource;
} rec35_sub2_ins_data_t;

typedef struct rec35_sub2_ins_data2 {
    double roll, pitch, heading;   // 2^-13
    double velCovXX, velCovXY, velCovXZ, velCovYY, velCovYZ, velCovZZ; // 2^-17
    double stdDevRoll, stdDevPitch, stdDevHeading;                     // 2^-17
    std::int32_t alignStatus;
    std::int32_t metaIsValid;
    std::int32_t gnssPosSource;
} rec35_sub2_ins_data2_t;

typedef struct rec35_sub2 {
    std::int64_t version;
    rec35_sub2_header_t hdr;
    rec35_sub2_clock_t clk;
    rec35_array_t pos;      // rec35_sub2_position_t
    rec35_sub2_geoid_t geoid;
    rec35_array_t insData;  // rec35_sub2_ins_data_t
    rec35_array_t insData2; // rec35_sub2_ins_data2_t
} rec35_sub2_t;

// --------------------------------------------------------------- subtype 16
typedef rec35_sub2_header_t rec35_sub16_header_t;
typedef rec35_sub2_system_t rec35_sub16_system_t;
typedef rec35_sub2_clock_t rec35_sub16_clock_t;
typedef rec35_sub2_ENU_covariance_t rec35_sub16_ENU_covariance_t;
typedef rec35_sub2_sv_t rec35_sub16_sv_t;

typedef struct rec35_sub16_position {
    std::int32_t fixType;
    std::int32_t fixMode;
    std::int32_t raimInfo;
    double latPos;  // 2^-40
    double lonPos;  // 2^-39
    double hgtPos;  // 2^-12
    rec35_sub16_ENU_covariance_t poscov;
    double latVel, lonVel, hgtVel; // 2^-21
    double hdop, vdop, tdop;       // 2^-4
    double corrAge;                // 2^-10
    std::int32_t numSVsUsed;
    rec35_array_t svs;             // rec35_sub16_sv_t
} rec35_sub16_position_t;

typedef struct rec35_sub16 {
    std::int64_t version;
    rec35_sub16_header_t hdr;
    rec35_sub16_clock_t clk;
    rec35_array_t pos; // rec35_sub16_position_t
} rec35_sub16_t;

// ---------------------------------------------------------------- subtype 9
typedef struct rec35_sub9_epoch {
    std::int32_t weekNum;
    std::int32_t receiveTime; // ms of the week
    std::int32_t epochFlags;
    std::int32_t raimFault;
} rec35_sub9_epoch_t;

typedef rec35_sub2_system_t rec35_sub9_system_t;
typedef rec35_sub2_clock_t rec35_sub9_clock_t;

typedef struct rec35_sub9_meas_data {
    std::int32_t blockType;
    std::int32_t trackType;
    std::int32_t slipCount;
    std::int32_t trackingStatus;
    std::int32_t measFlags;
    std::int32_t snr;
    std::int32_t propagation_count;
    double range;          // 2^-10
    double smoothed_range; // 2^-10
    double phase;          // 2^-15
    double doppler;        // 2^-8
} rec35_sub9_meas_data_t;

typedef struct rec35_sub9_meas {
    std::int32_t svId;
    std::int32_t rt_sattype;
    std::int32_t antennaNumber;
    std::int32_t fdmaChannel;
    std::int32_t receiverChannel;
    std::int32_t svFlags;
    std::int32_t geomSlipCount;
    std::int32_t ionoSlipCount;
    double azimuth;   // 2^-4
    double elevation; // 2^-4
    rec35_array_t meas; // rec35_sub9_meas_data_t
} rec35_sub9_meas_t;

typedef struct rec35_sub9 {
    std::int64_t version;
    rec35_sub9_epoch_t epoch;
    rec35_sub9_clock_t clock;
    rec35_array_t sv; // rec35_sub9_meas_t
} rec35_sub9_t;

// --------------------------------------------------------------- subtype 19
// Sent flat (parallel arrays and the counts _Na, _Nb, _Nb_Na); the plain
// structure is the nested epoch rebuilt from them, with every range already
// reduced by wavelength x phase.
typedef rec35_sub2_system_t rec35_sub19_system_t;

typedef struct rec35_sub19_meas_data {
    std::int32_t blockType;
    std::int32_t trackType;
    std::int32_t trackingStatus;
    std::int32_t measFlags;
    std::int32_t slipCount;
    std::int32_t snr;
    double range;   // 2^-7, then minus carrier wavelength x phase
    double phase;   // 2^-15
    double doppler; // 2^-8
} rec35_sub19_meas_data_t;

typedef struct rec35_sub19_sv {
    std::int32_t svId;
    std::int32_t rt_sattype;
    std::int32_t antennaNumber;
    std::int32_t fdmaChannel;
    std::int32_t receiverChannel;
    std::int32_t svFlags;
    std::int32_t geomSlipCount;
    std::int32_t ionoSlipCount;
    double azimuth;   // 2^-2
    double elevation; // 2^-2
    rec35_array_t meas; // rec35_sub19_meas_data_t
} rec35_sub19_sv_t;

typedef struct rec35_sub19 {
    std::int64_t version;
    std::int32_t receiveTime;
    std::int32_t weekNum;
    std::int32_t raimFault;
    std::int32_t referenceSystem;
    double clkOffset;     // 2^-19
    rec35_array_t system; // rec35_sub19_system_t
    rec35_array_t sv;     // rec35_sub19_sv_t
} rec35_sub19_t;

#pragma pack(pop)

constexpr std::size_t REC35_ARRAY_SIZE = sizeof(rec35_array_t);

static_assert(sizeof(rec35_sub2_system_t) == 12);
static_assert(sizeof(rec35_sub2_ENU_covariance_t) == 48);
static_assert(sizeof(rec35_sub2_sv_t) == 12);
static_assert(sizeof(rec35_sub2_attitude_t) == 92);
static_assert(sizeof(rec35_sub2_ins_data_t) == 132);
static_assert(sizeof(rec35_sub2_ins_data2_t) == 108);
static_assert(sizeof(rec35_sub2_position_t) == 264 - 3 * 20 + 3 * REC35_ARRAY_SIZE);
static_assert(offsetof(rec35_sub2_position_t, latPos) == 52);
static_assert(offsetof(rec35_sub2_position_t, velcov) == 148);
static_assert(offsetof(rec35_sub2_position_t, numSVsUsed) == 148 + REC35_ARRAY_SIZE + 48);
static_assert(sizeof(rec35_sub2_header_t) == 8);
static_assert(offsetof(rec35_sub2_t, clk) == 16);
static_assert(sizeof(rec35_sub2_clock_t) == 20 + REC35_ARRAY_SIZE);

static_assert(sizeof(rec35_sub16_position_t) == 164 - 20 + REC35_ARRAY_SIZE);
static_assert(offsetof(rec35_sub16_position_t, numSVsUsed) == 140);

static_assert(sizeof(rec35_sub9_meas_data_t) == 60);
static_assert(offsetof(rec35_sub9_meas_data_t, measFlags) == 16);
static_assert(offsetof(rec35_sub9_meas_data_t, phase) == 44);
static_assert(sizeof(rec35_sub9_meas_t) == 68 - 20 + REC35_ARRAY_SIZE);
static_assert(offsetof(rec35_sub9_meas_t, meas) == 48);
static_assert(offsetof(rec35_sub9_t, clock) == 24);

static_assert(sizeof(rec35_sub19_meas_data_t) == 48);
static_assert(offsetof(rec35_sub19_meas_data_t, range) == 24);
static_assert(sizeof(rec35_sub19_sv_t) == 68 - 20 + REC35_ARRAY_SIZE);
static_assert(offsetof(rec35_sub19_sv_t, meas) == 48);
static_assert(offsetof(rec35_sub19_t, clkOffset) == 24);
static_assert(offsetof(rec35_sub19_t, system) == 32);
