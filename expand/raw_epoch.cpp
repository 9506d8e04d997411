// The raw measurement epoch: conversion from and to a plain type-27 record
// image, and the reference epochs of the compressed measurement records.
#include "expand/raw_epoch.h"

#include <cmath>
#include <cstring>

namespace {


// Converts between a variable-length record image and a fixed-position byte array, and moves the
// reference epochs forward. parseRawEpoch walks the image with one reader, passing each satellite
// to parseSatellite and each signal to parseSignal. packRawEpoch goes back in the same order
// through one writer, and the flag bytes held in the array decide which optional fields it writes.
// The copy, clear and update functions work on the array alone; they take its size in use from the
// satellite count and need the places beyond it to be zero.
std::size_t usedBytes(unsigned svs)
{
    return K01_RAW_SVS + K01_RAW_SV_SIZE * svs;
}

// One satellite block without its signals; the block's declared end bounds
// the skipping of svFlags2 extension bytes.
void parseSatellite(std::uint8_t *sv, k01_byte_reader &in)
{
    const std::size_t start = in.pos;
    sv[K01_RAW_SV_LEN] = in.u8();
    // Taken from the length byte as read, before that byte is replaced by the length of what is
    // kept: 8 fixed bytes and svFlags2 make 9, three slip counters make 12.
    const std::size_t end = start + sv[K01_RAW_SV_LEN];
    sv[K01_RAW_SV_ID] = in.u8();
    const std::uint8_t type = in.u8();
    // One image byte becomes two fields: 0x45 gives 5 here and 1 as the antenna. packRawEpoch
    // joins them again.
    sv[K01_RAW_SV_SATTYPE] = type & 0x3F;
    sv[K01_RAW_SV_ANTENNA] = type >> 6;
    sv[K01_RAW_SV_FDMA] = in.u8();
    sv[K01_RAW_SV_NUM_MEAS] = in.u8();
    sv[K01_RAW_SV_ELEVATION] = in.u8();
    sv[K01_RAW_SV_AZIMUTH] = in.u8();
    sv[K01_RAW_SV_FLAGS] = in.u8();
    if (!(sv[K01_RAW_SV_FLAGS] & K01_MEAS_EXTENDED))
        return;
    std::uint8_t last = in.u8();
    sv[K01_RAW_SV_FLAGS2] = last & 0x7F;
    sv[K01_RAW_SV_LEN] = 9;
    // Tests the unmasked byte, since the stored svFlags2 has already lost its top bit.
    while ((last & K01_MEAS_EXTENDED) && in.pos < end)
        last = in.u8();
    if ((sv[K01_RAW_SV_FLAGS2] & K01_SV2_HAS_SLIP_COUNTS) && in.pos + 3 <= end) {
        in.take(sv + K01_RAW_SV_SLIP, 3);
        sv[K01_RAW_SV_LEN] = 12;
    }
}

void parseSignal(std::uint8_t *sig, unsigned j, k01_byte_reader &in)
{
    sig[K01_RAW_SIG_LEN] = in.u8();
    sig[K01_RAW_SIG_BLOCK_TYPE] = in.u8();
    sig[K01_RAW_SIG_TRACK_TYPE] = in.u8();
    in.take(sig + K01_RAW_SIG_SNR, 2);
    // A later signal fills only the first 2 of the 4 range bytes; the others stay zero from the
    // clearing in parseRawEpoch.
    in.take(sig + K01_RAW_SIG_RANGE, j == 0 ? 4 : 2);
    in.take(sig + K01_RAW_SIG_PHASE, 6);
    sig[K01_RAW_SIG_SLIP] = in.u8();
    const std::uint8_t flags = sig[K01_RAW_SIG_MEAS_FLAGS] = in.u8();
    // An absent flag byte counts as 0, so the tests on it and on the flag byte after it fail
    // without a separate presence check.
    const std::uint8_t flags2 = sig[K01_RAW_SIG_MEAS_FLAGS2] = flags & K01_MEAS_EXTENDED ? in.u8() : 0;
    const std::uint8_t flags3 = sig[K01_RAW_SIG_MEAS_FLAGS3] = flags2 & K01_MEAS_EXTENDED ? in.u8() : 0;
    if (flags3 & K01_MEAS_EXTENDED) {
        // Extension bytes have no place in the raw epoch: skipped, at most as
        // many as the signal's length byte.
        std::uint8_t last = flags3;
        for (unsigned count = 0; (last & K01_MEAS_EXTENDED) && count < sig[K01_RAW_SIG_LEN]; ++count)
            last = in.u8();
    }
    if (flags & K01_MEAS_DOPPLER_VALID)
        in.take(sig + K01_RAW_SIG_DOPPLER, 3);
    if (flags2 & K01_MEAS2_RANGE_24BIT) {
        const std::uint8_t high = in.u8();
        // A later signal's difference widens to 3 bytes, the extra byte
        // first. Signal 0 stores 4 bytes and has no room for it: the byte is
        // read and dropped.
        if (j != 0) {
            std::uint8_t *r = sig + K01_RAW_SIG_RANGE;
            // Shift from the back, or r[1] would be lost: bytes 12 34 with extra byte 01 become 01
            // 12 34.
            r[2] = r[1];
            r[1] = r[0];
            r[0] = high;
        }
    }
}

void packSignal(k01_byte_writer &out, const std::uint8_t *sig, unsigned j)
{
    const std::uint8_t flags = sig[K01_RAW_SIG_MEAS_FLAGS];
    // Masked by measFlags, so a flag byte that is not written cannot call for the extra range byte
    // either.
    const std::uint8_t flags2 = flags & K01_MEAS_EXTENDED ? sig[K01_RAW_SIG_MEAS_FLAGS2] : 0;
    const std::uint8_t *range = sig + K01_RAW_SIG_RANGE;
    out.put(sig + K01_RAW_SIG_LEN, 5); // length, blockType, trackType, snr
    // With a 24-bit difference the low two bytes start at range[1]; the high byte, range[0], goes
    // out last, after the Doppler value.
    if (j == 0)
        out.put(range, 4);
    else
        out.put(range + (flags2 & K01_MEAS2_RANGE_24BIT ? 1 : 0), 2);
    out.put(sig + K01_RAW_SIG_PHASE, 6);
    out.u8(sig[K01_RAW_SIG_SLIP]);
    out.u8(flags);
    if (flags & K01_MEAS_EXTENDED)
        out.u8(flags2);
    if (flags2 & K01_MEAS_EXTENDED)
        out.u8(sig[K01_RAW_SIG_MEAS_FLAGS3]);
    if (flags & K01_MEAS_DOPPLER_VALID)
        out.put(sig + K01_RAW_SIG_DOPPLER, 3);
    if (flags2 & K01_MEAS2_RANGE_24BIT)
        out.u8(j == 0 ? 0 : range[0]);
}

} // namespace

