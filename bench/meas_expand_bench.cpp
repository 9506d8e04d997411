// Epochs per second of the K01 measurement-epoch expansion on a realistic
// epoch: 40 satellites of several systems with 3 signals each, in a series of
// one-second epochs so that every signal is matched with the previous epoch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "expand/k0x_decoders.h"
#include "expand/meas_expand.h"
#include "reader/dat_decoders.h"
#include "tests/gen/k0x_meas_records.h"

namespace {

std::vector<datgen::Bytes> series(unsigned nsv, unsigned nsig, unsigned count)
{
    std::vector<datgen::Bytes> out;
    for (unsigned k = 0; k < count; ++k)
        out.push_back(k0xgen::rec27(k0xgen::realistic_epoch(nsv, nsig, 1000u * (k + 1))));
    return out;
}

void expand_series(benchmark::State &state, std::uint8_t dopplerControl)
{
    const auto records = series(40, 3, 64);
    k01_reader_t *r = k01_reader_create();
    k01_reader_options(r)->dopplerControl = dopplerControl;
    std::size_t k = 0;
    for (auto _ : state) {
        // Restart the series where it wraps so time always advances by 1 s.
        if (k == records.size()) {
            k = 0;
            std::memset(k01_meas_work(r), 0, sizeof(k01_meas_work27));
        }
        benchmark::DoNotOptimize(k01_k0x_rec27(r, k01_bytes(records[k++]), 27));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(records[0].size()));
    k01_reader_destroy(r);
}

// Doppler values kept as decoded.
void BM_ExpandRec27_Keep(benchmark::State &state) { expand_series(state, 1); }
// Derived where the record has none (the default).
void BM_ExpandRec27_DeriveMissing(benchmark::State &state) { expand_series(state, 3); }
// Always derived.
void BM_ExpandRec27_DeriveAll(benchmark::State &state) { expand_series(state, 2); }

// The same epochs in their DAT form, decoded by the DAT type-27 decoder: what
// the library costs per epoch when nothing has to be expanded.
void BM_DatRec27(benchmark::State &state)
{
    std::vector<datgen::Bytes> records;
    for (unsigned k = 0; k < 64; ++k)
        records.push_back(k0xgen::dat27(k0xgen::realistic_epoch(40, 3, 1000u * (k + 1))));
    k01_reader_t *r = k01_reader_create();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(k01_dat_rec27(r, k01_bytes(records[k])));
        k = k + 1 == records.size() ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
    k01_reader_destroy(r);
}

// Baseline: copying one decoded epoch, the least any decoder of it costs.
void BM_CopyDecodedEpoch(benchmark::State &state)
{
    static k01_meas_epoch_t a, b;
    k01_meas_epoch_t *src = &a, *dst = &b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        benchmark::DoNotOptimize(dst);
        std::memcpy(dst, src, sizeof a);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ExpandRec27_Keep);
BENCHMARK(BM_ExpandRec27_DeriveMissing);
BENCHMARK(BM_ExpandRec27_DeriveAll);
BENCHMARK(BM_DatRec27);
BENCHMARK(BM_CopyDecodedEpoch);

} // namespace

BENCHMARK_MAIN();
