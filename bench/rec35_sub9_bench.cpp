// Measurement epochs per second through k01_read_record: 40 satellites of 3
// signals each, stored as Record 35 subtype-9 sub-records (Avro, decoded by
// the decoder family through the walks compiled from the subtype's
// descriptor, then converted into the type-27 structure straight from the
// decoded structure, without the plain structure), and
// the same kind of epochs stored as plain K01 type-27 records. Both files are
// K04 files of zlib blocks read from memory; the ratio of the two item rates
// is the figure of interest.
//
//   scripts/build bench && build/bench/rec35_sub9_bench
#include <benchmark/benchmark.h>

#include <cstdio>

#include "k01/k01.h"
#include "rec35/subrecord_desc.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/rec35_subtypes_writer.h"
#include "tests/gen/rec35_writer.h"

namespace {

using rec35gen::Bytes;

constexpr unsigned kEpochs = 1000;
constexpr unsigned kSatellites = 40;
constexpr unsigned kSignals = 3;

const int library_ready = k01_library_init();

Bytes sub9_file()
{
    std::uint32_t length = 0;
    const char *schema = rec35_schema_text(9, &length);
    std::vector<k0xgen::Record> rs = rec35gen::pieces(9, 0, Bytes(schema, schema + length - 1));
    for (unsigned k = 0; k < kEpochs; ++k) {
        const auto one = rec35gen::pieces(9, 1, rec35gen::encode(rec35gen::sub9_epoch(kSatellites, kSignals, 1000 * (k + 1))));
        rs.insert(rs.end(), one.begin(), one.end());
    }
    return rec35gen::k04_file(rs);
}

Bytes type27_file()
{
    std::vector<k0xgen::Record> rs;
    for (unsigned k = 0; k < kEpochs; ++k) {
        const Bytes full = k0xgen::rec27(k0xgen::realistic_epoch(kSatellites, kSignals, 1000 * (k + 1)));
        rs.push_back(k0xgen::Record{full[2], Bytes(full.begin() + 4, full.end() - 3)});
    }
    return rec35gen::k04_file(rs);
}

// Reads the file to its end; the number of type-27 epochs delivered.
unsigned read_epochs(const Bytes &file, std::uint8_t dopplerControl)
{
    std::FILE *f = fmemopen(const_cast<std::uint8_t *>(file.data()), file.size(), "rb");
    k01_reader_t *r = k01_reader_create();
    k01_reader_options(r)->dopplerControl = dopplerControl;
    unsigned epochs = 0;
    for (;;) {
        std::uint16_t type = 0;
        k01_status st = 0;
        const std::uint16_t n = k01_read_record(r, K01_FILE_K04, f, &type, &st);
        if (st == K01_END_OF_INPUT)
            break;
        epochs += n > 0 && st == 0 && type == 27;
    }
    k01_reader_destroy(r);
    std::fclose(f);
    return epochs;
}

void run(benchmark::State &state, const Bytes &file, std::uint8_t dopplerControl)
{
    for (auto _ : state)
        if (read_epochs(file, dopplerControl) != kEpochs)
            state.SkipWithError("epochs were not delivered");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kEpochs);
}

// Subtype 9 converted to type 27 (the default options).
void BM_Sub9AsType27(benchmark::State &state) { run(state, sub9_file(), 3); }
// The same number of plain type-27 records, Doppler values kept as decoded
// and derived where missing (the default), and kept only.
void BM_Type27_Default(benchmark::State &state) { run(state, type27_file(), 3); }
void BM_Type27_Keep(benchmark::State &state) { run(state, type27_file(), 1); }

} // namespace

BENCHMARK(BM_Sub9AsType27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type27_Default)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type27_Keep)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