void parseRawClockBlock(std::uint8_t *rawClock, k01_byte_reader *in)
{
    rawClock[K01_RAW_CLK_LEN] = in->u8();
    rawClock[K01_RAW_CLK_REF_COUNT] = in->u8();
    // Three bits give at most 7 items, which stays within the 8 header places and slots.
    const unsigned count = (rawClock[K01_RAW_CLK_REF_COUNT] >> 4) & 7;
    for (unsigned k = 0; k < count; ++k) {
        const std::uint8_t header = rawClock[K01_RAW_CLK_HEADERS + k] = in->u8();
        const unsigned width = (header >> 4) & 7;
        std::uint8_t *slot = rawClock + K01_RAW_CLK_SLOTS + K01_RAW_CLK_SLOT_SIZE * k;
        // The sign must be peeked before the value is taken. With width 2, bytes FF FE fill the
        // slot as FF FF FF FF FF FF FE, still -2. The width is at most 7, so the value never
        // starts before its slot.
        std::memset(slot, in->peek() & 0x80 ? 0xFF : 0x00, K01_RAW_CLK_SLOT_SIZE);
        in->take(slot + K01_RAW_CLK_SLOT_SIZE - width, width);
    }
}

void packRawClockBlock(k01_byte_writer *out, const std::uint8_t *rawClock)
{
    out->u8(rawClock[K01_RAW_CLK_LEN]);
    out->u8(rawClock[K01_RAW_CLK_REF_COUNT]);
    const unsigned count = (rawClock[K01_RAW_CLK_REF_COUNT] >> 4) & 7;
    for (unsigned k = 0; k < count; ++k) {
        const std::uint8_t header = rawClock[K01_RAW_CLK_HEADERS + k];
        const unsigned width = (header >> 4) & 7;
        out->u8(header);
        out->put(rawClock + K01_RAW_CLK_SLOTS + K01_RAW_CLK_SLOT_SIZE * k + K01_RAW_CLK_SLOT_SIZE - width, width);
    }
}

