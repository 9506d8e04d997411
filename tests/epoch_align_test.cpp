// Epoch alignment: the grid test, the slip carrying of type 27, the event
// carrying of type 17, and the intervals set on a reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "expand/epoch_align.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/packed_writer.h"
#include "tests/k0x_fixture.h"

namespace {

using packgen::Bytes;

struct AlignState {
    std::unique_ptr<k01_align_state_t> s{new k01_align_state_t};
    AlignState() { k01_align_init(s.get()); }
};

TEST(EpochAlign, GridTestKeepsTimesWithin5MsOfTheGrid)
{
    const struct {
        double t;
        std::uint32_t interval;
        bool kept;
    } cases[] = {
        {3000, 1000, true},   {3004.9, 1000, true}, {2995, 1000, true},  {2999, 1000, true},
        {3005, 1000, false},  {3500, 1000, false},  {2994.9, 1000, false}, {60000, 30000, true},
        {61000, 30000, false}, {1234, 0, true}, // an interval of 0 ms: the remainder is not a number
    };
    AlignState a;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.t);
        k01_align_test(a.s.get(), c.t, c.interval);
        EXPECT_EQ(a.s->keepEpoch, c.kept ? 1 : 0);
        EXPECT_EQ(a.s->intervalMs, c.interval);
        EXPECT_EQ(a.s->epochTime, c.t);
    }
}

// One GPS satellite with two signals; `slip` the first signal's counter.
k0xgen::MeasEpoch epoch(std::uint32_t time, std::uint8_t slip, std::uint8_t flags0 = 0)
{
    k0xgen::MeasEpoch e;
    e.receiveTime = time;
    k0xgen::MeasSv sv;
    sv.svId = 5;
    k0xgen::MeasSignal s0, s1;
    s0.range = 21000000.0;
    s0.slipCount = slip;
    s0.measFlags = flags0;
    s1.blockType = 1;
    s1.trackType = 2;
    s1.range = 1.5;
    s1.slipCount = 9;
    sv.signals = {s0, s1};
    e.svs = {sv};
    return e;
}

Bytes k04_of(const std::vector<Bytes> &records) { return packgen::k04_file(records); }

// What the reader delivers for each record of a file: the delivered length
// (0 for a dropped one, with status 0) and, for epochs, the measFlags of the
// first satellite's two signals.
struct Read27 {
    std::uint16_t length;
    std::uint8_t flags[2];
};
std::vector<Read27> read27(const Bytes &file, std::size_t count, float interval_b)
{
    K0xFile f(file);
    k01_reader_set_alignment(f.r, 0, interval_b);
    std::vector<Read27> out;
    for (std::size_t i = 0; i < count; ++i) {
        k01_status st = 0;
        std::uint16_t type = 0;
        Read27 r{f.read(st, type), {}};
        EXPECT_EQ(st, K01_OK);
        const auto *e = static_cast<const k01_meas_epoch_t *>(k01_reader_record(f.r, 27, nullptr));
        r.flags[0] = e->sv[0].meas[0].measFlags;
        r.flags[1] = e->sv[0].meas[1].measFlags;
        out.push_back(r);
    }
    return out;
}

// Epochs every 0.5 s, interval B of 1 s: the whole seconds are delivered.
// A slip counter that changes in a dropped epoch, and a signal flagged not to
// be differenced in a dropped epoch, arrive in the next delivered epoch as
// bit 3 of measFlags; a signal seen for the first time brings none.
TEST(EpochAlign, Type27HalfSecondEpochsOnAOneSecondGrid)
{
    std::vector<Bytes> records;
    const std::uint8_t slips[] = {0, 0, 0, 1, 1, 1, 1, 1};
    for (unsigned i = 0; i < 8; ++i)
        records.push_back(k0xgen::rec27(epoch(500 * i, slips[i], i == 5 ? 0x08 : 0)));
    const auto got = read27(k04_of(records), records.size(), 1.0f);
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].length != 0, i % 2 == 0);
    }
    EXPECT_EQ(got[0].flags[0] & 0x08, 0);  // first seen
    EXPECT_EQ(got[2].flags[0] & 0x08, 0);
    EXPECT_EQ(got[4].flags[0] & 0x08, 0x08); // slip in the dropped epoch 3
    EXPECT_EQ(got[6].flags[0] & 0x08, 0x08); // flag in the dropped epoch 5
    for (unsigned i : {0u, 2u, 4u, 6u})
        EXPECT_EQ(got[i].flags[1] & 0x08, 0);
    // Without alignment every epoch is delivered and nothing is carried.
    const auto all = read27(k04_of(records), records.size(), 0.0f);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_NE(all[i].length, 0);
    EXPECT_EQ(all[4].flags[0] & 0x08, 0);
}

