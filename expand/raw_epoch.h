// The raw measurement epoch: every field of a plain K01 type-27 record at a
// fixed place, in its stored width and byte order.
//
// Compressed measurement records code each field as a change of its stored
// bytes against a prediction, so the codec works on this form rather than on
// decoded values. A raw epoch converts from and to a plain type-27 record
// image (parseRawEpoch, packRawEpoch); the two reference epochs that tie the
// compressed records of a file together move on with updateReferences.
//
// Layout (positions in bytes):
//   0     4    the record image's first 4 bytes (lead, length low, type, length high)
//   4     1    header length byte
//   5     2    weekNum
//   7     4    receiveTime, ms
//   11    3    clkOffset (stored integer)
//   14    1    numSvs
//   15    1    epochFlags
//   16    3    clkDrift (stored integer), zero when absent
//   19    1    raimFault, zero when absent
//   20    66   clock block: length byte; referenceSystem (bits 0-3) and item
//              count (bits 4-6); 8 item header bytes (rt_clktype bits 0-3,
//              value width w bits 4-6); 8 value slots of 7 bytes, each value
//              held sign-extended as a 7-byte two's-complement integer
//   86 + 145 i     satellite i, i = 0 to 115: length byte, svId, rt_sattype,
//              antennaNumber, fdmaChannel, numMeas, elevation, azimuth,
//              svFlags, svFlags2, three slip-counter bytes, then 6 signals
//              of 22 bytes: length byte, blockType, trackType, snr (2),
//              range (4), phase (6), slipCount, measFlags, measFlags2,
//              measFlags3, doppler (3)
//   16906 2    the record's checksum bytes, high byte first
//   16908 1    the record's end byte
//
// The range of signal 0 is the stored 4-byte integer; a later signal's range
// is the stored difference, left-aligned: its 2 bytes, or with measFlags2 bit
// 0 its 3 bytes (the extra high byte first), the rest of the 4 bytes zero.
//
// Every raw epoch that these functions produce holds zeros in the satellite
// places at and beyond its numSvs and in the signal places at and beyond each
// satellite's numMeas. Copies rely on it and move only the places in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expand/delta_codes.h"
#include "k01/k01_status.h"
#include "k01/meas_epoch.h"

constexpr unsigned K01_RAW_MAX_SVS = 116;
constexpr unsigned K01_RAW_MAX_SIGNALS = 6;
constexpr unsigned K01_RAW_MAX_CLOCK_ITEMS = 8;

// Positions in the raw epoch.
constexpr std::size_t K01_RAW_HDR_LEN = 4;
constexpr std::size_t K01_RAW_WEEK = 5;
constexpr std::size_t K01_RAW_TIME = 7;
constexpr std::size_t K01_RAW_CLK_OFFSET = 11;
constexpr std::size_t K01_RAW_NUM_SVS = 14;
constexpr std::size_t K01_RAW_EPOCH_FLAGS = 15;
constexpr std::size_t K01_RAW_CLK_DRIFT = 16;
constexpr std::size_t K01_RAW_RAIM = 19;
constexpr std::size_t K01_RAW_CLOCK = 20;
constexpr std::size_t K01_RAW_SVS = 86;
constexpr std::size_t K01_RAW_SV_SIZE = 145;
constexpr std::size_t K01_RAW_CHECKSUM = 16906;
constexpr std::size_t K01_RAW_END = 16908;
constexpr std::size_t K01_RAW_EPOCH_SIZE = 16909;

// Positions in the raw clock block.
constexpr std::size_t K01_RAW_CLK_LEN = 0;
constexpr std::size_t K01_RAW_CLK_REF_COUNT = 1;
constexpr std::size_t K01_RAW_CLK_HEADERS = 2;
constexpr std::size_t K01_RAW_CLK_SLOTS = 10;
constexpr std::size_t K01_RAW_CLK_SLOT_SIZE = 7;
constexpr std::size_t K01_RAW_CLOCK_SIZE = 66;

// Positions in a raw satellite.
constexpr std::size_t K01_RAW_SV_LEN = 0;
constexpr std::size_t K01_RAW_SV_ID = 1;
constexpr std::size_t K01_RAW_SV_SATTYPE = 2;
constexpr std::size_t K01_RAW_SV_ANTENNA = 3;
constexpr std::size_t K01_RAW_SV_FDMA = 4;
constexpr std::size_t K01_RAW_SV_NUM_MEAS = 5;
constexpr std::size_t K01_RAW_SV_ELEVATION = 6;
constexpr std::size_t K01_RAW_SV_AZIMUTH = 7;
constexpr std::size_t K01_RAW_SV_FLAGS = 8;
constexpr std::size_t K01_RAW_SV_FLAGS2 = 9;
constexpr std::size_t K01_RAW_SV_SLIP = 10;
constexpr std::size_t K01_RAW_SV_SIGNALS = 13;
constexpr std::size_t K01_RAW_SIGNAL_SIZE = 22;

// Positions in a raw signal.
constexpr std::size_t K01_RAW_SIG_LEN = 0;
constexpr std::size_t K01_RAW_SIG_BLOCK_TYPE = 1;
constexpr std::size_t K01_RAW_SIG_TRACK_TYPE = 2;
constexpr std::size_t K01_RAW_SIG_SNR = 3;
constexpr std::size_t K01_RAW_SIG_RANGE = 5;
constexpr std::size_t K01_RAW_SIG_PHASE = 9;
constexpr std::size_t K01_RAW_SIG_SLIP = 15;
constexpr std::size_t K01_RAW_SIG_MEAS_FLAGS = 16;
constexpr std::size_t K01_RAW_SIG_MEAS_FLAGS2 = 17;
constexpr std::size_t K01_RAW_SIG_MEAS_FLAGS3 = 18;
constexpr std::size_t K01_RAW_SIG_DOPPLER = 19;

