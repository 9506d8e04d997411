// Compressed measurement epochs (types 36 to 39): a file of them reads as the
// same epochs stored as plain type-27 records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "expand/compressed_epochs.h"
#include "reader/meas_epoch.h"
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

} // namespace
