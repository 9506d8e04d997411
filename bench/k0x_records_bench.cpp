// Decoding the fixed-layout record types in K0x form against decoding the
// same records in DAT form, measured in the same run:
//  - the decoders alone: every twin record (one of each type and layout,
//    but the zlib-coded type 99) decoded from memory, K0x decoders against
//    the DAT decoders;
//  - whole files through k01_read_record: a K00 stream file against the DAT
//    file of the same records.
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DK01_BUILD_TESTS=OFF -DK01_BUILD_BENCH=ON
//   cmake --build build/bench --target k0x_records_bench && build/bench/k0x_records_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "reader/dat_decoders.h"
#include "k01/k01.h"
#include "tests/gen/k0x_records.h"

namespace {

using k0xgen::Bytes;

// Every twin but the zlib-coded type 99, whose cost is zlib's.
struct Twins {
    std::vector<k0xgen::TwinRecord> records;
    std::vector<Bytes> full;
    Twins()
    {
        for (auto &t : k0xgen::twin_records(3)) {
            if (t.name == "99 zlib")
                continue;
            full.push_back(k0xgen::full_record(t.k0x));
            records.push_back(std::move(t));
        }
    }
};

const Twins &twins()
{
    static const Twins t;
    return t;
}

void BM_DecodeDat(benchmark::State &state)
{
    const Twins &t = twins();
    k01_reader_t *r = k01_reader_create();
    for (auto _ : state) {
        for (const auto &rec : t.records) {
            std::memcpy(r->dat_image, rec.dat.data(), rec.dat.size());
            r->dat_length = std::uint32_t(rec.dat.size());
            k01_dat_decode_record(r);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * t.records.size()));
    k01_reader_destroy(r);
}
BENCHMARK(BM_DecodeDat);

void BM_DecodeK0x(benchmark::State &state)
{
    const Twins &t = twins();
    k01_reader_t *r = k01_reader_create();
    for (auto _ : state) {
        for (const Bytes &rec : t.full)
            benchmark::DoNotOptimize(k0xgen::k0x_decoder_for(rec[2])(r, k01_bytes(rec), rec[2]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * t.full.size()));
    k01_reader_destroy(r);
}
BENCHMARK(BM_DecodeK0x);

// Whole files: the twin set repeated to about 4 MB.
struct Files {
    Bytes dat, k00;
    std::size_t records = 0;
    Files()
    {
        const Twins &t = twins();
        while (k00.size() < (4u << 20)) {
            for (std::size_t i = 0; i < t.records.size(); ++i) {
                dat.insert(dat.end(), t.records[i].dat.begin(), t.records[i].dat.end());
                k00.insert(k00.end(), t.full[i].begin(), t.full[i].end());
                ++records;
            }
        }
    }
};

void read_file(benchmark::State &state, bool k0x)
{
    static const Files files;
    const Bytes &b = k0x ? files.k00 : files.dat;
    for (auto _ : state) {
        std::FILE *f = fmemopen(const_cast<std::uint8_t *>(b.data()), b.size(), "rb");
        k01_reader_t *r = k01_reader_create();
        std::size_t n = 0;
        k01_status st = 0;
        for (std::size_t i = 0; i < files.records; ++i)
            n += k01_read_record(r, k0x ? K01_FILE_K00 : K01_FILE_DAT, f, nullptr, &st) != 0;
        if (n != files.records)
            state.SkipWithError("records lost");
        k01_reader_destroy(r);
        std::fclose(f);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * files.records));
}

void BM_ReadDatFile(benchmark::State &state) { read_file(state, false); }
void BM_ReadK00File(benchmark::State &state) { read_file(state, true); }
BENCHMARK(BM_ReadDatFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadK00File)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
