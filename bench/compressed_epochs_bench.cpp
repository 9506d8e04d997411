// Reading measurement epochs stored compressed (key epoch every 60 epochs,
// delta and phase epochs between) against reading the same epochs stored as
// plain type-27 records, both in K04 files of zlib blocks, through
// k01_read_record: what the rebuilding of compressed epochs adds to a read.
// 40 satellites with 3 signals each at 1 Hz, 600 epochs per file. Also
// reports both files' sizes.
//
//   scripts/build bench && build/bench/compressed_epochs_bench
//   bench/compressed_epochs.sh (the ratio of the two, side by side in one run)
#include <benchmark/benchmark.h>

#include <cstdio>

#include "reader/k01.h"
#include "tests/gen/compressed_epochs_writer.h"

namespace {

using k0xgen::Bytes;

const k0xgen::CompressedSeries &series()
{
    static const k0xgen::CompressedSeries s = k0xgen::realistic_compressed_series(40, 3, 600, 60);
    return s;
}

void read_file(benchmark::State &state, const Bytes &file)
{
    std::size_t epochs = 0;
    for (auto _ : state) {
        std::FILE *f = fmemopen(const_cast<std::uint8_t *>(file.data()), file.size(), "rb");
        k01_reader_t *r = k01_reader_create();
        k01_status st = 0;
        std::uint16_t type = 0;
        do {
            if (k01_read_record(r, K01_FILE_K04, f, &type, &st) != 0 && type == 27)
                ++epochs;
        } while (st != K01_END_OF_INPUT);
        k01_reader_destroy(r);
        std::fclose(f);
    }
    state.SetItemsProcessed(std::int64_t(epochs));
    state.counters["file_bytes"] = double(file.size());
    state.counters["epochs_per_file"] = double(epochs) / double(state.iterations());
}

void BM_ReadCompressedEpochsK04(benchmark::State &state)
{
    static const Bytes file = k0xgen::compressed_k04(series());
    read_file(state, file);
}

void BM_ReadPlainEpochsK04(benchmark::State &state)
{
    static const Bytes file = k0xgen::plain_k04(series());
    read_file(state, file);
}

} // namespace

BENCHMARK(BM_ReadCompressedEpochsK04)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlainEpochsK04)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    k01_library_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    k01_library_exit();
    return 0;
}
