// Compressed measurement records rebuilt into plain type-27 records.
#include "expand/compressed_epochs.h"

#include <cmath>
#include <cstring>

#include "blocks/record_form.h"
#include "expand/meas_expand.h"
#include "expand/satellite_systems.h"
#include "reader/reader_state.h"

void decodeClockBlockDelta(std::uint8_t *clock, const std::uint8_t *refClock, k01_byte_reader *stream,
                           unsigned *recordLength)
{
    const std::uint8_t first = stream->u8();
    if (first & 0x80) {
        clock[K01_RAW_CLK_LEN] = stream->u8();
        clock[K01_RAW_CLK_REF_COUNT] = stream->u8();
    } else {
        clock[K01_RAW_CLK_LEN] = refClock[K01_RAW_CLK_LEN];
        clock[K01_RAW_CLK_REF_COUNT] = refClock[K01_RAW_CLK_REF_COUNT];
    }
    *recordLength += clock[K01_RAW_CLK_LEN];
    const unsigned count = (clock[K01_RAW_CLK_REF_COUNT] >> 4) & 7;
    // Items come in pairs under one control byte: the first pair under the
    // block's own, every later pair under a new one.
    std::uint8_t control = first;
    for (unsigned k = 0; k < count; ++k) {
        if (k % 2 == 0 && k > 0)
            control = stream->u8();
        const std::uint8_t header = control & 0x80 ? stream->u8() : refClock[K01_RAW_CLK_HEADERS + k];
        const unsigned code = k % 2 == 0 ? (control >> 4) & 7 : (control >> 1) & 7;
        const std::size_t slot = K01_RAW_CLK_SLOTS + K01_RAW_CLK_SLOT_SIZE * k;
        // Codes are 3 bits wide and the slot 7 bytes, so every code fits:
        // nothing here can fail.
        k01_status ignored = 0;
        applyDelta(clock + slot, K01_RAW_CLK_SLOT_SIZE, code, 7, refClock + slot, stream, &ignored);
        // The value is stored in as few bytes as hold it: leading bytes that
        // only repeat the sign are dropped, at most 6.
        unsigned redundant = 0;
        const std::uint8_t *v = clock + slot;
        while (redundant < 6 && ((v[redundant] == 0x00 && !(v[redundant + 1] & 0x80)) ||
                                 (v[redundant] == 0xFF && (v[redundant + 1] & 0x80))))
            ++redundant;
        clock[K01_RAW_CLK_HEADERS + k] = std::uint8_t((header & 0x8F) | (7 - redundant) << 4);
    }
}

