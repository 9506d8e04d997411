// The walks compiled from a descriptor (rec35/subrecord_compiled.h) against
// the engine's run-time walks of the same descriptor: one stream of
// subtype-9 sub-records, well-formed and not, decoded once by each, must
// give the same status, the same diagnostics and the same plain structure
// at every step, and leave the delta coding in the same state (the records
// after a refused one decode alike).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expand/meas_expand.h"
#include "expand/rec35_convert.h"
#include "rec35/subrecord_engine.h"
#include "rec35/subtypes.h"
#include "tests/gen/rec35_subtypes_writer.h"
#include "tests/gen/rec35_writer.h"
#include "tests/rec35_test_util.h"

namespace {

using rec35gen::Bytes;

struct Step {
    const char *what;
    std::int64_t subsubtype;
    Bytes payload;
};

struct Outcome {
    k01_status status;
    std::vector<std::string> diagnostics;
    Bytes plain; // the plain structure flattened: every array's elements after its count
};

void flatten(const rec35_sub9_t &s, Bytes *out)
{
    auto put = [out](const void *p, std::size_t n) {
        const auto *b = static_cast<const std::uint8_t *>(p);
        out->insert(out->end(), b, b + n);
    };
    put(&s.version, sizeof s.version);
    put(&s.epoch, sizeof s.epoch);
    put(&s.clock, offsetof(rec35_sub9_clock_t, system));
    put(&s.clock.system.count, sizeof s.clock.system.count);
    put(s.clock.system.d, std::size_t(s.clock.system.count) * sizeof(rec35_sub9_system_t));
    put(&s.sv.count, sizeof s.sv.count);
    for (std::int64_t i = 0; i < s.sv.count; ++i) {
        const auto &sv = static_cast<const rec35_sub9_meas_t *>(s.sv.d)[i];
        put(&sv, offsetof(rec35_sub9_meas_t, meas));
        put(&sv.meas.count, sizeof sv.meas.count);
        put(sv.meas.d, std::size_t(sv.meas.count) * sizeof(rec35_sub9_meas_data_t));
    }
}

void collect(void *ctx, const char *line)
{
    static_cast<std::vector<std::string> *>(ctx)->push_back(line);
}

// Every step decoded in turn by one decoder of `desc`.
std::vector<Outcome> decode_all(const rec35_subtype_desc &desc, const std::vector<Step> &steps)
{
    std::vector<Outcome> outcomes;
    rec35_decoder_t *decoder = nullptr;
    void *plain = nullptr;
    rec35_buffer_t payload{};
    for (const Step &s : steps) {
        Outcome o{};
        k01_set_diagnostics(collect, &o.diagnostics);
        rec35_buffer_t assembly{std::uint32_t(s.payload.size()), std::uint32_t(s.payload.size()),
                                const_cast<std::uint8_t *>(s.payload.data())};
        k01_status st = K01_OK;
        rec35_decode_subrecord(desc, assembly, s.subsubtype, &decoder, &plain, &payload, &st);
        k01_set_diagnostics(k01_diagnostics_stderr, nullptr);
        o.status = st;
        if (plain)
            flatten(*static_cast<const rec35_sub9_t *>(plain), &o.plain);
        outcomes.push_back(o);
    }
    rec35_decoder_release(desc, &decoder);
    rec35_plain_release(desc, &plain);
    rec35_buffer_release(&payload);
    return outcomes;
}

Bytes epoch(unsigned nsv, unsigned nsig, std::uint32_t time)
{
    return rec35gen::encode(rec35gen::sub9_epoch(nsv, nsig, time));
}

// Record `i` of the subtype-9 sample (key, then delta).
Bytes sample9(std::size_t i)
{
    for (const rec35gen::Sample &s : rec35gen::samples())
        if (s.subtype == 9 && i < s.records.size())
            return rec35gen::encode(s.records[i].datum);
    ADD_FAILURE() << "no subtype-9 sample record " << i;
    return {};
}

Bytes cut(Bytes b, std::size_t n)
{
    b.resize(n);
    return b;
}

} // namespace

