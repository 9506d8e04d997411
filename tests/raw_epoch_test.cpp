// The raw measurement epoch and the difference codes over stored big-endian
// fields.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "expand/compressed_epochs.h"
#include "expand/delta_codes.h"
#include "expand/raw_epoch.h"
#include "tests/gen/k0x_meas_records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the value from the most significant byte down. With n = 0 the result is 0, and beyond 8
// bytes the leading ones are shifted out of the 64-bit result.
std::uint64_t be(const std::uint8_t *p, unsigned n)
{
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Stores the low n bytes of v, highest first, and drops the rest, so a full 64-bit number can fill
// a shorter field. n must be at most 8, since a shift by 64 or more bits is undefined.
void put_be(std::uint8_t *p, std::uint64_t v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        p[i] = std::uint8_t(v >> (8 * (n - 1 - i)));
}

// The reader borrows the vector's storage and starts at position 0, so b has to outlive it and
// must not be resized meanwhile.
k01_byte_reader reader_of(const Bytes &b) { return k01_byte_reader{b.data(), b.size(), 0}; }

// Bit 7 of the first code byte is the sign and the remaining bits are the magnitude: 80 05 means
// -5, so 4096 becomes 4091, while 00 05 gives 4101. The sum wraps at the field width: 16 - 32 in 6
// bytes is FFFFFFFFFFF0.
TEST(DeltaCodes, ApplyDeltaAddsOrSubtractsASignMagnitudeChange)
{
    struct Case {
        unsigned n, k, full;
        std::uint64_t ref;
        Bytes stream;
        std::uint64_t want;
        std::size_t consumed;
        k01_status status;
    } cases[] = {
        {4, 2, 3, 4096, {0x80, 0x05}, 4091, 2, 0},
        {4, 2, 3, 4096, {0x00, 0x05}, 4101, 2, 0},
        {4, 0, 3, 4096, {0x12}, 4096, 0, 0},                                // k = 0 keeps the reference
        {4, 3, 3, 4096, {0x01, 0x02, 0x03, 0x04}, 0x01020304, 4, 0},        // full code: raw bytes
        {2, 3, 2, 0x1234, {0x00, 0x00, 0x01}, 0x1234, 0, 8},                // code wider than the field
        {2, 1, 2, 0x0000, {0x81}, 0xFFFF, 1, 0},                            // wraps below zero
        {3, 3, 3, 0xFFFFFF, {0x7F, 0xFF, 0xFF}, 0x7FFFFF, 3, 0},            // full code equals N
        {6, 6, 6, 0, {1, 2, 3, 4, 5, 6}, 0x010203040506, 6, 0},
        {6, 5, 6, 0x000000000010, {0x80, 0, 0, 0, 0x20}, 0xFFFFFFFFFFF0, 5, 0},
        {9, 2, 3, 0, {0x00, 0x01}, 0, 0, 8},                                // fields above 8 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " k=" << c.k);
        std::uint8_t field[9] = {}, ref[9] = {};
        // The 9-byte case has a reference of 0, so writing only 8 bytes loses nothing and keeps
        // the shift in put_be within 64 bits.
        put_be(ref, c.ref, c.n < 8 ? c.n : 8);
        // A non-zero fill makes a field that was left alone differ from one that was set to the
        // zero reference.
        std::memset(field, 0xAA, sizeof field);
        const std::uint8_t before = field[0];
        k01_byte_reader s = reader_of(c.stream);
        k01_status status = 0;
        applyDelta(field, c.n, c.k, c.full, ref, &s, &status);
        EXPECT_EQ(c.status, status);
        // A refused code must also leave the reader where it was: both cases with status 8 expect
        // 0 bytes consumed.
        EXPECT_EQ(c.consumed, s.pos);
        if (c.status == 0)
            EXPECT_EQ(c.want, be(field, c.n));
        else
            EXPECT_EQ(before, field[0]); // nothing changed
    }
}

// Codes run modulo 2S. Below S the code itself is added; above S it stands for k - 2S, so with S =
// 4 code 6 is -2 and 10 becomes 8. Code S has no small meaning: the n raw bytes follow in the
// stream and the reference is ignored.
TEST(DeltaCodes, ApplySmallDeltaReadsItsCodeAsTwosComplement)
{
    struct Case {
        unsigned n, S, k;
        std::uint64_t ref;
        std::uint64_t want;
        std::size_t consumed;
    } cases[] = {
        {1, 4, 6, 10, 8, 0},       {1, 4, 3, 10, 13, 0},     {1, 4, 4, 10, 0x5A, 1}, {1, 4, 7, 10, 9, 0},
        {1, 4, 5, 1, 0xFE, 0},     {1, 2, 3, 5, 4, 0},       {1, 2, 1, 255, 0, 0},   {1, 2, 2, 5, 0x5A, 1},
        {2, 16, 1, 0x00FF, 0x0100, 0}, {2, 16, 17, 0x0100, 0x00F1, 0}, {2, 16, 16, 7, 0x5A5B, 2},
        {2, 16, 0, 0x1234, 0x1234, 0},
    };
    // Only k = S may read from here. The other codes must leave the position at 0, because they
    // carry the whole change themselves.
    const Bytes stream{0x5A, 0x5B};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "S=" << c.S << " k=" << c.k << " ref=" << c.ref);
        std::uint8_t field[8] = {}, ref[8] = {};
        put_be(ref, c.ref, c.n);
        k01_byte_reader s = reader_of(stream);
        applySmallDelta(field, c.n, c.S, c.k, ref, &s);
        EXPECT_EQ(c.want, be(field, c.n));
        EXPECT_EQ(c.consumed, s.pos);
    }
}