namespace {

constexpr double kRangeExtension = 33554431.0;

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A signed big-endian integer of n bytes (n <= 8).
std::int64_t beSigned(const std::uint8_t *p, unsigned n)
{
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = v << 8 | p[i];
    const unsigned unused = 64 - 8 * n;
    return std::int64_t(v << unused) >> unused;
}

// The length a compressed record declares, bounded by what the image holds.
std::size_t recordSize(const std::uint8_t *in, std::uint16_t capacity)
{
    if (capacity < 4)
        return capacity;
    const std::size_t declared = std::size_t(in[1]) | std::size_t(in[3]) << 8;
    return declared < capacity ? declared : capacity;
}

// The length of the rebuilt record from the length bytes of its blocks: the
// header's (which counts itself), the clock block's, every satellite's and
// signal's, plus the image head and the checksum and end byte.
unsigned recordLength(const k01_raw_epoch_t *w)
{
    unsigned length = 4u + w->b[K01_RAW_HDR_LEN] + 3u;
    if (w->b[K01_RAW_EPOCH_FLAGS] & K01_EPOCH_HAS_CLOCK_BLOCK)
        length += w->b[K01_RAW_CLOCK + K01_RAW_CLK_LEN];
    for (unsigned i = 0, n = rawSvCount(w); i < n; ++i) {
        const std::uint8_t *sv = rawSv(w, i);
        length += sv[K01_RAW_SV_LEN];
        for (unsigned j = 0, m = rawSignalCount(sv); j < m; ++j)
            length += rawSignal(sv, j)[K01_RAW_SIG_LEN];
    }
    return length;
}

void setRecordHeader(k01_raw_epoch_t *w, unsigned length)
{
    w->b[1] = std::uint8_t(length & 0xFF);
    w->b[2] = 27;
    w->b[3] = std::uint8_t(length >> 8);
}

// Packs the rebuilt record into the output; false when it does not fit.
// Bytes between what was packed and the declared length read as zero.
bool packRecord(const k01_raw_epoch_t *w, unsigned length, std::uint8_t *out, std::uint16_t capacity,
                std::uint16_t *packed)
{
    *packed = packRawEpoch(out, capacity, w);
    if (*packed == 0 || length > capacity)
        return false;
    if (*packed < length)
        std::memset(out + *packed, 0, length - *packed);
    return true;
}

// Where the rebuilt record goes: the output itself in mode 0; in the text
// modes the writer's scratch, so the output holds only text. A text mode
// gets its working memory here, before anything is decoded; a mode without
// a writer (2, BINEX, and any unknown one) or a writer without a version is
// refused with nothing decoded.
std::uint8_t recordBuffer(k01_meas_conv_t *conv, std::uint8_t *out, std::uint16_t capacity, std::uint8_t **record,
                          std::uint16_t *recordCapacity)
{
    if (conv->mode == K01_MEAS_RECORD) {
        *record = out;
        *recordCapacity = capacity;
        return K01_MEAS_OK;
    }
    if (conv->mode != K01_MEAS_RINEX && conv->mode != K01_MEAS_COMPACT_RINEX)
        return K01_MEAS_MODE_UNSUPPORTED;
    if (!obsVersionSupported(conv->text.version))
        return K01_MEAS_BAD_VERSION;
    k01_obs_scratch *scratch = k01_obs_writer_scratch(&conv->text);
    if (!scratch)
        return K01_MEAS_NO_WORK_TABLE;
    conv->text.mode = conv->mode;
    *record = scratch->record;
    *recordCapacity = sizeof scratch->record;
    return K01_MEAS_OK;
}

// The text modes: the rebuilt record read as the expansion reads a type-27
// record, then written by the epoch writer, so the text is exactly what the
// same epoch stored as a plain record gives. An epoch a reader would not
// deliver (its checksum does not match where records carry one, or no
// satellite is left) writes nothing. A text that does not fit the output
// writes nothing and changes no writer memory.
std::uint8_t emitText(k01_meas_conv_t *conv, const std::uint8_t *record, std::uint16_t length, std::uint8_t *out,
                      std::uint16_t capacity, std::uint16_t *outLength)
{
    k01_obs_scratch *scratch = k01_obs_writer_scratch(&conv->text); // obtained by recordBuffer
    if (conv->checksumCheck && !k01_checksum_matches(record, length))
        return K01_MEAS_BAD_CHECKSUM;
    k01_meas_epoch_t &ep = scratch->epoch;
    if (!parseRec27(k01_bytes(record, length), conv->options, ep))
        return K01_MEAS_OK;
    if (!conv->options.keepAllSatellites)
        dropUnwantedTrackingClasses(ep);
    if (ep.numSvs == 0)
        return K01_MEAS_OK;
    std::size_t written = 0;
    const int result = k01_obs_write_epoch(&conv->text, &ep, reinterpret_cast<char *>(out), capacity, &written);
    if (result != K01_OBS_OK)
        return std::uint8_t(result);
    *outLength = std::uint16_t(written);
    return K01_MEAS_OK;
}

// The one place where a decoded epoch leaves the decoders, with its rebuilt
// type-27 record of `length` bytes: mode 0 reports the record as it stands,
// the text modes write it into the output. An epoch off the decimation grid
// (interval) is reported with length 0.
std::uint8_t emitEpoch(k01_meas_conv_t *conv, const k01_raw_epoch_t *epoch, const std::uint8_t *record,
                       std::uint16_t length, std::uint8_t *out, std::uint16_t capacity, std::uint16_t *outLength)
{
    *outLength = 0;
    if (conv->interval != 0 && be32(epoch->b + K01_RAW_TIME) % conv->interval != 0)
        return K01_MEAS_OK;
    if (conv->mode == K01_MEAS_RECORD) {
        *outLength = length;
        return K01_MEAS_OK;
    }
    return emitText(conv, record, length, out, capacity, outLength);
}

// The range of signal j of a raw satellite in metres, as the type-27
// expansion reads it: the stored field in the steps of its system, the
// 2^25 - 1 m extension added when flagged.
double rangeMetres(const std::uint8_t *sv, unsigned j)
{
    const std::uint8_t *sig = rawSignal(sv, j);
    const std::uint8_t *r = sig + K01_RAW_SIG_RANGE;
    std::int64_t steps;
    if (j == 0)
        steps = be32(r);
    else
        steps = beSigned(r, sig[K01_RAW_SIG_MEAS_FLAGS2] & K01_MEAS2_RANGE_24BIT ? 3 : 2);
    double metres = std::ldexp(double(steps), rangeScaleExponent(sv[K01_RAW_SV_SATTYPE], j));
    if (sig[K01_RAW_SIG_MEAS_FLAGS2] & K01_MEAS2_RANGE_ADD_2P25)
        metres += kRangeExtension;
    return metres;
}

// Stores `metres` as the range field of signal j; false when it cannot be.
bool storeRange(std::uint8_t *sv, unsigned j, double metres, bool is24)
{
    k01_byte_writer out{rawSignal(sv, j) + K01_RAW_SIG_RANGE, 4, 0};
    return writeRangeField(&out, sv[K01_RAW_SV_SATTYPE], j, metres, is24);
}

} // namespace