std::uint16_t parseRawEpoch(k01_raw_epoch_t *raw, const std::uint8_t *image, std::uint16_t capacity,
                            k01_status *status)
{
    // Absent fields and unused places get their zeros here; nothing later clears them.
    std::memset(raw->b, 0, sizeof raw->b);
    k01_byte_reader in{image, capacity, 0};
    // Held at 0xFFFF, as a plain cast would wrap a position of 65536 to 0.
    auto used = [&in] { return std::uint16_t(in.pos < 0xFFFF ? in.pos : 0xFFFF); };
    in.take(raw->b, K01_RAW_CLK_DRIFT); // image head and the fixed header fields
    const std::uint8_t flags = raw->b[K01_RAW_EPOCH_FLAGS];
    if (flags & K01_EPOCH_HAS_CLK_DRIFT)
        in.take(raw->b + K01_RAW_CLK_DRIFT, 3);
    if (flags & K01_EPOCH_HAS_RAIM_FAULT)
        raw->b[K01_RAW_RAIM] = in.u8();
    if (flags & K01_EPOCH_HAS_CLOCK_BLOCK)
        parseRawClockBlock(raw->b + K01_RAW_CLOCK, &in);
    const unsigned svs = raw->b[K01_RAW_NUM_SVS];
    // The count byte stays as read, which is why later loops go through rawSvCount. Status is
    // written only on failure, so the caller must set it beforehand.
    if (svs > K01_RAW_MAX_SVS) {
        if (status)
            *status = 6;
        return used();
    }
    for (unsigned i = 0; i < svs; ++i) {
        std::uint8_t *sv = rawSv(raw, i);
        parseSatellite(sv, in);
        const unsigned signals = sv[K01_RAW_SV_NUM_MEAS];
        // Satellites already parsed stay in the epoch, as does this one's header; its signals and
        // the checksum stay zero.
        if (signals > K01_RAW_MAX_SIGNALS) {
            if (status)
                *status = 7;
            return used();
        }
        for (unsigned j = 0; j < signals; ++j)
            parseSignal(rawSignal(sv, j), j, in);
    }
    in.take(raw->b + K01_RAW_CHECKSUM, 3);
    return used();
}

std::uint16_t packRawEpoch(std::uint8_t *image, std::uint16_t capacity, const k01_raw_epoch_t *raw)
{
    k01_byte_writer out{image, capacity, 0};
    out.put(raw->b, K01_RAW_CLK_DRIFT);
    const std::uint8_t flags = raw->b[K01_RAW_EPOCH_FLAGS];
    if (flags & K01_EPOCH_HAS_CLK_DRIFT)
        out.put(raw->b + K01_RAW_CLK_DRIFT, 3);
    if (flags & K01_EPOCH_HAS_RAIM_FAULT)
        out.u8(raw->b[K01_RAW_RAIM]);
    if (flags & K01_EPOCH_HAS_CLOCK_BLOCK)
        packRawClockBlock(&out, raw->b + K01_RAW_CLOCK);
    const unsigned svs = rawSvCount(raw);
    for (unsigned i = 0; i < svs; ++i) {
        const std::uint8_t *sv = rawSv(raw, i);
        out.put(sv + K01_RAW_SV_LEN, 2); // length, svId
        out.u8(std::uint8_t(sv[K01_RAW_SV_ANTENNA] << 6 | (sv[K01_RAW_SV_SATTYPE] & 0x3F)));
        out.put(sv + K01_RAW_SV_FDMA, 5); // fdmaChannel, numMeas, elevation, azimuth, svFlags
        const bool flags2 = sv[K01_RAW_SV_FLAGS] & K01_MEAS_EXTENDED;
        if (flags2)
            out.u8(sv[K01_RAW_SV_FLAGS2]);
        if (flags2 && (sv[K01_RAW_SV_FLAGS2] & K01_SV2_HAS_SLIP_COUNTS))
            out.put(sv + K01_RAW_SV_SLIP, 3);
        for (unsigned j = 0, signals = rawSignalCount(sv); j < signals; ++j)
            packSignal(out, rawSignal(sv, j), j);
    }
    out.put(raw->b + K01_RAW_CHECKSUM, 3);
    return out.overflow() ? 0 : std::uint16_t(out.pos);
}