TEST(Rec35Compiled, Subtype9DecodesAsTheRunTimeWalksDo)
{
    ASSERT_NE(rec35_sub9_desc.compiled, nullptr);
    rec35_subtype_desc run_time = rec35_sub9_desc;
    run_time.compiled = nullptr;

    std::uint32_t length = 0;
    const char *schema = rec35_schema_text(9, &length);
    const Bytes key = epoch(4, 3, 1000);
    const std::vector<Step> steps = {
        {"delta record before any key record", 2, epoch(1, 1, 5)},
        {"schema", 0, Bytes(schema, schema + length - 1)},
        {"key record", 1, key},
        {"delta record, more satellites, fewer signals", 2, epoch(6, 2, 7)},
        {"delta record, fewer satellites, more signals", 3, epoch(2, 4, 3)},
        {"delta record cut short", 2, cut(epoch(5, 3, 5), 200)},
        {"delta record after the one refused", 2, epoch(3, 3, 1)},
        {"a varint longer than ten bytes", 2, Bytes(11, 0xFF)},
        {"a varint running into the end", 2, Bytes(4, 0x80)},
        // Epoch, clock, a system array of one block with a negative count
        // (-1, then the block's size, 2 bytes), no satellites.
        {"an array block with a negative count", 2, {0, 0, 0, 0, 0, 0, 0, 1, 4, 2, 4, 0, 0}},
        {"a block count of -2^63", 2, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"more elements than the datum has bytes", 2, {0, 0, 0, 0, 0, 0, 0, 0x7E, 0, 0}},
        {"key record again", 1, epoch(2, 2, 2000)},
        {"the sample key record", 1, sample9(0)},
        {"the sample delta record", 2, sample9(1)},
        {"empty datum", 2, Bytes()},
        {"delta record", 2, key},
    };
    const std::vector<Outcome> compiled = decode_all(rec35_sub9_desc, steps);
    const std::vector<Outcome> walked = decode_all(run_time, steps);
    ASSERT_EQ(compiled.size(), walked.size());
    bool refused = false, accepted = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(int(compiled[i].status), int(walked[i].status));
        EXPECT_EQ(compiled[i].diagnostics, walked[i].diagnostics);
        EXPECT_EQ(compiled[i].plain, walked[i].plain);
        refused |= compiled[i].status == K01_AVRO_FAILED;
        accepted |= compiled[i].status == K01_OK && steps[i].subsubtype == 2;
    }
    // The stream exercises both outcomes.
    EXPECT_TRUE(refused);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(int(compiled[3].status), K01_OK);
    EXPECT_EQ(int(compiled[5].status), K01_AVRO_FAILED);
}

// ---------------------------------------------------------------------------
// Subtype 9 read only as type-27 epochs is converted straight from its
// decoded structure and its plain structure is built only when it is asked
// for. Two readers take the same stream: one with the conversion on, one
// with it off whose plain structure is converted by convertSub9Epoch. At
// every step both give the same status, the type-27 epoch is the same byte
// for byte with the same length, and the plain structure asked for (after
// refused sub-records too) is the same.

namespace {

using rec35gen::A;
using rec35gen::L;
using rec35gen::R;
using rec35gen::Value;

// A measurement epoch of random satellites and signals: BeiDou in its second
// numbering with band-6, tracking-type-26 signals, every flag bit, empty
// signal lists and more signals and satellites than a type-27 epoch holds.
Value random_epoch(std::mt19937 &rng, bool key)
{
    auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    // Key records carry whole values, delta records residuals.
    const std::int64_t big = key ? 1 : 0;
    std::vector<Value> sats;
    const std::int64_t nsv = pick(0, 5) == 0 ? pick(110, 125) : pick(0, 9);
    static const std::int64_t systems[] = {0, 1, 2, 4, 7, 7, 10};
    for (std::int64_t i = 0; i < nsv; ++i) {
        std::vector<Value> sigs;
        const std::int64_t nsig = pick(0, 8);
        for (std::int64_t j = 0; j < nsig; ++j)
            sigs.push_back(R({L(pick(0, 1) ? 6 : pick(0, 7)), L(pick(0, 1) ? 26 : pick(0, 30)), L(pick(0, 3)),
                              L(pick(9, 23)), L(pick(0, 0x1FFFF)), L(pick(0, 600)), L(pick(0, 2)),
                              L(big * (pick(1, 40000000) << 10) + pick(-5000, 5000)),
                              L(big * (pick(1, 40000000) << 10) + pick(-5000, 5000)),
                              L(big * (pick(-1000000000, 1000000000) << 15) + pick(-99999, 99999)),
                              L(pick(-2000000, 2000000))}));
        sats.push_back(R({L(pick(1, 40)), L(systems[pick(0, 6)]), L(pick(0, 2)), L(pick(-7, 7)), L(pick(0, 90)),
                          L(pick(0, 0x3F)), L(pick(0, 1) * pick(0, 3)), L(pick(0, 1) * pick(0, 3)),
                          L(pick(-6000, 6000)), L(pick(-1500, 1500)), A(std::move(sigs))}));
    }
    std::vector<Value> systems_of_clock;
    for (std::int64_t k = pick(0, 10); k > 0; --k)
        systems_of_clock.push_back(R({L(pick(0, 7)), L(pick(-100000000, 100000000))}));
    return R({R({L(big * 2100 + pick(0, 1)), L(big * 345600000 + pick(0, 1000)), L(pick(0, 3)), L(pick(0, 3))}),
              R({L(pick(0, 4)), L(pick(-100000000, 100000000)), L(pick(-1000, 1000)), A(std::move(systems_of_clock))}),
              A(std::move(sats))});
}

struct DirectStep {
    std::int64_t subsubtype;
    Bytes payload;
    bool ask; // the plain structure asked for after the step
};

} // namespace