bool predictRange(const k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *epoch, unsigned i, unsigned j)
{
    const std::uint8_t *rsv = rawSv(refEpoch, i);
    std::uint8_t *sv = rawSv(epoch, i);
    const std::uint8_t *rsig = rawSignal(rsv, j), *sig = rawSignal(sv, j);
    double range = rangeMetres(rsv, j);
    if (j >= 1)
        range += rangeMetres(rsv, 0);
    const double dPhi = std::ldexp(double(beSigned(sig + K01_RAW_SIG_PHASE, 6)), -15) -
                        std::ldexp(double(beSigned(rsig + K01_RAW_SIG_PHASE, 6)), -15);
    const std::uint8_t sattype = sv[K01_RAW_SV_SATTYPE];
    // A GLONASS band outside the frequency table has no wavelength: the
    // range cannot follow the phase and keeps its prediction.
    if (sattype == K01_SYS_GLONASS &&
        carrierFrequency(sattype, sig[K01_RAW_SIG_BLOCK_TYPE], sv[K01_RAW_SV_FDMA]) == 0.0)
        return false;
    range -= carrierWavelength(sattype, sig[K01_RAW_SIG_BLOCK_TYPE], sv[K01_RAW_SV_FDMA]) * dPhi;
    if (j >= 1)
        return storeRange(sv, j, range - rangeMetres(sv, 0), rsig[K01_RAW_SIG_MEAS_FLAGS2] & K01_MEAS2_RANGE_24BIT);
    if (sattype == K01_SYS_SBAS || sattype == K01_SYS_QZSS)
        return storeRange(sv, 0, range, false);
    const bool extended = sig[K01_RAW_SIG_MEAS_FLAGS2] & K01_MEAS2_RANGE_ADD_2P25;
    if (range > kRangeExtension)
        return extended && storeRange(sv, 0, range - kRangeExtension, false);
    return !extended && storeRange(sv, 0, range, false);
}

std::uint8_t decodeKeyEpoch(const std::uint8_t *in, std::uint16_t inCapacity, std::uint8_t *out,
                            std::uint16_t *outLength, k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch,
                            k01_raw_epoch_t *work, k01_meas_conv_t *conv)
{
    const std::uint16_t capacity = *outLength;
    *outLength = 0;
    std::uint8_t *rec;
    std::uint16_t recCapacity;
    if (const std::uint8_t refused = recordBuffer(conv, out, capacity, &rec, &recCapacity))
        return refused;
    const std::size_t length = recordSize(in, inCapacity);
    // Head and checksum at least, and room for the end byte that is added.
    if (length < 6 || length + 1 > recCapacity)
        return K01_MEAS_CODE_TOO_WIDE;
    // The key epoch is the plain record without its end byte: append it, and
    // the checksum of what the record now is.
    const std::size_t full = length + 1;
    std::memcpy(rec, in, length);
    rec[1] = std::uint8_t(full & 0xFF);
    rec[2] = 27;
    rec[3] = std::uint8_t(full >> 8);
    rec[length] = 3;
    const std::uint16_t sum = byteSumChecksum(rec, length - 2);
    rec[length - 2] = std::uint8_t(sum >> 8);
    rec[length - 1] = std::uint8_t(sum);
    k01_status status = K01_MEAS_OK;
    parseRawEpoch(work, rec, std::uint16_t(full), &status);
    if (status != K01_MEAS_OK) {
        // More satellites or signals than an epoch holds: the references
        // are cleared, as a key epoch leaves them before it is read.
        clearRawEpoch(refEpoch);
        clearRawEpoch(predEpoch);
        return status;
    }
    const std::uint8_t emitted = emitEpoch(conv, work, rec, std::uint16_t(full), out, capacity, outLength);
    if (emitted == K01_MEAS_OUTPUT_FULL)
        return emitted; // nothing changes: the record can be given again
    copyRawEpoch(refEpoch, work);
    copyRawEpoch(predEpoch, work);
    return emitted;
}

