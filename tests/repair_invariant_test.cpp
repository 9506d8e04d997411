// Property test of the repair walk's lossless invariant over many generated
// DAT streams: well-formed records of every kind, junk between records, a
// record cut short at the end, and records whose bodies and length fields
// are random (lengths 0 to 3, lengths that disagree with the layout, counts
// beyond the structures, subtypes without a layout).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/gen/dat_stream.h"
#include "tests/gen/repair_check.h"
#include "tool/repair.h"

namespace {

using datgen::Bytes;

constexpr std::uint8_t kWeekTypes[] = {5, 12, 19, 21, 25, 26, 40};

// A record of a week-carrying type with a random subtype, length and body.
void append_random_body(Bytes &out, datgen::Rng &rng)
{
    const std::uint8_t type = kWeekTypes[rng.below(std::size(kWeekTypes))];
    const std::uint32_t r = rng.below(10);
    if (r == 0) {
        // Header only, length field 0 to 3.
        out.insert(out.end(), {116, std::uint8_t(rng.below(4)), type == 12 ? std::uint8_t(0) : rng.byte(), type});
        return;
    }
    Bytes body;
    datgen::Writer w{body};
    const std::size_t n = type == 12 && r < 3 ? 64 + 16 * rng.below(70) : rng.below(251);
    w.random_bytes(rng, n);
    datgen::append_record(out, type, std::uint8_t(rng.below(r < 5 ? 16 : 256)), body);
    // Sometimes a small week so that the raw patch path has work to do.
    if (rng.below(2) && out.size() >= n + 4) {
        for (std::size_t i = out.size() - n; i < out.size(); ++i)
            if (rng.below(4) == 0)
                out[i] = std::uint8_t(rng.below(8));
    }
}

// The walk over memory streams: one buffer, no thread, every byte written
// through the output stream. Returns the output; `errors` gets the lines.
Bytes run_in_memory(const Bytes &in, std::string &errors)
{
    std::FILE *fin = fmemopen(const_cast<std::uint8_t *>(in.data()), in.size(), "rb");
    char *out = nullptr, *err = nullptr;
    std::size_t out_size = 0, err_size = 0;
    std::FILE *fout = open_memstream(&out, &out_size);
    std::FILE *diag = open_memstream(&err, &err_size);
    const int r = repair_records(fin, K01_FILE_DAT, fout, diag);
    std::fclose(fin);
    std::fclose(fout);
    std::fclose(diag);
    Bytes result(out, out + out_size);
    errors.assign(err, err_size);
    std::free(out);
    std::free(err);
    return r == K01_REPAIR_DONE ? result : Bytes{};
}

TEST(RepairInvariant, GeneratedStreamsKeepEveryByte)
{
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        datgen::StreamOptions opt;
        opt.junk_percent = unsigned(seed % 4) * 10;
        opt.truncate = seed % 3 == 0;
        const Bytes in = datgen::make_stream(seed, 1 + seed % 60, opt);
        int result = -1;
        const Bytes out = datgen::run_repair(in, nullptr, &result);
        ASSERT_EQ(result, K01_REPAIR_DONE) << "seed " << seed;
        ASSERT_EQ(datgen::check_repair(in, out), "") << "seed " << seed;
    }
}

// Streams of several megabytes: the walk reads them block by block into a
// ring of buffers, shared with a thread that writes and reads ahead (both
// tmpfile streams are files), so records straddle block ends and repaired
// bytes go out while the next blocks are walked and read. The result, error
// lines included, is the one of the same walk over memory streams.
TEST(RepairInvariant, MultiBlockStreamsKeepEveryByte)
{
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        datgen::StreamOptions opt;
        opt.junk_percent = unsigned(seed) * 5;
        opt.truncate = seed == 3;
        Bytes in;
        while (in.size() < (std::size_t(3) << 20) + 12345 * seed) {
            const Bytes part = datgen::make_stream(seed * 1000 + in.size(), 400, opt);
            in.insert(in.end(), part.begin(), part.end());
        }
        int result = -1;
        std::string errors, memory_errors;
        const Bytes out = datgen::run_repair(in, &errors, &result);
        ASSERT_EQ(result, K01_REPAIR_DONE) << "seed " << seed;
        ASSERT_EQ(out.size(), in.size()) << "seed " << seed;
        ASSERT_EQ(datgen::check_repair(in, out), "") << "seed " << seed;
        ASSERT_NE(out, in) << "seed " << seed << ": nothing repaired, the test shows nothing";
        ASSERT_TRUE(out == run_in_memory(in, memory_errors)) << "seed " << seed;
        ASSERT_EQ(errors, memory_errors) << "seed " << seed;
    }
}

TEST(RepairInvariant, RandomBodiesKeepEveryByte)
{
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        datgen::Rng rng(seed * 7919);
        Bytes in;
        const std::uint32_t records = 1 + rng.below(40);
        for (std::uint32_t i = 0; i < records; ++i) {
            if (rng.below(5) == 0)
                datgen::append_junk(in, rng);
            if (rng.below(2))
                append_random_body(in, rng);
            else
                datgen::append_random_record(in, rng);
        }
        if (rng.below(3) == 0)
            datgen::append_truncated_record(in, rng);
        int result = -1;
        const Bytes out = datgen::run_repair(in, nullptr, &result);
        ASSERT_EQ(result, K01_REPAIR_DONE) << "seed " << seed;
        ASSERT_EQ(datgen::check_repair(in, out), "") << "seed " << seed;
    }
}

TEST(RepairInvariant, ArbitraryBytesKeepEveryByte)
{
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
        datgen::Rng rng(seed);
        Bytes in(rng.below(3000));
        for (auto &b : in)
            b = rng.below(6) == 0 ? 116 : rng.byte();
        const Bytes out = datgen::run_repair(in);
        ASSERT_EQ(datgen::check_repair(in, out), "") << "seed " << seed;
    }
}

} // namespace
