// Compressed measurement epochs (types 36 to 39): a file of them reads as the
// same epochs stored as plain type-27 records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "expand/compressed_epochs.h"
#include "expand/satellite_systems.h"
#include "k01/meas_epoch.h"
#include "tests/gen/compressed_epochs_writer.h"
#include "tests/k0x_fixture.h"

namespace {

using k0xgen::Bytes;
using k0xgen::CompressedRecord;
using k0xgen::CompressedSeries;
using k0xgen::MeasEpoch;
using k0xgen::MeasSignal;
using k0xgen::MeasSv;

// What one read call delivers: the result, the current header and, for a
// delivered epoch, its whole decoded structure.
struct Delivery {
    std::uint16_t length, type;
    k01_status status;
    Bytes header, structure;
    bool operator==(const Delivery &) const = default;
};

std::vector<Delivery> read_all(const Bytes &file, int file_type)
{
    K0xFile f(file);
    std::vector<Delivery> out;
    for (unsigned calls = 0; calls < 100000; ++calls) {
        k01_status st = 0;
        std::uint16_t type = 0;
        const std::uint16_t n = f.read(st, type, file_type);
        if (st == K01_END_OF_INPUT)
            break;
        Delivery d{n, type, st, Bytes(f.r->header, f.r->header + 4), {}};
        if (n != 0 && type == 27)
            d.structure.assign(f.r->rec.rec27, f.r->rec.rec27 + sizeof f.r->rec.rec27);
        out.push_back(std::move(d));
    }
    return out;
}

std::string describe(const std::vector<Delivery> &a, const std::vector<Delivery> &b)
{
    if (a.size() != b.size())
        return "calls " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k]))
            return "first difference at epoch " + std::to_string(k) + ": length " + std::to_string(a[k].length) + " vs " +
                   std::to_string(b[k].length) + ", status " + std::to_string(a[k].status) + " vs " +
                   std::to_string(b[k].status);
    return "equal";
}

// Over many random series, in a K04 file of zlib blocks and in a K00 stream
// file (where the carried checksums are checked), the compressed records and
// the plain records deliver the same headers and structures.
TEST(CompressedEpochs, FilesOfCompressedEpochsReadAsTheirPlainTwins)
{
    std::map<int, unsigned> types;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const CompressedSeries s = k0xgen::random_compressed_series(seed, 45, 20);
        for (const CompressedRecord &r : s.records)
            ++types[r.type];
        const std::vector<Delivery> plain04 = read_all(k0xgen::plain_k04(s, 16), K01_FILE_K04);
        ASSERT_EQ(s.plain.size(), plain04.size());
        for (const Delivery &d : plain04)
            ASSERT_EQ(0, d.status);
        const std::vector<Delivery> comp04 = read_all(k0xgen::compressed_k04(s, 16), K01_FILE_K04);
        EXPECT_TRUE(comp04 == plain04) << describe(comp04, plain04);
        const std::vector<Delivery> plain00 = read_all(k0xgen::plain_k00(s), K01_FILE_K00);
        const std::vector<Delivery> comp00 = read_all(k0xgen::compressed_k00(s), K01_FILE_K00);
        EXPECT_TRUE(comp00 == plain00) << describe(comp00, plain00);
        EXPECT_TRUE(plain00 == plain04);
    }
    // Every form occurred, phase epochs and short delta epochs included.
    for (int type : {36, 37, 38, 39})
        EXPECT_GT(types[type], 20u) << type;
}

// A plain K01 epoch of two satellites.
MeasEpoch small_epoch(std::uint8_t svFlags = 0)
{
    MeasSignal a{.blockType = 0, .trackType = 1, .snr = 450, .range = 21000000.5, .phase = 1.25e8, .doppler = -800.0,
                 .slipCount = 2, .measFlags = 0x04};
    MeasSignal b{.blockType = 1, .trackType = 2, .snr = 400, .range = -3.5, .phase = 9.75e7};
    MeasSignal g{.blockType = 0, .trackType = 1, .snr = 420, .range = 19500000.25, .phase = -4.5e7};
    MeasEpoch e;
    e.weekNum = 2301;
    e.receiveTime = 5000;
    e.clkOffset = 0.125;
    e.svs = {MeasSv{.svId = 3, .sattype = 0, .elevation = 40, .azimuth = 100, .svFlags = svFlags, .signals = {a, b}},
             MeasSv{.svId = 7, .sattype = 2, .fdmaChannel = 0xFB, .elevation = 20, .azimuth = 300, .signals = {g}}};
    return e;
}