static_assert(K01_RAW_SVS == K01_RAW_CLOCK + K01_RAW_CLOCK_SIZE);
static_assert(K01_RAW_CLOCK_SIZE == K01_RAW_CLK_SLOTS + K01_RAW_MAX_CLOCK_ITEMS * K01_RAW_CLK_SLOT_SIZE);
static_assert(K01_RAW_SV_SIZE == K01_RAW_SV_SIGNALS + K01_RAW_MAX_SIGNALS * K01_RAW_SIGNAL_SIZE);
static_assert(K01_RAW_SIGNAL_SIZE == K01_RAW_SIG_DOPPLER + 3);
static_assert(K01_RAW_CHECKSUM == K01_RAW_SVS + K01_RAW_MAX_SVS * K01_RAW_SV_SIZE);

struct k01_raw_epoch_t {
    std::uint8_t b[K01_RAW_EPOCH_SIZE];
};
static_assert(sizeof(k01_raw_epoch_t) == 16909);

inline std::uint8_t *rawSv(k01_raw_epoch_t *e, unsigned i) { return e->b + K01_RAW_SVS + K01_RAW_SV_SIZE * i; }
inline const std::uint8_t *rawSv(const k01_raw_epoch_t *e, unsigned i)
{
    return e->b + K01_RAW_SVS + K01_RAW_SV_SIZE * i;
}
inline std::uint8_t *rawSignal(std::uint8_t *sv, unsigned j) { return sv + K01_RAW_SV_SIGNALS + K01_RAW_SIGNAL_SIZE * j; }
inline const std::uint8_t *rawSignal(const std::uint8_t *sv, unsigned j)
{
    return sv + K01_RAW_SV_SIGNALS + K01_RAW_SIGNAL_SIZE * j;
}

// The satellites and a satellite's signals in use, at most what the raw
// epoch holds.
inline unsigned rawSvCount(const k01_raw_epoch_t *e)
{
    return e->b[K01_RAW_NUM_SVS] < K01_RAW_MAX_SVS ? e->b[K01_RAW_NUM_SVS] : K01_RAW_MAX_SVS;
}
inline unsigned rawSignalCount(const std::uint8_t *sv)
{
    return sv[K01_RAW_SV_NUM_MEAS] < K01_RAW_MAX_SIGNALS ? sv[K01_RAW_SV_NUM_MEAS] : K01_RAW_MAX_SIGNALS;
}

// Fills `raw` from the plain type-27 record image `image` (at most
// `capacity` bytes are read; a record that promises more reads zeros) and
// returns the number of image bytes used. Extension bytes behind svFlags2 and
// measFlags3 are skipped. More than 116 satellites sets status 6 and more than
// 6 signals at a satellite status 7: the raw epoch holds no more, so parsing
// stops there (`status` may be null when the caller does not need it).
std::uint16_t parseRawEpoch(k01_raw_epoch_t *raw, const std::uint8_t *image, std::uint16_t capacity,
                            k01_status *status);

// Writes the plain type-27 record image that `raw` describes into `image`
// and returns its length; 0 when it does not fit into `capacity` bytes
// (nothing is written beyond them).
std::uint16_t packRawEpoch(std::uint8_t *image, std::uint16_t capacity, const k01_raw_epoch_t *raw);

// The clock-block part of the two above, at the reader's and the writer's
// position. parseRawClockBlock fills the 66-byte raw block (every item's slot
// is filled with the sign of the byte that follows its header byte, then the
// w value bytes go to the slot's end); packRawClockBlock writes the length
// byte, the count byte and per item its header byte and the last w bytes of
// its slot.
void parseRawClockBlock(std::uint8_t *rawClock, k01_byte_reader *in);
void packRawClockBlock(k01_byte_writer *out, const std::uint8_t *rawClock);

// After a decoded compressed record: predEpoch becomes the new epoch, with
// receive time, clock offset and, for every satellite and signal present in
// the new epoch, range, phase and Doppler extrapolated as 2 x new - refEpoch
// (place by place, satellites are not matched); then refEpoch becomes the
// new epoch.
void updateReferences(k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch, const k01_raw_epoch_t *newEpoch);

// dst <- src, moving only the satellite places either of them uses.
void copyRawEpoch(k01_raw_epoch_t *dst, const k01_raw_epoch_t *src);
// Clears the places of `raw` in use, leaving it all zero.
void clearRawEpoch(k01_raw_epoch_t *raw);

// The power of two of a stored range: signal 0 in 2^-7 m (2^-6 for systems 1
// and 4, 2^-10 for system 8), later signals' differences in 2^-8 m.
int rangeScaleExponent(std::uint8_t sattype, unsigned j);

// Appends the stored form of a range of `metres`: for signal 0 a 4-byte
// unsigned integer, for later signals the difference as a 3-byte (is24) or
// 2-byte signed integer, in the steps of rangeScaleExponent. Halves round
// away from zero; the integer is taken modulo its width. A value that is not
// finite writes nothing and returns false.
bool writeRangeField(k01_byte_writer *out, std::uint8_t sattype, unsigned j, double metres, bool is24);