void copyRawEpoch(k01_raw_epoch_t *dst, const k01_raw_epoch_t *src)
{
    // Both counts are read before the copy overwrites dst's. With 10 satellites in dst and 7 in
    // src, 86 + 145 x 10 = 1536 bytes move, and src's zeros clear places 7 to 9. So dst must
    // already hold a valid or zeroed epoch.
    const unsigned a = rawSvCount(dst), b = rawSvCount(src);
    std::memcpy(dst->b, src->b, usedBytes(a > b ? a : b));
    std::memcpy(dst->b + K01_RAW_CHECKSUM, src->b + K01_RAW_CHECKSUM, 3);
}

void clearRawEpoch(k01_raw_epoch_t *raw)
{
    // The size is worked out from the satellite count before that count is cleared.
    std::memset(raw->b, 0, usedBytes(rawSvCount(raw)));
    std::memset(raw->b + K01_RAW_CHECKSUM, 0, 3);
}

void updateReferences(k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch, const k01_raw_epoch_t *newEpoch)
{
    // The copy comes first, so fields that are not extrapolated predict no change. refEpoch is
    // replaced last because the extrapolation still needs its old values: times 1000 and 2000
    // predict 3000.
    copyRawEpoch(predEpoch, newEpoch);
    auto extrapolate = [&](std::size_t pos, std::size_t n) {
        beExtrapolate(predEpoch->b + pos, refEpoch->b + pos, newEpoch->b + pos, n);
    };
    extrapolate(K01_RAW_TIME, 4);
    extrapolate(K01_RAW_CLK_OFFSET, 3);
    const unsigned svs = rawSvCount(newEpoch);
    for (unsigned i = 0; i < svs; ++i) {
        const std::size_t sv = K01_RAW_SVS + K01_RAW_SV_SIZE * i;
        for (unsigned j = 0, signals = rawSignalCount(newEpoch->b + sv); j < signals; ++j) {
            const std::size_t sig = sv + K01_RAW_SV_SIGNALS + K01_RAW_SIGNAL_SIZE * j;
            // Four bytes suit every signal: in a left-aligned 2-byte difference the low zeros
            // extrapolate to zeros. A place that was empty in refEpoch predicts twice the new
            // value.
            extrapolate(sig + K01_RAW_SIG_RANGE, 4);
            extrapolate(sig + K01_RAW_SIG_PHASE, 6);
            extrapolate(sig + K01_RAW_SIG_DOPPLER, 3);
        }
    }
    copyRawEpoch(refEpoch, newEpoch);
}

int rangeScaleExponent(std::uint8_t sattype, unsigned j)
{
    if (j >= 1)
        return -8;
    if (sattype == 1 || sattype == 4)
        return -6;
    return sattype == 8 ? -10 : -7;
}

bool writeRangeField(k01_byte_writer *out, std::uint8_t sattype, unsigned j, double metres, bool is24)
{
    const double steps = std::round(std::ldexp(metres, -rangeScaleExponent(sattype, j)));
    // Also catches a finite input that overflows in the scaling, before anything is written.
    if (!std::isfinite(steps))
        return false;
    const unsigned width = j == 0 ? 4 : is24 ? 3 : 2;
    const double modulus = std::ldexp(1.0, int(8 * width));
    double v = std::fmod(steps, modulus); // exact for whole numbers
    // fmod keeps the sign of its first operand, so negatives are lifted into 0 to modulus - 1,
    // where the cast below is defined. A 2-byte difference of -1.5 m is -384 steps, then 65152,
    // written as FE 80.
    if (v < 0)
        v += modulus;
    const std::uint32_t u = std::uint32_t(v);
    for (unsigned i = 0; i < width; ++i)
        out->u8(std::uint8_t(u >> (8 * (width - 1 - i))));
    // Says only that the value was finite; running out of room shows in the writer's overflow
    // state.
    return true;
}