// beExtrapolate takes the older value before the newer one and gives 2 * newer - older, modulo the
// string's width. Swapping the two operands changes the result, as the calls with five and nine
// show: 13 one way, 1 the other.
TEST(DeltaCodes, ByteStringArithmeticWraps)
{
    std::uint8_t out[3];
    const std::uint8_t five[3] = {0, 0, 5}, nine[3] = {0, 0, 9}, minus1[3] = {0xFF, 0xFF, 0xFF}, one[3] = {0, 0, 1};
    beExtrapolate(out, five, nine, 3);
    EXPECT_EQ(13u, be(out, 3));
    beExtrapolate(out, minus1, one, 3);
    EXPECT_EQ(3u, be(out, 3));
    beExtrapolate(out, nine, five, 3); // 2 * 5 - 9
    EXPECT_EQ(1u, be(out, 3));
    beExtrapolate(out, one, minus1, 3); // 2 * -1 - 1 = -3
    EXPECT_EQ(0xFFFFFDu, be(out, 3));
    // Adding 1 to 00FFFF carries through two bytes, and taking it away again borrows back through
    // the same two.
    std::uint8_t a[3] = {0x00, 0xFF, 0xFF};
    beAdd(a, one, 3);
    EXPECT_EQ(0x010000u, be(a, 3));
    EXPECT_FALSE(beSub(a, one, 3));
    EXPECT_EQ(0x00FFFFu, be(a, 3));
    std::uint8_t z[3] = {};
    // The return value is the borrow out of the top byte. It is true here because 0 - 1 goes below
    // zero, and the bytes still hold the wrapped result.
    EXPECT_TRUE(beSub(z, one, 3));
    EXPECT_EQ(0xFFFFFFu, be(z, 3));
    // In place: out is the newer operand.
    std::uint8_t n[3] = {0, 0, 9};
    beExtrapolate(n, five, n, 3);
    EXPECT_EQ(13u, be(n, 3));
}

// Copies of the top bit move in from the left and the bits pushed out on the right are lost:
// 801234 by 4 gives F80123. A negative value therefore never reaches zero: FFFFFF by 1 stays
// FFFFFF, whereas 000001 becomes 0.
TEST(DeltaCodes, ShiftRightFillsFromTheSign)
{
    struct Case {
        std::uint32_t v;
        unsigned s;
        std::uint32_t want;
    } cases[] = {{0x801234, 4, 0xF80123}, {0x401234, 4, 0x040123}, {0x801234, 8, 0xFF8012},
                 {0x123456, 0, 0x123456}, {0xFFFFFF, 1, 0xFFFFFF}, {0x000001, 1, 0x000000}};
    for (const Case &c : cases) {
        std::uint8_t a[3];
        put_be(a, c.v, 3);
        beShiftRight(a, 3, c.s);
        EXPECT_EQ(c.want, be(a, 3)) << std::hex << c.v << " >> " << c.s;
    }
}