TEST(Rec35Compiled, Subtype9AsType27FromTheDecodedStructureEqualsThePlainPath)
{
    std::mt19937 rng(20261218);
    std::uint32_t length = 0;
    const char *text = rec35_schema_text(9, &length);
    const Bytes schema(text, text + length - 1);
    const Bytes key = rec35gen::encode(random_epoch(rng, true));
    std::vector<DirectStep> steps = {
        {2, rec35gen::encode(random_epoch(rng, false)), false}, // before the schema
        {0, schema, false},
        {2, rec35gen::encode(random_epoch(rng, false)), true},  // before a key record
        {1, key, false},
        {2, rec35gen::encode(random_epoch(rng, false)), false},
        {2, cut(rec35gen::encode(random_epoch(rng, false)), 150), true}, // refused, then asked
        {2, Bytes(11, 0xFF), true},
        {3, rec35gen::encode(random_epoch(rng, false)), false}, // decoded, not converted
        {2, rec35gen::encode(random_epoch(rng, false)), false},
        {0, schema, true}, // the schema again
        {1, key, true},
    };
    for (int i = 0; i < 60; ++i) {
        const std::int64_t kind = std::uniform_int_distribution<std::int64_t>(0, 9)(rng);
        const bool ask = rng() % 3 == 0;
        if (kind == 0) {
            steps.push_back({1, rec35gen::encode(random_epoch(rng, true)), ask});
        } else if (kind <= 2) {
            const Bytes whole = rec35gen::encode(random_epoch(rng, false));
            steps.push_back({2, cut(whole, rng() % whole.size()), ask}); // shorter than the datum
        } else {
            steps.push_back({2, rec35gen::encode(random_epoch(rng, false)), ask});
        }
    }

    for (const bool relabel : {true, false})
        for (const bool detail : {false, true}) {
            SCOPED_TRACE(std::string(relabel ? "relabelled" : "not relabelled") + (detail ? ", detail" : ""));
            // The steps' records in one file, read one by one by both readers.
            rec35test::Records rs;
            for (const DirectStep &s : steps)
                rec35test::add_data(rs, 9, std::uint64_t(s.subsubtype), s.payload);
            rec35test::Rec35File direct(rs), plain(rs);
            for (rec35test::Rec35File *f : {&direct, &plain}) {
                k01_reader_set_diagnostics(f->r, nullptr, nullptr);
                k01_reader_options(f->r)->sys7ToSys10 = relabel;
                k01_reader_options(f->r)->rec35MeasFlagsDetail = detail;
            }
            k01_reader_options(direct.r)->convertRec35Sub9 = 1;
            k01_reader_options(plain.r)->convertRec35Sub9 = 0;
            int converted = 0, refused = 0;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i));
                const DirectStep &s = steps[i];
                auto *epoch = static_cast<k01_meas_epoch_t *>(k01_reader_record(direct.r, 27, nullptr));
                k01_meas_epoch_t want;
                std::memcpy(&want, epoch, sizeof want);
                const rec35test::Read got = direct.next(), ref = plain.next();
                ASSERT_EQ(int(got.status), int(ref.status));
                refused += got.status != K01_OK;
                if (ref.status == K01_OK && ref.type == 35 && (s.subsubtype == 1 || s.subsubtype == 2)) {
                    k01_status st = K01_OK;
                    convertSub9Epoch(plain.sub<rec35_sub9_t>(9), &want, detail, &st);
                    EXPECT_EQ(got.type, 27);
                    EXPECT_EQ(got.len, k01_meas_dat_length(want));
                    EXPECT_EQ(std::memcmp(epoch, &want, sizeof want), 0);
                    ++converted;
                }
                if (s.ask) {
                    const auto *a = direct.sub<rec35_sub9_t>(9);
                    const auto *b = plain.sub<rec35_sub9_t>(9);
                    ASSERT_EQ(a == nullptr, b == nullptr);
                    if (a) {
                        Bytes fa, fb;
                        flatten(*a, &fa);
                        flatten(*b, &fb);
                        EXPECT_EQ(fa, fb);
                    }
                }
            }
            EXPECT_GT(converted, 20);
            EXPECT_GT(refused, 5);
        }
}
