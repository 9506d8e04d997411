// Reading a K04 file whose records are all in packed forms (types 41, 54 to
// 57, 84 to 86 and the type-17 families) against reading its plain twin, the
// same records in plain form, both through k01_read_record from zlib blocks,
// side by side in one run.
//
//   scripts/build bench && build/bench/packed_records_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "k01/k01.h"
#include "tests/gen/packed_writer.h"

namespace {

using packgen::Bytes;

// A K04 file of zlib blocks of at most `block_bytes` of compact records.
Bytes k04(const std::vector<Bytes> &records, std::size_t block_bytes = 256 * 1024)
{
    Bytes file = k0xgen::block_file({});
    std::vector<k0xgen::Record> block;
    std::size_t size = 0;
    auto flush = [&] {
        if (block.empty())
            return;
        const Bytes b = k0xgen::records_block(k0xgen::ZLIB, block);
        file.insert(file.end(), b.begin(), b.end());
        block.clear();
        size = 0;
    };
    for (const Bytes &r : records) {
        block.push_back(packgen::as_record(r));
        size += r.size();
        if (size >= block_bytes)
            flush();
    }
    flush();
    return file;
}

// Every form's sequence, records interleaved as a receiver would write them.
struct Files {
    Bytes packed, plain;
    std::size_t records = 0;
    Files()
    {
        const auto sequences = packgen::twin_sequences(42, 4000);
        std::vector<Bytes> packed_records, plain_records;
        for (std::size_t i = 0; i < 4000; ++i)
            for (const packgen::Twins &t : sequences) {
                packed_records.push_back(t.packed[i]);
                plain_records.push_back(t.plain[i]);
            }
        records = packed_records.size();
        packed = k04(packed_records);
        plain = k04(plain_records);
    }
};

const Files &files()
{
    static const int ready = k01_library_init();
    (void)ready;
    static const Files f;
    return f;
}

void read_file(benchmark::State &state, const Bytes &file)
{
    std::size_t delivered = 0;
    for (auto _ : state) {
        std::FILE *f = fmemopen(const_cast<std::uint8_t *>(file.data()), file.size(), "rb");
        k01_reader_t *r = k01_reader_create();
        k01_status st = 0;
        std::uint16_t type = 0;
        delivered = 0;
        do {
            delivered += k01_read_record(r, K01_FILE_K04, f, &type, &st) != 0;
        } while (st != K01_END_OF_INPUT);
        k01_reader_destroy(r);
        std::fclose(f);
    }
    if (delivered != files().records)
        state.SkipWithError("not every record was delivered");
    state.counters["records"] = double(delivered);
    state.counters["file_bytes"] = double(file.size());
}

void BM_ReadPackedK04(benchmark::State &state) { read_file(state, files().packed); }
void BM_ReadPlainTwinK04(benchmark::State &state) { read_file(state, files().plain); }

BENCHMARK(BM_ReadPlainTwinK04)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadPackedK04)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
