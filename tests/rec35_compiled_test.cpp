// The walks compiled from a descriptor (rec35/subrecord_compiled.h) against
// the engine's run-time walks of the same descriptor: one stream of
// subtype-9 sub-records, well-formed and not, decoded once by each, must
// give the same status, the same diagnostics and the same plain structure
// at every step, and leave the delta coding in the same state (the records
// after a refused one decode alike).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rec35/subrecord_engine.h"
#include "rec35/subtypes.h"
#include "tests/gen/rec35_subtypes_writer.h"
#include "tests/gen/rec35_writer.h"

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