std::uint8_t decodeDeltaEpoch(const std::uint8_t *in, std::uint16_t inCapacity, std::uint8_t *out,
                              std::uint16_t *outLength, k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch,
                              k01_raw_epoch_t *work, k01_meas_conv_t *conv, bool full)
{
    const std::uint16_t capacity = *outLength;
    *outLength = 0;
    std::uint8_t *rec;
    std::uint16_t recCapacity;
    if (const std::uint8_t refused = recordBuffer(conv, out, capacity, &rec, &recCapacity))
        return refused;
    k01_byte_reader s{in, recordSize(in, inCapacity), 0};
    k01_raw_epoch_t *w = work;
    const std::uint8_t *p = predEpoch->b;
    clearRawEpoch(w);
    s.take(w->b, 4);
    k01_status status = K01_MEAS_OK;

    const std::uint8_t c0 = s.u8();
    if (c0 & 0x80) {
        w->b[K01_RAW_HDR_LEN] = s.u8();
        s.take(w->b + K01_RAW_WEEK, 2);
        w->b[K01_RAW_EPOCH_FLAGS] = s.u8();
        if (w->b[K01_RAW_EPOCH_FLAGS] & K01_EPOCH_HAS_CLK_DRIFT)
            s.take(w->b + K01_RAW_CLK_DRIFT, 3);
        if (w->b[K01_RAW_EPOCH_FLAGS] & K01_EPOCH_HAS_RAIM_FAULT)
            w->b[K01_RAW_RAIM] = s.u8();
    } else {
        w->b[K01_RAW_HDR_LEN] = p[K01_RAW_HDR_LEN];
        std::memcpy(w->b + K01_RAW_WEEK, p + K01_RAW_WEEK, 2);
        w->b[K01_RAW_EPOCH_FLAGS] = p[K01_RAW_EPOCH_FLAGS];
        std::memcpy(w->b + K01_RAW_CLK_DRIFT, p + K01_RAW_CLK_DRIFT, 4); // clkDrift, raimFault
    }
    applyDelta(w->b + K01_RAW_TIME, 4, (c0 >> 5) & 3, 3, p + K01_RAW_TIME, &s, &status);
    applyDelta(w->b + K01_RAW_CLK_OFFSET, 3, (c0 >> 3) & 3, 3, p + K01_RAW_CLK_OFFSET, &s, &status);
    applySmallDelta(w->b + K01_RAW_NUM_SVS, 1, 4, c0 & 7, p + K01_RAW_NUM_SVS, &s);
    if (status != K01_MEAS_OK)
        return status;
    const unsigned svs = w->b[K01_RAW_NUM_SVS];
    if (svs > K01_RAW_MAX_SVS)
        return K01_MEAS_TOO_MANY_SVS;
    unsigned length = 4u + w->b[K01_RAW_HDR_LEN] + 3u;
    if (w->b[K01_RAW_EPOCH_FLAGS] & K01_EPOCH_HAS_CLOCK_BLOCK)
        decodeClockBlockDelta(w->b + K01_RAW_CLOCK, p + K01_RAW_CLOCK, &s, &length);

    for (unsigned i = 0; i < svs; ++i) {
        std::uint8_t *sv = rawSv(w, i);
        const std::uint8_t *psv = rawSv(predEpoch, i);
        const std::uint8_t c2 = s.u8();
        const std::uint8_t *src = c2 & 0x80 ? nullptr : psv; // null: the fields follow in the stream
        sv[K01_RAW_SV_LEN] = src ? src[K01_RAW_SV_LEN] : s.u8();
        sv[K01_RAW_SV_FLAGS] = src ? src[K01_RAW_SV_FLAGS] : s.u8();
        if (sv[K01_RAW_SV_FLAGS] & K01_MEAS_EXTENDED) {
            // The short form has no svFlags2.
            if (!full)
                return K01_MEAS_BAD_CONTROL;
            sv[K01_RAW_SV_FLAGS2] = src ? src[K01_RAW_SV_FLAGS2] : s.u8();
            if (sv[K01_RAW_SV_FLAGS2] & K01_SV2_HAS_SLIP_COUNTS) {
                if (src)
                    std::memcpy(sv + K01_RAW_SV_SLIP, src + K01_RAW_SV_SLIP, 3);
                else
                    s.take(sv + K01_RAW_SV_SLIP, 3);
            }
        }
        if (c2 & 0x01) {
            sv[K01_RAW_SV_ID] = s.u8();
            const std::uint8_t type = s.u8();
            sv[K01_RAW_SV_SATTYPE] = type & 0x3F;
            sv[K01_RAW_SV_ANTENNA] = type >> 6;
            sv[K01_RAW_SV_FDMA] = s.u8();
            sv[K01_RAW_SV_NUM_MEAS] = s.u8();
        } else {
            std::memcpy(sv + K01_RAW_SV_ID, psv + K01_RAW_SV_ID, 5); // svId to numMeas
        }
        applySmallDelta(sv + K01_RAW_SV_ELEVATION, 1, 4, (c2 >> 4) & 7, psv + K01_RAW_SV_ELEVATION, &s);
        applySmallDelta(sv + K01_RAW_SV_AZIMUTH, 1, 4, (c2 >> 1) & 7, psv + K01_RAW_SV_AZIMUTH, &s);
        const unsigned signals = sv[K01_RAW_SV_NUM_MEAS];
        if (signals > K01_RAW_MAX_SIGNALS)
            return K01_MEAS_BAD_CONTROL;
        length += sv[K01_RAW_SV_LEN];

        for (unsigned j = 0; j < signals; ++j) {
            std::uint8_t *sig = rawSignal(sv, j);
            const std::uint8_t *psig = rawSignal(psv, j);
            const std::uint8_t c3 = s.u8(), c4 = s.u8(), c5 = full ? s.u8() : 0;
            const unsigned rangeCode = c4 >> 4, phaseCode = c4 & 0x0F;
            if (rangeCode > 4 || phaseCode > 6)
                return K01_MEAS_BAD_CONTROL;
            if (c3 & 0x80) {
                sig[K01_RAW_SIG_LEN] = s.u8();
                sig[K01_RAW_SIG_BLOCK_TYPE] = s.u8();
                sig[K01_RAW_SIG_TRACK_TYPE] = s.u8();
                sig[K01_RAW_SIG_MEAS_FLAGS] = s.u8();
                if (sig[K01_RAW_SIG_MEAS_FLAGS] & K01_MEAS_EXTENDED) {
                    if (!full)
                        return K01_MEAS_BAD_CONTROL;
                    sig[K01_RAW_SIG_MEAS_FLAGS2] = s.u8();
                    if (sig[K01_RAW_SIG_MEAS_FLAGS2] & K01_MEAS_EXTENDED)
                        sig[K01_RAW_SIG_MEAS_FLAGS3] = s.u8();
                    // Extension bytes behind measFlags3 have no place in the
                    // epoch: read and dropped.
                    std::uint8_t last = sig[K01_RAW_SIG_MEAS_FLAGS3];
                    for (unsigned count = 0; (last & K01_MEAS_EXTENDED) && count < sig[K01_RAW_SIG_LEN]; ++count)
                        last = s.u8();
                }
            } else {
                std::memcpy(sig + K01_RAW_SIG_LEN, psig + K01_RAW_SIG_LEN, 3); // length, blockType, trackType
                std::memcpy(sig + K01_RAW_SIG_MEAS_FLAGS, psig + K01_RAW_SIG_MEAS_FLAGS, 3);
            }
            applySmallDelta(sig + K01_RAW_SIG_SLIP, 1, 2, c3 & 3, psig + K01_RAW_SIG_SLIP, &s);
            applySmallDelta(sig + K01_RAW_SIG_SNR, 2, 16, (c3 >> 2) & 0x1F, psig + K01_RAW_SIG_SNR, &s);
            const unsigned n = j == 0 ? 4 : sig[K01_RAW_SIG_MEAS_FLAGS2] & K01_MEAS2_RANGE_24BIT ? 3 : 2;
            applyDelta(sig + K01_RAW_SIG_RANGE, n, rangeCode, n, psig + K01_RAW_SIG_RANGE, &s, &status);
            if (status != K01_MEAS_OK)
                return status;
            applyDelta(sig + K01_RAW_SIG_PHASE, 6, phaseCode, 6, psig + K01_RAW_SIG_PHASE, &s, &status);
            if (status != K01_MEAS_OK)
                return status;
            const unsigned dopplerCode = c5 >> 6;
            if (dopplerCode != 0)
                applyDelta(sig + K01_RAW_SIG_DOPPLER, 3, dopplerCode, 3, psig + K01_RAW_SIG_DOPPLER, &s, &status);
            else
                std::memcpy(sig + K01_RAW_SIG_DOPPLER, psig + K01_RAW_SIG_DOPPLER, 3);
            length += sig[K01_RAW_SIG_LEN];
        }
    }
    s.take(w->b + K01_RAW_CHECKSUM, 2);
    w->b[K01_RAW_END] = 3;
    // A record that ends before its codes would be rebuilt from zeros.
    if (s.overrun())
        return K01_MEAS_CODE_TOO_WIDE;

    setRecordHeader(w, length);
    std::uint16_t packed = 0;
    if (!packRecord(w, length, rec, recCapacity, &packed))
        return K01_MEAS_CODE_TOO_WIDE;
    if (conv->checksumCheck &&
        byteSumChecksum(rec, packed - 3u) != (std::uint16_t(w->b[K01_RAW_CHECKSUM] << 8) | w->b[K01_RAW_CHECKSUM + 1]))
        return K01_MEAS_BAD_CHECKSUM;
    status = emitEpoch(conv, w, rec, std::uint16_t(length), out, capacity, outLength);
    if (status != K01_MEAS_OK)
        return status;
    updateReferences(refEpoch, predEpoch, w);
    return K01_MEAS_OK;
}

