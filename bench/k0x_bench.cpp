// K0x reading performance, each figure against a baseline measured in the
// same run:
//  - Huffman stream decoding (the framing of a K01 stream file) against zlib
//    `uncompress` of the same record bytes;
//  - reading a K04 file of zlib blocks through k01_read_record against zlib
//    `uncompress` of the same block payloads alone. The records are of type
//    29, whose decoder may still be a placeholder: what is measured is the
//    cost of the framing and the dispatch around the codec;
//  - the peak memory one reader adds to a fresh process while it reads a
//    file of each block codec (and a Huffman-coded stream file).
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DK01_BUILD_TESTS=OFF -DK01_BUILD_BENCH=ON
//   cmake --build build/bench --target k0x_bench && build/bench/k0x_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/block_framing.h"
#include "k01/k01.h"
#include "reader/reader_state.h"
#include "tests/gen/k0x_writer.h"

namespace {

using namespace k0xgen;

// Records as a receiver writes them: a mix of lengths and types.
Bytes make_records(std::size_t total, std::uint32_t seed, bool compact)
{
    static const std::uint8_t kTypes[] = {29, 21, 90, 27, 30, 98};
    static const std::size_t kLengths[] = {571, 190, 40, 1200, 200, 900};
    Bytes out;
    for (std::uint32_t i = 0; out.size() < total; ++i) {
        const Record r = record_of_length(kTypes[i % 6], kLengths[i % 6], seed + i);
        const Bytes one = compact ? compact_record(r) : full_record(r);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::FILE *open_memory(const Bytes &b)
{
    return fmemopen(const_cast<std::uint8_t *>(b.data()), b.size(), "rb");
}

// Reads `f` to its end with a new reader; returns the number of calls.
std::size_t read_to_end(std::FILE *f, int file_type)
{
    k01_reader_t *r = k01_reader_create();
    k01_status st = 0;
    std::uint16_t type;
    std::size_t calls = 0;
    do {
        k01_read_record(r, file_type, f, &type, &st);
        ++calls;
    } while (st != K01_END_OF_INPUT);
    k01_reader_destroy(r);
    return calls;
}

// --- Huffman stream against zlib over the same record bytes ----------------

struct StreamData {
    Bytes records = make_records(32u << 20, 11, false);
    Bytes coded = huffman_encode(records, false);
    Bytes deflated;
    StreamData()
    {
        uLongf n = compressBound(uLong(records.size()));
        deflated.resize(n);
        compress2(deflated.data(), &n, records.data(), uLong(records.size()), 6);
        deflated.resize(n);
    }
};

StreamData &stream_data()
{
    static StreamData d;
    return d;
}

void BM_HuffmanStreamFraming(benchmark::State &state)
{
    const StreamData &d = stream_data();
    for (auto _ : state) {
        std::FILE *f = open_memory(d.coded);
        k01_reader_t *r = k01_reader_create();
        k01_status st = 0;
        std::size_t records = 0;
        while (k01_next_framed_record(r, f, 1, &st) > 0 || st != K01_END_OF_INPUT)
            ++records;
        benchmark::DoNotOptimize(records);
        k01_reader_destroy(r);
        std::fclose(f);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * d.records.size()));
}
BENCHMARK(BM_HuffmanStreamFraming)->Unit(benchmark::kMillisecond);

void BM_HuffmanStreamRead(benchmark::State &state)
{
    const StreamData &d = stream_data();
    for (auto _ : state) {
        std::FILE *f = open_memory(d.coded);
        benchmark::DoNotOptimize(read_to_end(f, K01_FILE_K01));
        std::fclose(f);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * d.records.size()));
}
BENCHMARK(BM_HuffmanStreamRead)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressSameRecords(benchmark::State &state)
{
    const StreamData &d = stream_data();
    Bytes out(d.records.size());
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, d.deflated.data(), uLong(d.deflated.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * d.records.size()));
}
BENCHMARK(BM_ZlibUncompressSameRecords)->Unit(benchmark::kMillisecond);

// --- a K04 file of zlib blocks against its payloads alone ------------------