// An SBAS satellite 120 uses slot 0 + c x 25 for each signal, c from its
// blockType and trackType; numbers outside 120 to 144 take no part.
TEST(EpochAlign, Type27SbasSlots)
{
    AlignState a;
    auto e = std::make_unique<k01_meas_epoch_t>();
    std::memset(e.get(), 0, sizeof *e);
    e->numSvs = 2;
    e->sv[0].svId = 120;
    e->sv[0].rt_sattype = 1;
    e->sv[0].numMeas = 2;
    e->sv[0].meas[0].blockType = 1, e->sv[0].meas[0].trackType = 3, e->sv[0].meas[0].slipCount = 4;
    e->sv[0].meas[1].blockType = 5, e->sv[0].meas[1].trackType = 17, e->sv[0].meas[1].slipCount = 6;
    e->sv[1].svId = 145;
    e->sv[1].rt_sattype = 1;
    e->sv[1].numMeas = 1;
    e->sv[1].meas[0].blockType = 9; // outside the tables as well
    EXPECT_TRUE(k01_align_rec27(a.s.get(), e.get(), 1000));
    EXPECT_EQ(a.s->lastSlipSbas[(1 * 18 + 3) * 25], 4u);
    EXPECT_EQ(a.s->lastSlipSbas[(5 * 18 + 17) * 25], 6u);
}

rec17_t *blank17(std::uint8_t n)
{
    static rec17_t r;
    std::memset(&r, 0, sizeof r);
    r.n = n;
    return &r;
}

TEST(EpochAlign, Type17EventsInKeptAndDroppedEpochs)
{
    AlignState a;
    k01_align_events_t events{};
    // Kept: flags A 0x00 with entry byte 3 clear raises E1 and leaves with
    // flags A 0x02; flags A 0x10 raises nothing.
    rec17_t *r = blank17(2);
    r->timeMs = 2000;
    r->entry[0] = rec17_entry_t{4, 0x00, 0, 0, {}, {}, {}, 0};
    r->entry[1] = rec17_entry_t{6, 0x10, 0, 0, {}, {}, {}, 0};
    EXPECT_TRUE(k01_align_rec17(a.s.get(), r, 1000, &events));
    EXPECT_EQ(r->entry[0].flagsA, 0x02);
    EXPECT_EQ(r->entry[1].flagsA, 0x10);

    // Dropped: two satellites raising events are listed.
    r = blank17(3);
    r->timeMs = 2500;
    r->entry[0] = rec17_entry_t{4, 0x12, 0, 0, {}, {}, {}, 0}; // E2
    r->entry[1] = rec17_entry_t{6, 0x15, 0, 1, {}, {}, {}, 0}; // E3
    r->entry[2] = rec17_entry_t{8, 0x10, 0, 1, {}, {}, {}, 0}; // nothing
    EXPECT_FALSE(k01_align_rec17(a.s.get(), r, 1000, &events));
    ASSERT_EQ(events.count, 2);
    EXPECT_EQ(events.pairs[0].sat, 4);
    EXPECT_EQ(events.pairs[0].flagsA, 0x12);
    EXPECT_EQ(events.pairs[1].sat, 6);
    EXPECT_EQ(events.pairs[1].flagsA, 0x15);
    EXPECT_EQ(double(events.time), 2500.0);

    // The next kept epoch: the pending events reach flags A, the list is
    // emptied and its count restarts.
    r = blank17(2);
    r->timeMs = 3000;
    r->entry[0] = rec17_entry_t{4, 0x10, 0, 1, {}, {}, {}, 0};
    r->entry[1] = rec17_entry_t{6, 0x11, 0, 1, {}, {}, {}, 0};
    EXPECT_TRUE(k01_align_rec17(a.s.get(), r, 1000, &events));
    EXPECT_EQ(r->entry[0].flagsA, 0x12);
    EXPECT_EQ(r->entry[1].flagsA, 0x15);
    EXPECT_EQ(events.count, 0);
    EXPECT_EQ(events.pairs[0].sat, 0);
    EXPECT_EQ(events.pairs[1].sat, 0);
}