// A compressed record with its carried checksum taken from the epoch it must
// rebuild to.
CompressedRecord crafted(std::uint8_t type, Bytes body, const MeasEpoch &rebuilt)
{
    const Bytes plain = k0xgen::rec27(rebuilt);
    return CompressedRecord{type, std::move(body), std::uint16_t(plain[plain.size() - 3] << 8 | plain[plain.size() - 2])};
}

Bytes stream_of(std::initializer_list<CompressedRecord> records)
{
    Bytes out;
    for (const CompressedRecord &r : records) {
        const Bytes b = k0xgen::full_compressed(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Bytes plain_stream_of(std::initializer_list<MeasEpoch> epochs)
{
    Bytes out;
    for (const MeasEpoch &e : epochs) {
        const Bytes b = k0xgen::rec27(e);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

CompressedRecord key_of(const MeasEpoch &e)
{
    k0xgen::CompressedEncoder encoder;
    return *encoder.encode_as(e, 38);
}

// The decoders called directly, with the reader's buffers.
struct CompressedDecoders : ::testing::Test {
    std::unique_ptr<k01_compressed_state> st = std::make_unique<k01_compressed_state>();
    CompressedDecoders() { std::memset(st.get(), 0, sizeof *st); }
    ~CompressedDecoders() { k01_obs_writer_release(&st->conv.text); }

    std::uint8_t decode(const CompressedRecord &r, std::uint16_t *reported = nullptr)
    {
        const Bytes in = k0xgen::full_compressed(r);
        std::uint16_t length = sizeof st->output;
        std::uint8_t status;
        switch (r.type) {
        case 38: status = decodeKeyEpoch(in.data(), std::uint16_t(in.size()), st->output, &length, &st->refEpoch, &st->predEpoch, &st->work, &st->conv); break;
        case 39: status = decodePhaseEpoch(in.data(), std::uint16_t(in.size()), st->output, &length, &st->refEpoch, &st->predEpoch, &st->work, &st->conv); break;
        default: status = decodeDeltaEpoch(in.data(), std::uint16_t(in.size()), st->output, &length, &st->refEpoch, &st->predEpoch, &st->work, &st->conv, r.type == 36); break;
        }
        if (reported)
            *reported = length;
        return status;
    }
    std::uint32_t ref_time() const
    {
        const std::uint8_t *t = st->refEpoch.b + K01_RAW_TIME;
        return std::uint32_t(t[0]) << 24 | t[1] << 16 | t[2] << 8 | t[3];
    }
};

TEST_F(CompressedDecoders, KeyEpochGainsItsEndByteAndARecomputedChecksum)
{
    const MeasEpoch e = small_epoch();
    CompressedRecord key = key_of(e);
    key.checksum = 0xBEEF; // whatever the key epoch carries is replaced
    const Bytes in = k0xgen::full_compressed(key);
    const Bytes want = k0xgen::rec27(e);
    ASSERT_EQ(want.size(), in.size() + 1);
    std::uint16_t reported = 0;
    EXPECT_EQ(0, decode(key, &reported));
    EXPECT_EQ(want.size(), reported);
    EXPECT_EQ(want, Bytes(st->output, st->output + want.size()));
    // Both references are the key epoch.
    EXPECT_EQ(0, std::memcmp(&st->refEpoch, &st->predEpoch, sizeof st->refEpoch));
    EXPECT_EQ(5000u, ref_time());
}

// Records a reader must refuse, each with the status the decoder gives (the
// caller of the reader sees the dispatcher's 7 for every one of them).
TEST_F(CompressedDecoders, RefusedRecordsAndTheirStatuses)
{
    const MeasEpoch e = small_epoch(), flagged = small_epoch(0x80);
    Bytes tooManySatellites{0x04, 117};
    Bytes overlong{0x04, 20}; // 20 satellites each declaring 255 bytes
    for (int i = 0; i < 20; ++i)
        overlong.insert(overlong.end(), {0x81, 255, 0x00, 1, 0, 0, 0});
    struct Case {
        const char *what;
        MeasEpoch key;
        CompressedRecord record;
        std::uint8_t status;
    } cases[] = {
        {"117 satellites", e, {36, tooManySatellites, 0}, K01_MEAS_TOO_MANY_SVS},
        {"phase code 7 in a delta epoch", e, {36, {0x00, 0x00, 0x00, 0x07, 0x00}, 0}, K01_MEAS_BAD_CONTROL},
        {"range code 5", e, {36, {0x00, 0x00, 0x00, 0x50, 0x00}, 0}, K01_MEAS_BAD_CONTROL},
        {"range code 3 on a 2-byte difference", e, {36, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 1, 2, 3}, 0}, K01_MEAS_CODE_TOO_WIDE},
        {"short delta epoch, reference svFlags bit 7", flagged, {37, {0x00, 0x00, 0x00, 0x00}, 0}, K01_MEAS_BAD_CONTROL},
        {"short delta epoch, stream svFlags bit 7", e, {37, {0x00, 0x80, 11, 0x80, 0x00}, 0}, K01_MEAS_BAD_CONTROL},
        {"short delta epoch, measFlags bit 7", e, {37, {0x00, 0x00, 0x80, 0x00, 27, 0, 1, 0x80}, 0}, K01_MEAS_BAD_CONTROL},
        {"7 signals", e, {36, {0x00, 0x01, 3, 0, 0, 7}, 0}, K01_MEAS_BAD_CONTROL},
        {"rebuilt record beyond 4096 bytes", e, {36, overlong, 0}, K01_MEAS_CODE_TOO_WIDE},
        {"record ending before its codes", e, {36, {0x60}, 0}, K01_MEAS_CODE_TOO_WIDE},
        {"wrong carried checksum", e, {36, {0x00, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0, 0, 0}, 0x1234}, K01_MEAS_BAD_CHECKSUM},
    };
    st->conv.checksumCheck = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, decode(key_of(c.key)));
        const k01_raw_epoch_t before = st->refEpoch;
        std::uint16_t reported = 1;
        EXPECT_EQ(c.status, decode(c.record, &reported));
        EXPECT_EQ(0, reported);
        // Delta epochs stop at the first failure and leave both references.
        EXPECT_EQ(0, std::memcmp(&before, &st->refEpoch, sizeof before));
    }
}

TEST_F(CompressedDecoders, KeyEpochsBeyondTheRawEpochAreRefused)
{
    MeasEpoch many = small_epoch();
    many.numSvs = 117;
    MeasEpoch signals = small_epoch();
    signals.svs[1].numMeas = 7;
    for (const MeasEpoch &e : {many, signals}) {
        const Bytes plain = k0xgen::rec27(e);
        const CompressedRecord key{38, Bytes(plain.begin() + 4, plain.end() - 3), 0};
        EXPECT_NE(0, decode(key));
        EXPECT_EQ(0u, ref_time());
    }
    // A key epoch whose rebuilt record exceeds the output.
    const CompressedRecord big{38, Bytes(4092, 0), 0};
    EXPECT_EQ(K01_MEAS_CODE_TOO_WIDE, decode(big));
}

// A phase epoch does not stop at a bad code: it is rebuilt to the end and
// moves the references on, and the status is reported.
TEST_F(CompressedDecoders, PhaseEpochWithABadCodeStillMovesTheReferences)
{
    ASSERT_EQ(0, decode(key_of(small_epoch())));
    const CompressedRecord phase{39, {0x00, 50, 0xE0, 0x00, 0x00, 0, 0}, 0};
    EXPECT_EQ(K01_MEAS_CODE_TOO_WIDE, decode(phase));
    EXPECT_EQ(5500u, ref_time());
}

// Mode 2 (BINEX) and unknown modes are refused before anything is decoded:
// no output, references unchanged; so is a text mode without a version.
TEST_F(CompressedDecoders, ModesWithoutAWriterAreRefusedAndTheIntervalDecimates)
{
    const MeasEpoch e = small_epoch();
    ASSERT_EQ(0, decode(key_of(e)));
    const k01_raw_epoch_t before = st->refEpoch;
    MeasEpoch later = e;
    later.receiveTime = 6000;
    const struct {
        std::uint8_t mode;
        std::uint16_t version;
        std::uint8_t status;
    } cases[] = {
        {K01_MEAS_BINEX, 303, K01_MEAS_MODE_UNSUPPORTED},
        {7, 303, K01_MEAS_MODE_UNSUPPORTED},
        {K01_MEAS_RINEX, 0, K01_MEAS_BAD_VERSION},
        {K01_MEAS_COMPACT_RINEX, 306, K01_MEAS_BAD_VERSION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        st->conv.mode = c.mode;
        st->conv.text.version = c.version;
        std::memset(st->output, 0xA5, sizeof st->output);
        std::uint16_t reported = 1;
        EXPECT_EQ(c.status, decode(key_of(later), &reported));
        EXPECT_EQ(0, reported);
        EXPECT_EQ(0, std::memcmp(&before, &st->refEpoch, sizeof before));
        EXPECT_TRUE(std::all_of(st->output, st->output + sizeof st->output, [](std::uint8_t b) { return b == 0xA5; }));
    }
    EXPECT_EQ(nullptr, st->conv.text.memory); // nothing was allocated for them
    st->conv.mode = K01_MEAS_RECORD;
    st->conv.interval = 3000; // 5000 ms is off the grid
    std::uint16_t reported = 1;
    EXPECT_EQ(0, decode(key_of(e), &reported));
    EXPECT_EQ(0, reported);
    EXPECT_EQ(5000u, ref_time());
    st->conv.interval = 1000;
    EXPECT_EQ(0, decode(key_of(e), &reported));
    EXPECT_EQ(k0xgen::rec27(e).size(), reported);
}

TEST_F(CompressedDecoders, PredictRangeKeepsThePredictionWhenItCannotStoreTheRange)
{
    auto ref = std::make_unique<k01_raw_epoch_t>(), w = std::make_unique<k01_raw_epoch_t>();
    struct Case {
        const char *what;
        std::uint8_t sattype, band, refFlags2, flags2;
        std::uint32_t refSteps; // signal 0, 2^-7 m
        bool stored;
    } cases[] = {
        {"GLONASS band 0", 2, 0, 0, 0, 20000000u * 128, true},
        {"GLONASS band outside the table", 2, 5, 0, 0, 20000000u * 128, false},
        {"GPS band outside the table: no wavelength, no change", 0, 9, 0, 0, 20000000u * 128, true},
        {"range beyond 2^25 m without the extension flag", 0, 0, 0x02, 0, 5000000u * 128, false},
        {"range below 2^25 m with the extension flag", 0, 0, 0, 0x02, 20000000u * 128, false},
        {"range beyond 2^25 m with the extension flag", 0, 0, 0x02, 0x02, 5000000u * 128, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(ref.get(), 0, sizeof *ref);
        for (k01_raw_epoch_t *e : {ref.get(), w.get()}) {
            std::uint8_t *sv = rawSv(e, 0);
            sv[K01_RAW_SV_SATTYPE] = c.sattype;
            sv[K01_RAW_SV_FDMA] = 0xF9; // channel -7
            sv[K01_RAW_SV_NUM_MEAS] = 1;
            std::uint8_t *sig = rawSignal(sv, 0);
            sig[K01_RAW_SIG_BLOCK_TYPE] = c.band;
            sig[K01_RAW_SIG_MEAS_FLAGS] = 0x80;
            sig[K01_RAW_SIG_MEAS_FLAGS2] = e == ref.get() ? c.refFlags2 : c.flags2;
        }
        std::uint8_t *r = rawSignal(rawSv(ref.get(), 0), 0) + K01_RAW_SIG_RANGE;
        for (unsigned k = 0; k < 4; ++k)
            r[k] = std::uint8_t(c.refSteps >> (24 - 8 * k));
        std::memcpy(w->b, ref->b, K01_RAW_SVS); // the signal's flags stay as set above
        std::uint8_t *sig = rawSignal(rawSv(w.get(), 0), 0);
        std::memcpy(sig + K01_RAW_SIG_PHASE, rawSignal(rawSv(ref.get(), 0), 0) + K01_RAW_SIG_PHASE, 6);
        sig[K01_RAW_SIG_PHASE + 3] = 0x80; // the phase grew by 2^23 * 2^-15 = 256 cycles
        std::memset(sig + K01_RAW_SIG_RANGE, 0xAB, 4); // the prediction
        EXPECT_EQ(c.stored, predictRange(ref.get(), w.get(), 0, 0));
        const std::uint8_t *got = sig + K01_RAW_SIG_RANGE;
        const std::uint32_t v = std::uint32_t(got[0]) << 24 | got[1] << 16 | got[2] << 8 | got[3];
        if (!c.stored) {
            EXPECT_EQ(0xABABABABu, v);
            continue;
        }
        const double lambda = carrierWavelength(c.sattype, c.band, 0xF9);
        double want = std::ldexp(double(c.refSteps), -7) + (c.refFlags2 ? 33554431.0 : 0.0) - lambda * 256.0;
        if (c.flags2)
            want -= 33554431.0;
        EXPECT_EQ(std::uint32_t(std::llround(want * 128)), v);
    }
}

// The reader's view: what a caller of k01_read_record sees for a K00 stream
// of compressed records, against the plain records of the same epochs.
TEST(CompressedEpochs, EdgeCasesThroughTheReader)
{
    const MeasEpoch e0 = small_epoch();
    MeasEpoch later = e0;
    later.receiveTime += 1000;
    MeasEpoch far = e0;
    far.svs[0].signals[0].range = 0x01020304 / 128.0;
    MeasEpoch near = e0;
    near.svs[0].signals[0].range -= 2.0;
    // Phase epoch, time byte 100, every code 0: the key epoch 1000 ms later,
    // ranges unchanged (no phase change).
    const Bytes phaseAllZero{0x00, 100, 0x00, 0x00, 0x00};
    // Full delta epochs changing only the first range: code 4 carries four
    // raw bytes, code 3 a three-byte difference (-256 steps, -2 m).
    // Control bytes: C0; satellite 0: C2, signal 0: C3 C4 C5 and the range
    // bytes, signal 1: C3 C4 C5; satellite 1: C2, signal 0: C3 C4 C5.
    const Bytes rawRange{0x00, 0x00, 0x00, 0x40, 0x00, 1, 2, 3, 4, 0, 0, 0, 0x00, 0, 0, 0};
    const Bytes diffRange{0x00, 0x00, 0x00, 0x30, 0x00, 0x80, 0x01, 0x00, 0, 0, 0, 0x00, 0, 0, 0};
    struct Case {
        const char *what;
        CompressedRecord record;
        MeasEpoch rebuilt;
    } cases[] = {
        {"phase epoch 1000 ms after the key epoch", crafted(39, phaseAllZero, later), later},
        {"range code 4", crafted(36, rawRange, far), far},
        {"range code 3", crafted(36, diffRange, near), near},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Delivery> got = read_all(stream_of({key_of(e0), c.record}), K01_FILE_K00);
        const std::vector<Delivery> want = read_all(plain_stream_of({e0, c.rebuilt}), K01_FILE_K00);
        EXPECT_TRUE(got == want) << describe(got, want);
    }
    // The phase epoch's ranges are the key epoch's.
    {
        K0xFile f(stream_of({key_of(e0), crafted(39, phaseAllZero, later)}));
        k01_status st = 0;
        std::uint16_t type = 0;
        f.read(st, type, K01_FILE_K00);
        const k01_meas_epoch_t key = *k01_rec<k01_meas_epoch_t>(f.r->rec.rec27);
        ASSERT_NE(0, f.read(st, type, K01_FILE_K00));
        const k01_meas_epoch_t &ph = *k01_rec<k01_meas_epoch_t>(f.r->rec.rec27);
        const double t0 = key.receiveTime, t1 = ph.receiveTime;
        EXPECT_EQ(t0 + 1000, t1);
        for (unsigned i = 0; i < 2; ++i)
            for (unsigned j = 0; j < key.sv[i].numMeas; ++j) {
                const double a = key.sv[i].meas[j].range, b = ph.sv[i].meas[j].range;
                EXPECT_EQ(a, b);
            }
    }
}

// A delta epoch whose carried checksum is wrong is refused, and the next
// delta epoch is decoded against the references from before it.
TEST(CompressedEpochs, WrongCarriedChecksumLeavesTheReferences)
{
    const MeasEpoch e0 = small_epoch();
    MeasEpoch e1 = e0, e2 = e0;
    e1.receiveTime += 1000;
    e1.svs[0].signals[0].range += 7.0;
    e2.receiveTime += 2000;
    e2.svs[1].elevation = 22;
    k0xgen::CompressedEncoder a, b;
    const CompressedRecord key = *a.encode_as(e0, 38);
    b.encode_as(e0, 38);
    CompressedRecord bad = *a.encode_as(e1, 36);
    bad.checksum ^= 1;
    const CompressedRecord next = *b.encode_as(e2, 36); // against the key epoch
    const std::vector<Delivery> got = read_all(stream_of({key, bad, next}), K01_FILE_K00);
    const std::vector<Delivery> want = read_all(plain_stream_of({e0, e2}), K01_FILE_K00);
    ASSERT_EQ(3u, got.size());
    EXPECT_TRUE(got[0] == want[0]);
    EXPECT_EQ(K01_NO_RECORD, got[1].status);
    EXPECT_EQ(0, got[1].length);
    EXPECT_TRUE(got[2] == want[1]);
    // In a block file of a compact mode records carry no checksum: nothing is checked.
    CompressedSeries s;
    s.plain = {e0, e1};
    s.records = {key, bad};
    const std::vector<Delivery> compact = read_all(k0xgen::compressed_k04(s), K01_FILE_K04);
    ASSERT_EQ(2u, compact.size());
    EXPECT_EQ(0, compact[1].status);
}

// Before any key epoch the references are zero: delta and phase epochs are
// decoded against zeros without a fault, and arbitrary bytes in any of the
// four types never make the reader fail other than by its status.
TEST(CompressedEpochs, EpochsBeforeAnyKeyEpochAreDecodedAgainstZeros)
{
    const MeasEpoch e = small_epoch();
    k0xgen::CompressedEncoder encoder;
    const CompressedRecord first = *encoder.encode_as(e, 36);
    const std::vector<Delivery> got = read_all(stream_of({first}), K01_FILE_K00);
    const std::vector<Delivery> want = read_all(plain_stream_of({e}), K01_FILE_K00);
    EXPECT_TRUE(got == want) << describe(got, want);

    datgen::Rng rng(77);
    for (int round = 0; round < 300; ++round) {
        Bytes body(rng.below(300));
        for (std::uint8_t &b : body)
            b = rng.below(3) ? std::uint8_t(rng.below(8)) : rng.byte();
        const std::uint8_t type = std::uint8_t(36 + rng.below(4));
        const std::vector<Delivery> d = read_all(stream_of({{type, body, std::uint16_t(rng.next())}}), K01_FILE_K00);
        for (const Delivery &x : d)
            EXPECT_TRUE(x.status == 0 || x.status == K01_NO_RECORD || x.status == K01_NO_END_BYTE ||
                        x.status == K01_BAD_CHECKSUM) << int(x.status);
    }
}

#ifdef K01DUMP_PATH
// k01dump --struct prints the same type-27 lines for a compressed K04 file as
// for its plain twin (input positions aside).
TEST(CompressedEpochs, DumpShowsTheSameEpochsAsThePlainTwin)
{
    char tmpl[] = "/tmp/k0x-compressed-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const CompressedSeries s = k0xgen::random_compressed_series(5, 30, 10);
    auto dump = [&](const std::string &name, const Bytes &bytes) {
        std::string lines;
        for (const std::string &line : k01dump_struct_lines(dir + "/" + name, bytes))
            lines += line + "\n";
        return lines;
    };
    const std::string plain = dump("plain.k04", k0xgen::plain_k04(s, 8));
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), std::ptrdiff_t(s.plain.size() + 1)); // and the end
    EXPECT_NE(plain.find("\"struct\""), std::string::npos);
    EXPECT_EQ(dump("compressed.k04", k0xgen::compressed_k04(s, 8)), plain);
    std::filesystem::remove_all(dir);
}
#endif

} // namespace