// Fields of 1 to 8 bytes are computed as one number, wider strings byte by
// byte. Each field, extended to 12 bytes (by its sign where the sign
// matters), must give the same low bytes through the wide path.
TEST(DeltaCodes, NarrowFieldsAgreeWithTheByteWisePath)
{
    // Anything above 8 selects the byte-wise path. 12 also leaves at least 4 extension bytes in
    // front of the widest narrow field.
    constexpr unsigned W = 12;
    const std::uint64_t edges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x8000000000000000u, 0x7FFFFFFFFFFFFFFFu,
                                   0xFFFFFFFFFFFFFFFFu, 0x0123456789ABCDEFu, 0xFEDCBA9876543210u};
    // A fixed seed gives the same operands on each run, so a failure can be repeated from the
    // traced n, a and b.
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    auto next = [&x] { return x = x * 6364136223846793005u + 1442695040888963407u; };
    for (unsigned n = 1; n <= 8; ++n) {
        for (unsigned i = 0; i < 200; ++i) {
            // The first ten rounds pair the edge list with its own reverse, then random pairs
            // follow. put_be keeps the low n bytes, so at n = 1 the edge 0x8000000000000000 is
            // simply 0.
            const std::uint64_t a = i < 10 ? edges[i] : next(), b = i < 10 ? edges[9 - i] : next();
            const std::uint64_t c = next();
            SCOPED_TRACE(testing::Message() << "n=" << n << " a=" << std::hex << a << " b=" << b);
            // Narrow operands, and the same extended to W bytes.
            std::uint8_t na[W], nb[W], nc[W], wa[W], wb[W], wc[W];
            put_be(na, a, n);
            put_be(nb, b, n);
            put_be(nc, c, n);
            // Right-aligns the n bytes in W and fills the space before them. v[0] is the most
            // significant byte, so its bit 7 is the sign.
            auto widen = [n](std::uint8_t *w, const std::uint8_t *v, bool sign) {
                std::memset(w, sign && (v[0] & 0x80) ? 0xFF : 0x00, W - n);
                std::memcpy(w + W - n, v, n);
            };
            auto low = [n](const std::uint8_t *w) { return be(w + W - n, n); };

            std::uint8_t r[W];
            std::memcpy(r, na, n);
            widen(wa, na, false);
            widen(wb, nb, false);
            beAdd(r, nb, n);
            beAdd(wa, wb, W);
            EXPECT_EQ(low(wa), be(r, n)) << "add";

            // beAdd overwrote r and wa, so both are loaded again; wb was only read and still holds
            // the zero-extended operand.
            std::memcpy(r, na, n);
            widen(wa, na, false);
            // Zero extension keeps the unsigned order of the operands, so a borrow out of n bytes
            // runs on through the leading zeros and out of all W bytes as well.
            EXPECT_EQ(beSub(wa, wb, W), beSub(r, nb, n)) << "borrow";
            EXPECT_EQ(low(wa), be(r, n)) << "sub";

            widen(wa, na, true);
            widen(wc, nc, true);
            beExtrapolate(r, nc, na, n);
            // The output is also the newer operand here, so the wide path is exercised in place
            // while the narrow one writes to a separate buffer.
            beExtrapolate(wa, wc, wa, W);
            EXPECT_EQ(low(wa), be(r, n)) << "extrapolate";

            const unsigned s = i % 10; // 9 counts as 8
            std::memcpy(r, na, n);
            // The shift needs sign extension, because the bits entering the low n bytes come from
            // the byte above. For n = 1, 80 by 1 gives C0 only if that byte is FF.
            widen(wa, na, true);
            beShiftRight(r, n, s);
            beShiftRight(wa, W, s);
            EXPECT_EQ(low(wa), be(r, n)) << "shift " << s;
        }
    }
}

// Code 3 equals the full code, so four raw bytes are wanted but only one exists: the field becomes
// 01 00 00 00. The shortage shows in the reader's overrun(), which a caller has to ask for after
// decoding.
TEST(DeltaCodes, ReadsPastTheRecordYieldZerosAndAreNoticed)
{
    const Bytes stream{0x01};
    k01_byte_reader s = reader_of(stream);
    std::uint8_t field[4] = {9, 9, 9, 9}, ref[4] = {};
    k01_status status = 0;
    applyDelta(field, 4, 3, 3, ref, &s, &status);
    EXPECT_EQ(0x01000000u, be(field, 4));
    EXPECT_TRUE(s.overrun());
    std::uint8_t out[2] = {};
    k01_byte_writer w{out, 2, 0};
    const std::uint8_t three[3] = {1, 2, 3};
    w.put(three, 3);
    EXPECT_TRUE(w.overflow());
    EXPECT_EQ(0, out[0]); // a write that does not fit is not made
}

