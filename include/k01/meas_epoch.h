// The decoded measurement epoch of record type 27 (k01_meas_epoch_t).
//
// One receive time, the receiver clock terms, an optional block of time-system
// clock offsets and, for every tracked satellite, its signals with range,
// carrier phase, Doppler, signal-to-noise ratio and tracking flags. The DAT
// type-27 decoder and the K0x expansion fill the same structure, so a caller
// cannot tell where an epoch came from.
//
// The structure has a fixed capacity (116 satellites of 6 signals each, 8
// clock items); `numSvs`, `numMeas` and the clock block's count say how many
// entries are valid. The length members (hdrLen, blockLen, svLen, measLen) are
// the lengths the blocks have in the DAT form of the record, so the record's
// DAT length is their sum plus the 4-byte record header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "k01.h"

constexpr unsigned K01_MEAS_MAX_SVS = 116;
constexpr unsigned K01_MEAS_MAX_SIGNALS = 6;
constexpr unsigned K01_MEAS_MAX_CLOCK_ITEMS = 8;

// Bits of epochFlags.
constexpr std::uint8_t K01_EPOCH_HAS_CLK_DRIFT = 0x02;
constexpr std::uint8_t K01_EPOCH_HAS_RAIM_FAULT = 0x10;
constexpr std::uint8_t K01_EPOCH_HAS_CLOCK_BLOCK = 0x20;
// Bits of svFlags and svFlags2.
constexpr std::uint8_t K01_SV_HAS_FLAGS2 = 0x80;
constexpr std::uint8_t K01_SV2_HAS_SLIP_COUNTS = 0x01;
// Bits of measFlags.
constexpr std::uint8_t K01_MEAS_DOPPLER_VALID = 0x04;
constexpr std::uint8_t K01_MEAS_NO_PHASE_DIFF = 0x08; // phase may not be differenced: handled like a slip
constexpr std::uint8_t K01_MEAS_HALF_CYCLE_KNOWN = 0x20;
constexpr std::uint8_t K01_MEAS_HALF_CYCLE_ADDED = 0x40;
constexpr std::uint8_t K01_MEAS_HAS_FLAGS2 = 0x80;
// Bits of measFlags2 (bit 7 announces measFlags3) and measFlags3 (bit 7
// announces further extension bytes).
constexpr std::uint8_t K01_MEAS2_RANGE_24BIT = 0x01;
constexpr std::uint8_t K01_MEAS2_RANGE_ADD_2P25 = 0x02;
constexpr std::uint8_t K01_MEAS2_TRACK_CLASS_MASK = 0x1C; // tracking class 0 to 7 in bits 2 to 4
constexpr std::uint8_t K01_MEAS_EXTENDED = 0x80;

#pragma pack(push, 1)

typedef struct k01_meas_data {
    std::uint8_t measLen;   // DAT block length: 27 + one per flag or extension byte after measFlags
    std::uint8_t blockType; // band index
    std::uint8_t trackType; // tracking or code type within the band
    std::uint16_t snr;      // 0.1 dB-Hz
    double range;           // pseudorange, m
    double phase;           // carrier phase, cycles
    float doppler;          // Hz
    std::uint8_t slipCount; // a change between epochs marks a cycle slip
    std::uint8_t measFlags;
    std::uint8_t measFlags2; // 0 when absent
    std::uint8_t measFlags3; // 0 when absent
} k01_meas_data_t;

typedef struct k01_meas_sv {
    std::uint8_t svLen;       // DAT block length: 10, +1 with svFlags2, +3 with the slip counters
    std::uint8_t svId;        // satellite number within its system
    std::uint8_t rt_sattype;  // satellite system code
    std::uint8_t antennaNumber;
    std::uint8_t fdmaChannel; // GLONASS frequency channel, a signed byte where a frequency is computed
    std::uint8_t numMeas;
    std::int16_t elevation;   // degrees
    std::uint16_t azimuth;    // degrees
    std::uint8_t svFlags;
    std::uint8_t svFlags2;
    std::uint8_t geomSlipCount;
    std::uint8_t ionoSlipCount;
    std::uint8_t spare;       // third byte of the slip-counter group
    k01_meas_data_t meas[K01_MEAS_MAX_SIGNALS];
} k01_meas_sv_t;

typedef struct k01_meas_clock {
    std::uint8_t blockLen;    // DAT block length 3 + 9 * count; 0 when the epoch has no clock block
    std::uint8_t referenceSystem;
    std::uint8_t count;
    std::uint8_t rt_clktype[K01_MEAS_MAX_CLOCK_ITEMS];
    double systemClockOffset[K01_MEAS_MAX_CLOCK_ITEMS];
} k01_meas_clock_t;

typedef struct k01_meas_epoch {
    std::uint8_t hdrLen;      // DAT header block length: 17, +4 with clkDrift, +1 with raimFault
    std::uint16_t weekNum;
    double receiveTime;       // ms of the week
    float clkOffset;          // receiver clock offset, ms
    std::uint8_t numSvs;
    std::uint8_t epochFlags;
    float clkDrift;           // 0 when absent
    std::uint8_t raimFault;   // 0 when absent
    k01_meas_clock_t clock;
    k01_meas_sv_t sv[K01_MEAS_MAX_SVS];
} k01_meas_epoch_t;

#pragma pack(pop)

static_assert(sizeof(k01_meas_data_t) == 29);
static_assert(offsetof(k01_meas_data_t, snr) == 3);
static_assert(offsetof(k01_meas_data_t, range) == 5);
static_assert(offsetof(k01_meas_data_t, phase) == 13);
static_assert(offsetof(k01_meas_data_t, doppler) == 21);
static_assert(offsetof(k01_meas_data_t, slipCount) == 25);
static_assert(offsetof(k01_meas_data_t, measFlags3) == 28);

static_assert(sizeof(k01_meas_sv_t) == 189);
static_assert(offsetof(k01_meas_sv_t, elevation) == 6);
static_assert(offsetof(k01_meas_sv_t, azimuth) == 8);
static_assert(offsetof(k01_meas_sv_t, svFlags) == 10);
static_assert(offsetof(k01_meas_sv_t, spare) == 14);
static_assert(offsetof(k01_meas_sv_t, meas) == 15);

static_assert(sizeof(k01_meas_clock_t) == 75);
static_assert(offsetof(k01_meas_clock_t, rt_clktype) == 3);
static_assert(offsetof(k01_meas_clock_t, systemClockOffset) == 11);

static_assert(offsetof(k01_meas_epoch_t, weekNum) == 1);
static_assert(offsetof(k01_meas_epoch_t, receiveTime) == 3);
static_assert(offsetof(k01_meas_epoch_t, clkOffset) == 11);
static_assert(offsetof(k01_meas_epoch_t, numSvs) == 15);
static_assert(offsetof(k01_meas_epoch_t, epochFlags) == 16);
static_assert(offsetof(k01_meas_epoch_t, clkDrift) == 17);
static_assert(offsetof(k01_meas_epoch_t, raimFault) == 21);
static_assert(offsetof(k01_meas_epoch_t, clock) == 22);
static_assert(offsetof(k01_meas_epoch_t, sv) == 97);
static_assert(sizeof(k01_meas_epoch_t) == 22021);
static_assert(sizeof(k01_meas_epoch_t) == k01_record_capacity(27));