std::uint8_t decodePhaseEpoch(const std::uint8_t *in, std::uint16_t inCapacity, std::uint8_t *out,
                              std::uint16_t *outLength, k01_raw_epoch_t *refEpoch, k01_raw_epoch_t *predEpoch,
                              k01_raw_epoch_t *work, k01_meas_conv_t *conv)
{
    const std::uint16_t capacity = *outLength;
    *outLength = 0;
    std::uint8_t *rec;
    std::uint16_t recCapacity;
    if (const std::uint8_t refused = recordBuffer(conv, out, capacity, &rec, &recCapacity))
        return refused;
    k01_byte_reader s{in, recordSize(in, inCapacity), 0};
    k01_raw_epoch_t *w = work;
    const std::uint8_t *p = predEpoch->b;
    // Satellites, signals, flags and lengths are the prediction's.
    copyRawEpoch(w, predEpoch);
    s.take(w->b, 4);
    k01_status status = K01_MEAS_OK;

    const std::uint8_t c0 = s.u8();
    if (c0 & 0x80) {
        s.take(w->b + K01_RAW_WEEK, 2);
        s.take(w->b + K01_RAW_TIME, 4);
    } else {
        const std::uint32_t t = be32(p + K01_RAW_TIME) + 10u * s.u8();
        for (unsigned k = 0; k < 4; ++k)
            w->b[K01_RAW_TIME + k] = std::uint8_t(t >> (24 - 8 * k));
    }
    applyDelta(w->b + K01_RAW_CLK_OFFSET, 3, (c0 >> 5) & 3, 3, p + K01_RAW_CLK_OFFSET, &s, &status);
    if (w->b[K01_RAW_EPOCH_FLAGS] & K01_EPOCH_HAS_CLK_DRIFT)
        applyDelta(w->b + K01_RAW_CLK_DRIFT, 3, (c0 >> 3) & 3, 3, p + K01_RAW_CLK_DRIFT, &s, &status);
    // A bad code does not stop a phase epoch: the field keeps its prediction
    // and the status is reported at the end.
    for (unsigned i = 0, svs = rawSvCount(w); i < svs; ++i) {
        std::uint8_t *sv = rawSv(w, i);
        const std::uint8_t *psv = rawSv(predEpoch, i);
        for (unsigned j = 0, signals = rawSignalCount(sv); j < signals; ++j) {
            std::uint8_t *sig = rawSignal(sv, j);
            const std::uint8_t *psig = rawSignal(psv, j);
            const std::uint8_t c1 = s.u8();
            applyDelta(sig + K01_RAW_SIG_PHASE, 6, c1 >> 5, 6, psig + K01_RAW_SIG_PHASE, &s, &status);
            predictRange(refEpoch, w, i, j); // a range that cannot follow keeps its prediction
            if (sig[K01_RAW_SIG_MEAS_FLAGS] & K01_MEAS_DOPPLER_VALID)
                applyDelta(sig + K01_RAW_SIG_DOPPLER, 3, (c1 >> 3) & 3, 3, psig + K01_RAW_SIG_DOPPLER, &s, &status);
        }
    }
    s.take(w->b + K01_RAW_CHECKSUM, 2);
    w->b[K01_RAW_END] = 3;
    if (s.overrun())
        status = K01_MEAS_CODE_TOO_WIDE;

    const unsigned length = recordLength(w);
    setRecordHeader(w, length);
    std::uint16_t packed = 0;
    if (!packRecord(w, length, rec, recCapacity, &packed)) {
        status = K01_MEAS_CODE_TOO_WIDE;
    } else {
        const std::uint8_t emitted = emitEpoch(conv, w, rec, std::uint16_t(length), out, capacity, outLength);
        // Text that does not fit changes nothing: the same record can be
        // given again with a larger output.
        if (emitted == K01_MEAS_OUTPUT_FULL)
            return emitted;
        if (status == K01_MEAS_OK)
            status = emitted;
    }
    updateReferences(refEpoch, predEpoch, w);
    return status;
}

