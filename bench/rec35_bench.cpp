// Record 35 decoding of subtype 306 sub-records with 64-element arrays:
//  - whole K04 files (zlib blocks) through k01_read_record, key records only
//    and a key record followed by delta records;
//  - the decoder family alone on an assembled sub-record;
//  - resident memory while a million sub-records are read (it must not grow
//    after the first).
//
//   scripts/build bench && build/bench/rec35_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rec35/subrecord_engine.h"
#include "rec35/test_subtypes.h"
#include "reader/k01.h"
#include "tests/gen/rec35_writer.h"

namespace {

using rec35gen::Bytes;
using rec35gen::Longs;
using Records = std::vector<k0xgen::Record>;

constexpr int kElements = 64;
constexpr int kPerFile = 10000;

const int library_ready = k01_library_init();

// The i-th sub-record's values: milliseconds of 64 channels, advancing.
Longs values(int i)
{
    Longs v(kElements);
    for (int e = 0; e < kElements; ++e)
        v[std::size_t(e)] = 345600000 + std::int64_t(i) * 1000 + e * 37 + (i * e) % 5;
    return v;
}

// Schema, then `n` sub-records: all key records, or one key record and deltas.
Records series(int n, bool deltas)
{
    Records rs = rec35gen::pieces(306, 0, rec35gen::schema_bytes(306));
    rec35gen::Predictor p;
    for (int i = 0; i < n; ++i) {
        const bool key = !deltas || i == 0;
        const Records one = rec35gen::pieces(306, key ? 1 : 2, rec35gen::sub306(p.code(values(i), 1, key)));
        rs.insert(rs.end(), one.begin(), one.end());
    }
    return rs;
}

// Reads a K04 stream to its end; returns the sub-records delivered.
// `delivered_now(n)` runs after the n-th.
template <class F>
int read_stream(std::FILE *f, F delivered_now)
{
    k01_reader_t *r = k01_reader_create();
    int delivered = 0;
    for (;;) {
        std::uint16_t type = 0;
        k01_status st = 0;
        const std::uint16_t n = k01_read_record(r, K01_FILE_K04, f, &type, &st);
        if (st == K01_END_OF_INPUT)
            break;
        if (n > 0 && st == 0 && type == 35)
            delivered_now(++delivered);
    }
    k01_reader_destroy(r);
    return delivered;
}

int read_file(const Bytes &file)
{
    std::FILE *f = fmemopen(const_cast<std::uint8_t *>(file.data()), file.size(), "rb");
    const int n = read_stream(f, [](int) {});
    std::fclose(f);
    return n;
}

void BM_Rec35_306_File(benchmark::State &state)
{
    const Bytes file = rec35gen::k04_file(series(kPerFile, state.range(0) != 0));
    for (auto _ : state) {
        const int n = read_file(file);
        if (n != kPerFile)
            state.SkipWithError("sub-records were not delivered");
    }
    state.SetItemsProcessed(state.iterations() * kPerFile);
    state.SetLabel(state.range(0) ? "key + delta" : "key only");
}
BENCHMARK(BM_Rec35_306_File)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The decoder family alone: the assembled sub-record decoded again and again.
void BM_Rec35_306_Engine(benchmark::State &state)
{
    const bool key = state.range(0) == 0;
    rec35gen::Predictor p;
    p.code(values(0), 1, true);
    const Bytes data = rec35gen::sub306(key ? values(1) : p.code(values(1), 1, false));
    const Bytes schema = rec35gen::schema_bytes(306);
    rec35_buffer_t assembly{}, payload{};
    rec35_decoder_t *dec = nullptr;
    void *plain = nullptr;
    k01_status st = 0;
    rec35_buffer_assign(&assembly, schema.data(), schema.size());
    rec35_decode_subrecord(rec35_sub306_desc, assembly, 0, &dec, &plain, &payload, &st);
    rec35_buffer_assign(&assembly, data.data(), data.size());
    for (auto _ : state) {
        st = 0;
        rec35_decode_subrecord(rec35_sub306_desc, assembly, key ? 1 : 2, &dec, &plain, &payload, &st);
        if (st)
            state.SkipWithError("decoding failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(key ? "key" : "delta");
    rec35_decoder_release(rec35_sub306_desc, &dec);
    rec35_plain_release(rec35_sub306_desc, &plain);
    rec35_buffer_release(&assembly);
    rec35_buffer_release(&payload);
}
BENCHMARK(BM_Rec35_306_Engine)->Arg(0)->Arg(1);

long rss_kib()
{
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// A million delta sub-records: a file of one key record, then the same zlib
// block of 1000 delta records (all residuals 0, so the values advance
// linearly) written 1000 times. Resident memory is taken after the first
// sub-record, after the first block of deltas (which touches the reader's
// decoded-block buffer further than the small first block did) and after the
// last.
void BM_Rec35_306_MillionMemory(benchmark::State &state)
{
    Records head = rec35gen::pieces(306, 0, rec35gen::schema_bytes(306));
    const Records key = rec35gen::pieces(306, 1, rec35gen::sub306(values(0)));
    head.insert(head.end(), key.begin(), key.end());
    Records deltas;
    for (int i = 0; i < 1000; ++i) {
        const Records one = rec35gen::pieces(306, 2, rec35gen::sub306(Longs(kElements, 0)));
        deltas.insert(deltas.end(), one.begin(), one.end());
    }
    const Bytes first = rec35gen::k04_file(head);
    const Bytes block = k0xgen::records_block(k0xgen::ZLIB, deltas);
    std::FILE *f = std::tmpfile();
    std::fwrite(first.data(), 1, first.size(), f);
    for (int i = 0; i < 1000; ++i)
        std::fwrite(block.data(), 1, block.size(), f);
    long after_first = 0, after_block = 0, after_last = 0;
    int delivered = 0;
    for (auto _ : state) {
        std::rewind(f);
        delivered = read_stream(f, [&](int n) {
            if (n == 1)
                after_first = rss_kib();
            else if (n == 1001)
                after_block = rss_kib(); // the first block of deltas filled the decoded-block buffer
            else if (n % 1000 == 1)
                after_last = rss_kib(); // the reader is still open
        });
    }
    std::fclose(f);
    state.counters["sub_records"] = delivered;
    state.counters["rss_kib_after_first"] = double(after_first);
    state.counters["rss_kib_after_1001"] = double(after_block);
    state.counters["rss_kib_after_last"] = double(after_last);
    state.SetItemsProcessed(state.iterations() * delivered);
}
BENCHMARK(BM_Rec35_306_MillionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