// Metres become whole steps. For j = 0 the step depends on sattype: 1/128 m for 0, 1/64 for 1 and
// 1/1024 for 8. For j = 1 and 2 the sattype 0 cases use 1/256 m, so -5.5 is -1408, or FA80. 256 m
// is 65536 steps, which fits in three bytes but leaves 0 in two.
TEST(RawEpoch, WriteRangeFieldRoundsHalvesAwayFromZeroAndWraps)
{
    struct Case {
        std::uint8_t sattype;
        unsigned j;
        double metres;
        bool is24;
        Bytes want;
    } cases[] = {
        {0, 0, 20000000.3, false, {0x98, 0x96, 0x80, 0x26}}, // 2560000038
        {1, 0, 1.0, false, {0, 0, 0, 64}},
        {8, 0, 1.0, false, {0, 0, 4, 0}},
        {0, 1, -5.5, false, {0xFA, 0x80}},
        {0, 1, 0.5 / 256, false, {0x00, 0x01}},     // half a step rounds up
        {0, 1, -0.5 / 256, false, {0xFF, 0xFF}},    // and down below zero
        {0, 2, 256.0, true, {0x01, 0x00, 0x00}},
        {0, 1, 256.0, false, {0x00, 0x00}},          // modulo the width
        {0, 0, -1.0 / 128, false, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        std::uint8_t out[4] = {};
        k01_byte_writer w{out, 4, 0};
        // ASSERT ends the test on a refusal, so the comparison below sees only fields that were
        // written. It checks the width too, since w.pos sets the length compared.
        ASSERT_TRUE(writeRangeField(&w, c.sattype, c.j, c.metres, c.is24));
        EXPECT_EQ(c.want, Bytes(out, out + w.pos)) << c.metres;
    }
    std::uint8_t out[4] = {};
    k01_byte_writer w{out, 4, 0};
    EXPECT_FALSE(writeRangeField(&w, 0, 0, std::numeric_limits<double>::infinity(), false));
    // 1e308 is finite, but at 128 steps per metre it exceeds the largest double. It is refused
    // like infinity, and the writer does not advance.
    EXPECT_FALSE(writeRangeField(&w, 0, 0, 1e308, false));
    EXPECT_EQ(0u, w.pos);
}

// Each value is sign-extended into a 7-byte slot. The upper nibble of a header holds the width in
// its low three bits, so A4 means 2 bytes with bit 7 set. The item before it has no bytes of its
// own, so that bit 7 becomes its sign and fills the slot with FF.
TEST(RawEpoch, ClockItemOfWidthZeroTakesTheSignOfTheNextByte)
{
    // Two items: width 0 followed by a header byte with bit 7 set, then a
    // 2-byte item of value -2.
    const Bytes block{7, 0x21, 0x03, 0xA4, 0xFF, 0xFE};
    std::uint8_t clock[K01_RAW_CLOCK_SIZE] = {};
    k01_byte_reader in = reader_of(block);
    parseRawClockBlock(clock, &in);
    EXPECT_EQ(block.size(), in.pos);
    EXPECT_EQ(0x21, clock[K01_RAW_CLK_REF_COUNT]);
    for (unsigned b = 0; b < 7; ++b) {
        EXPECT_EQ(0xFF, clock[K01_RAW_CLK_SLOTS + b]);
        // The last byte of -2 is FE, so its low bit is set before the comparison; the exact value
        // is checked after the loop.
        EXPECT_EQ(0xFF, clock[K01_RAW_CLK_SLOTS + 7 + b] | (b == 6 ? 1 : 0));
    }
    EXPECT_EQ(0xFE, clock[K01_RAW_CLK_SLOTS + 13]);
    std::uint8_t out[16] = {};
    k01_byte_writer w{out, sizeof out, 0};
    packRawClockBlock(&w, clock);
    // Packing follows the stored headers rather than the values: -2 would fit in one byte but goes
    // back out in two, and the header's bit 7 survives.
    EXPECT_EQ(block, Bytes(out, out + w.pos));
}

// A control byte serves two items: bit 7 says that headers follow in the stream, bits 4 to 6 hold
// the first item's code and the low bits the second's. Code 1 with 81 turns 0100 into 00FF, and
// code 0 keeps the reference.
TEST(RawEpoch, ClockDeltaStoresEachValueInTheFewestBytes)
{
    std::uint8_t ref[K01_RAW_CLOCK_SIZE] = {}, clock[K01_RAW_CLOCK_SIZE] = {};
    ref[K01_RAW_CLK_LEN] = 2 + 3 + 3 + 2;
    ref[K01_RAW_CLK_REF_COUNT] = 0x35; // 3 items, reference system 5
    ref[K01_RAW_CLK_HEADERS + 0] = 0x21;
    ref[K01_RAW_CLK_HEADERS + 1] = 0x22;
    ref[K01_RAW_CLK_HEADERS + 2] = 0x13;
    put_be(ref + K01_RAW_CLK_SLOTS, 0x0100, 7);
    put_be(ref + K01_RAW_CLK_SLOTS + 7, 0xFFFFFFFFFFFF80, 7);
    // D0: headers from the reference, item 0 code 1, item 1 code 0; then the
    // second pair's control byte: header follows, item 2 code 2.
    const Bytes stream{1 << 4, 0x81 /* -1 */, 0x80 | 2 << 4, 0x14, 0x00, 0x90};
    k01_byte_reader in = reader_of(stream);
    unsigned length = 10;
    decodeClockBlockDelta(clock, ref, &in, &length);
    EXPECT_EQ(stream.size(), in.pos);
    // The length is a running total. The new block takes 2 leading bytes, then a header and 2, 1
    // and 2 value bytes for its items, 10 in all, which are added to the 10 passed in.
    EXPECT_EQ(20u, length);
    EXPECT_EQ(0x00FFu, be(clock + K01_RAW_CLK_SLOTS, 7));
    // FF alone would read back as -1, so a positive value with its top bit set needs a leading
    // zero byte. The same holds for 0x90 in item 2. Only the width in the header changes; the low
    // nibble is kept.
    EXPECT_EQ(0x21, clock[K01_RAW_CLK_HEADERS]);     // 0x00FF needs 2 bytes
    EXPECT_EQ(0x12, clock[K01_RAW_CLK_HEADERS + 1]); // -128 needs 1
    EXPECT_EQ(0x0090u, be(clock + K01_RAW_CLK_SLOTS + 14, 7));
    EXPECT_EQ(0x24, clock[K01_RAW_CLK_HEADERS + 2]); // header from the stream, 2 bytes for 0x90
}

// A K01 epoch that uses every optional field.
k0xgen::MeasEpoch full_epoch()
{
    using namespace k0xgen;
    MeasEpoch e;
    e.weekNum = 2310;
    e.receiveTime = 345678000;
    e.clkOffset = -0.25;
    e.epochFlags = 0x02 | 0x10 | 0x20 | 0x01;
    e.clkDrift = 0.125;
    e.raimFault = 3;
    e.referenceSystem = 4;
    // Three items with reference system 4 pack into the byte 34, which the parse test checks.
    e.clock = {{1, 4, 1000.0}, {2, 7, -5.0}, {3, 1, -1.0}};
    MeasSignal a{.blockType = 0, .trackType = 1, .snr = 450, .range = 21000000.25, .phase = 1.5e8,
                 .doppler = -1234.5, .slipCount = 3, .measFlags = 0x84, .measFlags2 = 0x02};
    MeasSignal b{.blockType = 1, .trackType = 2, .snr = 380, .range = 300.0, .phase = -7.25,
                 .slipCount = 1, .measFlags = 0x80, .measFlags2 = 0x81, .measFlags3 = 0x05};
    MeasSignal c{.blockType = 2, .trackType = 3, .snr = 0xFFFF, .range = -2.5, .phase = 0.0, .doppler = 1.0,
                 .measFlags = 0x04};
    // The satellites cover three signals of different block types, a single signal, and none at
    // all.
    e.svs = {MeasSv{.svId = 5, .sattype = 2, .antennaNumber = 1, .fdmaChannel = 0xFA, .elevation = -3,
                    .azimuth = 358, .svFlags = 0x81, .svFlags2 = 0x01, .slip = {1, 2, 3}, .signals = {a, b, c}},
             MeasSv{.svId = 9, .sattype = 10, .svFlags = 0x00, .signals = {a}},
             MeasSv{.svId = 17, .sattype = 4, .svFlags = 0x80, .svFlags2 = 0x00, .signals = {}}};
    return e;
}

// The parsed form must keep enough to rebuild the record byte for byte, including which optional
// fields were present.
TEST(RawEpoch, ParseThenPackGivesBackTheRecord)
{
    const Bytes rec = k0xgen::rec27(full_epoch());
    auto raw = std::make_unique<k01_raw_epoch_t>();
    k01_status status = 0;
    EXPECT_EQ(rec.size(), parseRawEpoch(raw.get(), rec.data(), std::uint16_t(rec.size()), &status));
    EXPECT_EQ(0, status);
    // A few places of the layout.
    EXPECT_EQ(3, raw->b[K01_RAW_NUM_SVS]);
    EXPECT_EQ(0x34, raw->b[K01_RAW_CLOCK + K01_RAW_CLK_REF_COUNT]);
    const std::uint8_t *sv0 = rawSv(raw.get(), 0);
    EXPECT_EQ(2, sv0[K01_RAW_SV_SATTYPE]);
    EXPECT_EQ(1, sv0[K01_RAW_SV_ANTENNA]);
    EXPECT_EQ(12, sv0[K01_RAW_SV_LEN]);
    EXPECT_EQ(0x010203u, be(sv0 + K01_RAW_SV_SLIP, 3));
    // The 24-bit difference of 300 m (76800 steps): the extra byte first.
    EXPECT_EQ(0x012C0000u, be(rawSignal(sv0, 1) + K01_RAW_SIG_RANGE, 4));
    // -2.5 m is -640 steps of 1/256 m, or FD80. A two-byte difference sits at the front of the
    // four-byte range field.
    EXPECT_EQ(0xFD80u, be(rawSignal(sv0, 2) + K01_RAW_SIG_RANGE, 2));
    EXPECT_EQ(0x000100u, be(rawSignal(sv0, 2) + K01_RAW_SIG_DOPPLER, 3));
    EXPECT_EQ(0, rawSv(raw.get(), 3)[K01_RAW_SV_LEN]);

    std::vector<std::uint8_t> out(4096, 0xEE);
    EXPECT_EQ(rec.size(), packRawEpoch(out.data(), 4096, raw.get()));
    out.resize(rec.size());
    EXPECT_EQ(rec, out);
    // Too small an output: nothing reported, nothing written beyond it.
    std::vector<std::uint8_t> small(rec.size() + 8, 0xEE);
    // The capacity is one byte short. The result must be 0 and the byte just past the capacity
    // must keep its fill; bytes before it may already have been written.
    EXPECT_EQ(0, packRawEpoch(small.data(), std::uint16_t(rec.size() - 1), raw.get()));
    EXPECT_EQ(0xEE, small[rec.size() - 1]);
}

TEST(RawEpoch, ExtensionBytesAreSkippedAndCountsBeyondTheEpochRefused)
{
    k0xgen::MeasEpoch e = full_epoch();
    e.svs[0].signals[1].measFlags3 = 0x80;
    // Bit 7 of measFlags3 announces extension bytes, and bit 7 of each extension byte announces
    // another: 81 continues and 02 ends the chain.
    e.svs[0].signals[1].extension = {0x81, 0x02};
    const Bytes rec = k0xgen::rec27(e);
    auto raw = std::make_unique<k01_raw_epoch_t>();
    EXPECT_EQ(rec.size(), parseRawEpoch(raw.get(), rec.data(), std::uint16_t(rec.size()), nullptr));
    EXPECT_EQ(0x80, rawSignal(rawSv(raw.get(), 0), 1)[K01_RAW_SIG_MEAS_FLAGS3]);
    // The parser counts the two extension bytes as consumed but does not keep them, so the packed
    // record is 2 bytes shorter and the round trip is not exact here.
    EXPECT_EQ(rec.size() - 2, packRawEpoch(std::vector<std::uint8_t>(4096).data(), 4096, raw.get()));

    struct Case {
        int numSvs, numMeas;
        k01_status status;
    } cases[] = {{117, -1, 6}, {3, 7, 7}, {116, -1, 0}};
    // The limits are checked at their edge: 117 satellites give status 6 while 116 pass, and 7
    // signals on one satellite give status 7. raw is reused, so a parse cannot count on a blank
    // epoch.
    for (const Case &c : cases) {
        k0xgen::MeasEpoch f = full_epoch();
        f.numSvs = c.numSvs;
        f.svs[0].numMeas = c.numMeas;
        const Bytes r = k0xgen::rec27(f);
        k01_status status = 0;
        parseRawEpoch(raw.get(), r.data(), std::uint16_t(r.size()), &status);
        EXPECT_EQ(c.status, status) << c.numSvs << " " << c.numMeas;
    }
}

// The prediction is 2 * now - ref for each extrapolated field, and afterwards ref becomes a copy
// of now. The old ref has to be used before it is overwritten.
TEST(RawEpoch, UpdateReferencesExtrapolatesTimeClockAndSignals)
{
    auto ref = std::make_unique<k01_raw_epoch_t>(), pred = std::make_unique<k01_raw_epoch_t>(),
         now = std::make_unique<k01_raw_epoch_t>();
    std::memset(ref.get(), 0, sizeof *ref);
    std::memset(pred.get(), 0, sizeof *pred);
    std::memset(now.get(), 0, sizeof *now);
    put_be(ref->b + K01_RAW_TIME, 1000, 4);
    put_be(now->b + K01_RAW_TIME, 2000, 4);
    put_be(ref->b + K01_RAW_CLK_OFFSET, 5, 3);
    put_be(now->b + K01_RAW_CLK_OFFSET, 3, 3);
    // The counts are set in now alone and stay 0 in ref, yet signal 0 must be extrapolated, so the
    // new epoch's counts decide what is covered.
    now->b[K01_RAW_NUM_SVS] = 1;
    now->b[K01_RAW_SVS + K01_RAW_SV_NUM_MEAS] = 1;
    std::uint8_t *s_ref = rawSignal(rawSv(ref.get(), 0), 0), *s_now = rawSignal(rawSv(now.get(), 0), 0);
    put_be(s_ref + K01_RAW_SIG_PHASE, 100, 6);
    put_be(s_now + K01_RAW_SIG_PHASE, 50, 6);
    // FFFFFFFF acts as -1 in modular arithmetic, so 2 * 1 - (-1) gives 3 across the wrap.
    put_be(s_ref + K01_RAW_SIG_RANGE, 0xFFFFFFFF, 4);
    put_be(s_now + K01_RAW_SIG_RANGE, 1, 4);
    put_be(s_now + K01_RAW_SIG_DOPPLER, 7, 3);
    s_now[K01_RAW_SIG_SNR] = 9; // not extrapolated
    // A signal beyond numMeas is not extrapolated.
    put_be(rawSignal(rawSv(ref.get(), 0), 1) + K01_RAW_SIG_PHASE, 4, 6);
    // The previous prediction had a satellite the new epoch no longer has.
    pred->b[K01_RAW_NUM_SVS] = 2;
    rawSv(pred.get(), 1)[K01_RAW_SV_ID] = 44;

    updateReferences(ref.get(), pred.get(), now.get());
    EXPECT_EQ(3000u, be(pred->b + K01_RAW_TIME, 4));
    EXPECT_EQ(1u, be(pred->b + K01_RAW_CLK_OFFSET, 3));
    const std::uint8_t *p = rawSignal(rawSv(pred.get(), 0), 0);
    EXPECT_EQ(0u, be(p + K01_RAW_SIG_PHASE, 6));
    EXPECT_EQ(3u, be(p + K01_RAW_SIG_RANGE, 4));
    EXPECT_EQ(14u, be(p + K01_RAW_SIG_DOPPLER, 3));
    EXPECT_EQ(9, p[K01_RAW_SIG_SNR]);
    // now holds 0 for this phase, so a plain copy gives 0, whereas extrapolating would give 2 * 0
    // - 4 and wrap to a huge value.
    EXPECT_EQ(0u, be(rawSignal(rawSv(pred.get(), 0), 1) + K01_RAW_SIG_PHASE, 6));
    // Satellite 44 from the previous prediction must be gone; otherwise a later epoch could be
    // decoded against a stale slot.
    EXPECT_EQ(0, rawSv(pred.get(), 1)[K01_RAW_SV_ID]);
    // The whole structure is compared, so unused slots have to be carried over as well as the
    // counted ones.
    EXPECT_EQ(0, std::memcmp(ref.get(), now.get(), sizeof *now));
}

} // namespace