void k01_compressed_state_init(k01_reader *reader)
{
    std::memset(&reader->compressed, 0, sizeof reader->compressed);
}

void k01_compressed_state_restart(k01_compressed_state *c)
{
    k01_obs_writer_clear(&c->conv.text);
    k01_obs_memory *const kept = c->conv.text.memory;
    std::memset(c, 0, sizeof *c);
    c->conv.text.memory = kept;
}

void k01_predecode_compressed(k01_reader *reader, bool checksum, k01_status *status)
{
    k01_compressed_state &c = reader->compressed;
    const k01_record_image &in = reader->blocks.record_image;
    k01_record_image &plain = reader->expand.expanded_record;
    const std::uint16_t type = reader->blocks.last_record_type;
    // The expansion wants the plain record, every epoch, and lets delta
    // epochs check their carried checksum where records carry one.
    c.conv.mode = K01_MEAS_RECORD;
    c.conv.interval = 0;
    c.conv.checksumCheck = type == 36 || type == 37 ? checksum : 1;
    std::uint16_t reported = K01_RECORD_CAPACITY;
    std::uint8_t result;
    switch (type) {
    case 38:
        result = decodeKeyEpoch(in.bytes, in.length, c.output, &reported, &c.refEpoch, &c.predEpoch, &c.work, &c.conv);
        break;
    case 39:
        result = decodePhaseEpoch(in.bytes, in.length, c.output, &reported, &c.refEpoch, &c.predEpoch, &c.work, &c.conv);
        break;
    default:
        result = decodeDeltaEpoch(in.bytes, in.length, c.output, &reported, &c.refEpoch, &c.predEpoch, &c.work,
                                  &c.conv, type == 36);
        break;
    }
    if (result != K01_MEAS_OK || reported == 0) {
        *status = result != K01_MEAS_OK ? result : std::uint8_t(K01_NO_RECORD);
        k01_record_image_resize(&plain, 0);
        return;
    }
    // The rebuilt record's length is in its header.
    const std::uint16_t length = std::uint16_t(c.output[1] | c.output[3] << 8);
    k01_record_image_resize(&plain, length);
    std::memcpy(plain.bytes, c.output, length);
}