// Satellite numbers beyond 35 and more than 12 events in a dropped epoch
// stay inside the state and the side buffer.
TEST(EpochAlign, Type17BeyondItsTables)
{
    AlignState a;
    k01_align_events_t events{};
    rec17_t *r = blank17(24);
    r->timeMs = 500;
    for (unsigned i = 0; i < 24; ++i)
        r->entry[i] = rec17_entry_t{std::uint8_t(200 + i), 0x02, 0, 0, {}, {}, {}, 0};
    EXPECT_FALSE(k01_align_rec17(a.s.get(), r, 1000, &events));
    EXPECT_EQ(events.count, 12);
    // An interval of all bits set keeps everything and changes nothing.
    EXPECT_TRUE(k01_align_rec17(a.s.get(), r, -1, &events));
    EXPECT_EQ(events.count, 12);
}

// Interval A of 0.5 s: types 11 align on whole seconds (0 ms here), so all
// are delivered; type 29 is thinned to the half-second grid.
TEST(EpochAlign, IntervalAThinsType29AndKeepsType11)
{
    std::vector<Bytes> records;
    for (unsigned i = 0; i < 6; ++i) {
        Bytes c11(40);
        const std::uint32_t t = 250 * i;
        c11[34] = std::uint8_t(t >> 24), c11[35] = std::uint8_t(t >> 16), c11[36] = std::uint8_t(t >> 8);
        c11[37] = std::uint8_t(t);
        records.push_back(packgen::plain(11, c11));
        Bytes c29{15, 0x08, 0x34, std::uint8_t(t >> 24), std::uint8_t(t >> 16), std::uint8_t(t >> 8), std::uint8_t(t),
                  0, 0, 0, 0, 0, 0, 2, 0, 53};
        c29.resize(c29.size() + 52);
        c29.push_back(1);
        records.push_back(packgen::plain29(c29));
    }
    K0xFile f(k04_of(records));
    k01_reader_set_alignment(f.r, 0.5f, 0);
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        k01_status st = 0;
        std::uint16_t type = 0;
        EXPECT_NE(f.read(st, type), 0);
        EXPECT_EQ(type, 11);
        const std::uint16_t n29 = f.read(st, type);
        EXPECT_EQ(st, K01_OK);
        EXPECT_EQ(type, 29);
        EXPECT_EQ(n29 != 0, i % 2 == 0);
    }
    EXPECT_EQ(f.r->expand.delivered_a, 6u + 3u);
}

#ifdef K01DUMP_PATH
// `k01dump --align-b 30` on a 1 Hz file of epochs prints one epoch in thirty,
// and the delivered epochs carry the slips of the dropped ones.
TEST(EpochAlign, DumpWithAlignB)
{
    std::vector<Bytes> records;
    for (unsigned i = 0; i < 90; ++i)
        records.push_back(k0xgen::rec27(epoch(1000 * i, i >= 40 ? 1 : 0)));
    char path[] = "/tmp/align_XXXXXX.k04";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    const Bytes file = k04_of(records);
    ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    close(fd);
    const std::string cmd = std::string(K01DUMP_PATH) + " --align-b 30 " + path;
    std::FILE *p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<std::string> epochs;
    char line[4096];
    while (std::fgets(line, sizeof line, p))
        if (std::strstr(line, "\"weekNum\""))
            epochs.push_back(line);
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
    std::remove(path);
    ASSERT_EQ(epochs.size(), 3u);
    EXPECT_NE(epochs[0].find("\"receiveTime\": 0"), std::string::npos) << epochs[0];
    EXPECT_NE(epochs[1].find("\"receiveTime\": 30000"), std::string::npos) << epochs[1];
    EXPECT_NE(epochs[1].find("\"slips\": 0"), std::string::npos) << epochs[1];
    EXPECT_NE(epochs[2].find("\"receiveTime\": 60000"), std::string::npos) << epochs[2];
    EXPECT_NE(epochs[2].find("\"slips\": 1"), std::string::npos) << epochs[2];
}
#endif

} // namespace