struct BlockFile {
    static constexpr std::size_t kRecordBytes = 256u << 20;
    static constexpr std::size_t kPerBlock = 500000;
    Bytes file;
    std::vector<std::pair<std::size_t, std::size_t>> payloads; // offset, length in `file`
    std::size_t record_bytes = 0;
    BlockFile()
    {
        // Sixteen distinct blocks, repeated up to 256 MB of record bytes.
        std::vector<Bytes> blocks;
        std::vector<std::size_t> sizes;
        for (std::uint32_t i = 0; i < 16; ++i) {
            Bytes payload = make_records(kPerBlock - 1300, 1000 * i, true);
            sizes.push_back(payload.size());
            blocks.push_back(block(ZLIB, payload));
        }
        file = header_block(8, 77);
        for (std::size_t i = 0; record_bytes < kRecordBytes; ++i) {
            const Bytes &b = blocks[i % blocks.size()];
            payloads.emplace_back(file.size() + 10, b.size() - 10);
            file.insert(file.end(), b.begin(), b.end());
            record_bytes += sizes[i % blocks.size()];
        }
    }
};

BlockFile &block_file_data()
{
    static BlockFile d;
    return d;
}

void BM_K04ZlibFileRead(benchmark::State &state)
{
    const BlockFile &d = block_file_data();
    for (auto _ : state) {
        std::FILE *f = open_memory(d.file);
        benchmark::DoNotOptimize(read_to_end(f, K01_FILE_K04));
        std::fclose(f);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * d.record_bytes));
}
BENCHMARK(BM_K04ZlibFileRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_K04ZlibPayloadsAlone(benchmark::State &state)
{
    const BlockFile &d = block_file_data();
    Bytes out(K01_BLOCK_CAPACITY);
    for (auto _ : state) {
        for (const auto &[offset, length] : d.payloads) {
            uLongf n = uLongf(out.size());
            uncompress(out.data(), &n, d.file.data() + offset, uLong(length));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * d.record_bytes));
}
BENCHMARK(BM_K04ZlibPayloadsAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- peak memory -------------------------------------------------------------

long status_kib(const char *key)
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    char line[256];
    long v = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            v = std::atol(line + std::strlen(key));
    if (f)
        std::fclose(f);
    return v;
}

// Reads a K0x file to its end with one reader and prints the peak resident
// memory (KiB) that this added to the process: the high-water mark is reset
// after the library start-up, so the shared Huffman table does not count.
int read_file(const char *path, int file_type)
{
    k01_library_init();
    std::FILE *refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs || std::fputs("5", refs) < 0)
        return 1;
    std::fclose(refs);
    const long before = status_kib("VmRSS:");
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return 1;
    read_to_end(f, file_type);
    std::printf("%ld\n", status_kib("VmHWM:") - before); // the high-water mark outlives the reader
    std::fclose(f);
    k01_library_exit();
    return 0;
}

// Peak memory (KiB) that reading `path` adds to a fresh run of this program.
double peak_kib_reading(const std::string &path, int file_type)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    const std::string command = std::string(self) + " --read-file " + path + " " + std::to_string(file_type);
    std::FILE *p = popen(command.c_str(), "r");
    long kib = -1;
    if (p && std::fscanf(p, "%ld", &kib) != 1)
        kib = -1;
    if (p)
        pclose(p);
    return double(kib);
}

void BM_ReaderPeakMemory(benchmark::State &state)
{
    // Blocks that fill the decoded block, one codec per file, and a stream file.
    const Bytes payload = make_records(K01_BLOCK_CAPACITY - 1300, 5, false);
    const Bytes compact = make_records(K01_BLOCK_CAPACITY - 1300, 5, true);
    const struct { const char *name; Bytes file; int type; } files[] = {
        {"stored_KiB", block_file({block(STORED, payload)}), K01_FILE_K04},
        {"zlib_KiB", block_file({block(ZLIB, compact)}), K01_FILE_K04},
        {"bzip2_KiB", block_file({block(BZIP2_COMPACT, compact)}), K01_FILE_K04},
        {"brotli_KiB", block_file({block(BROTLI, compact)}), K01_FILE_K04},
        {"huffman_stream_KiB", huffman_encode(payload, false), K01_FILE_K01},
    };
    for (auto _ : state) {
        for (const auto &f : files) {
            char path[] = "/tmp/k0x_bench_XXXXXX";
            const int fd = mkstemp(path);
            if (fd < 0 || write(fd, f.file.data(), f.file.size()) != ssize_t(f.file.size()))
                state.SkipWithError("cannot write a temporary file");
            close(fd);
            state.counters[f.name] = peak_kib_reading(path, f.type);
            unlink(path);
        }
    }
    state.counters["reader_struct_KiB"] = double(sizeof(k01_reader)) / 1024.0;
}
BENCHMARK(BM_ReaderPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--read-file") == 0)
        return read_file(argv[2], std::atoi(argv[3]));
    k01_library_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    k01_library_exit();
    return 0;
}
