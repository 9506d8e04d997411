// The library's diagnostic lines go to one sink: standard error by default,
// a program's own function per reader or for the whole library, or nowhere.
// A K04 file holding damaged Record 35 sub-records among good measurement
// epochs shows it: the lines arrive where they were sent, and the standard
// output of k01dump and k01rinex stays pure data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "k01/k01.h"
#include "tests/gen/k0x_meas_records.h"
#include "tests/gen/rec35_writer.h"
#include "tests/k0x_fixture.h"
#include "tests/rinex_test_util.h"

namespace {

using k0xgen::Bytes;

constexpr unsigned kEpochs = 20;

// A type-27 epoch of four GPS satellites with one L1 signal each.
k0xgen::Record epoch(unsigned t)
{
    k0xgen::MeasEpoch e;
    e.weekNum = 2300;
    e.receiveTime = 36000000u + t * 1000u;
    for (std::uint8_t k = 0; k < 4; ++k) {
        k0xgen::MeasSv sv;
        sv.svId = std::uint8_t(3 + 5 * k);
        k0xgen::MeasSignal s;
        s.range = 21000000.0 + 100000.0 * k + 650.5 * t;
        s.phase = s.range / 0.19;
        sv.signals.push_back(s);
        e.svs.push_back(sv);
    }
    const Bytes full = k0xgen::rec27(e);
    return k0xgen::Record{27, Bytes(full.begin() + 4, full.end() - 3)};
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// Five epochs, a damaged sub-record, five epochs, ...: a measurement
// sub-record before its writer's schema, a sub-record cut off by a record of
// another type (which is lost with it), a schema of version 0.
Bytes damaged_file()
{
    std::vector<k0xgen::Record> rs;
    unsigned t = 0;
    auto epochs = [&] {
        for (unsigned i = 0; i < kEpochs / 4; ++i)
            rs.push_back(epoch(t++));
    };
    epochs();
    rs.push_back(rec35gen::piece(9, 1, 0, {1, 2, 3}));
    epochs();
    rs.push_back(rec35gen::piece(306, 1, 1, {4, 5, 6}));
    rs.push_back(k0xgen::record_of_length(31, 20));
    epochs();
    rs.push_back(rec35gen::piece(2, 0, 0, text("{\"version\": 0, \"a\": 1}")));
    epochs();
    return rec35gen::k04_file(rs);
}

// The lines the file gives, in order.
const std::vector<std::string> kLines = {
    "Writer schema is not loaded. Cannot decode record.",
    "readRec35BufferContent error: 19 subtype=9 subsubtype=1",
    "Incomplete record 35. Dump partial record.",
    "get_avro_schema_version() read an invalid version: 0.",
    "Failed get_avro_schema_version() rec35_sub2 err = 19",
    "readRec35BufferContent error: 19 subtype=2 subsubtype=0",
};

std::string as_text(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

void collect(void *ctx, const char *line) { static_cast<std::vector<std::string> *>(ctx)->push_back(line); }

// Reads the file to its end; returns the count of type-27 epochs delivered.
unsigned read_all(K0xFile &f)
{
    unsigned epochs = 0;
    for (;;) {
        k01_status st = 0;
        std::uint16_t type = 0;
        const std::uint16_t len = f.read(st, type);
        if (st == K01_END_OF_INPUT)
            return epochs;
        if (len && type == 27)
            ++epochs;
    }
}

// Reads the file with the standard streams captured; the sink is set by
// `setup` on the reader.
struct Captured {
    unsigned epochs;
    std::string out, err;
};
template <class Setup>
Captured read_captured(Setup setup)
{
    K0xFile f(damaged_file());
    setup(f.r);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const unsigned epochs = read_all(f);
    Captured c{epochs, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return c;
}

// Sets the library-wide sink for one test and restores the default after it.
struct LibrarySink {
    std::vector<std::string> lines;
    LibrarySink() { k01_set_diagnostics(collect, &lines); }
    ~LibrarySink() { k01_set_diagnostics(k01_diagnostics_stderr, nullptr); }
};

} // namespace

TEST(Diagnostics, DefaultSinkIsStandardErrorNeverStandardOutput)
{
    const Captured c = read_captured([](k01_reader_t *) {});
    EXPECT_EQ(c.epochs, kEpochs);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, as_text(kLines));
}

TEST(Diagnostics, ReaderSinkTakesTheLinesAndNullSilences)
{
    std::vector<std::string> got;
    Captured c = read_captured([&](k01_reader_t *r) { k01_reader_set_diagnostics(r, collect, &got); });
    EXPECT_EQ(c.epochs, kEpochs);
    EXPECT_EQ(got, kLines);
    EXPECT_EQ(c.out + c.err, "");

    c = read_captured([](k01_reader_t *r) { k01_reader_set_diagnostics(r, nullptr, nullptr); });
    EXPECT_EQ(c.epochs, kEpochs);
    EXPECT_EQ(c.out + c.err, "");

    // Back to the default by naming it.
    c = read_captured([](k01_reader_t *r) { k01_reader_set_diagnostics(r, k01_diagnostics_stderr, nullptr); });
    EXPECT_EQ(c.err, as_text(kLines));
}

TEST(Diagnostics, ReaderSinkOutlivesAReset)
{
    std::vector<std::string> got;
    K0xFile f(damaged_file());
    k01_reader_set_diagnostics(f.r, collect, &got);
    read_all(f);
    k01_reader_reset(f.r);
    std::rewind(f.f);
    read_all(f);
    std::vector<std::string> twice = kLines;
    twice.insert(twice.end(), kLines.begin(), kLines.end());
    EXPECT_EQ(got, twice);
}

TEST(Diagnostics, LibrarySinkTakesTheLinesOfReadersWithoutTheirOwn)
{
    {
        LibrarySink library;
        std::vector<std::string> own;
        const Captured plain = read_captured([](k01_reader_t *) {});
        const Captured with_own = read_captured([&](k01_reader_t *r) { k01_reader_set_diagnostics(r, collect, &own); });
        EXPECT_EQ(library.lines, kLines);
        EXPECT_EQ(own, kLines);
        EXPECT_EQ(plain.out + plain.err + with_own.out + with_own.err, "");
    }
    {
        // Silenced library-wide, a reader's own sink still gets its lines.
        k01_set_diagnostics(nullptr, nullptr);
        std::vector<std::string> own;
        const Captured silent = read_captured([](k01_reader_t *) {});
        read_captured([&](k01_reader_t *r) { k01_reader_set_diagnostics(r, collect, &own); });
        k01_set_diagnostics(k01_diagnostics_stderr, nullptr);
        EXPECT_EQ(silent.out + silent.err, "");
        EXPECT_EQ(own, kLines);
    }
}

// Readers on two threads, each with its own sink: every sink gets exactly
// the lines of its own reader.
TEST(Diagnostics, ReadersOnThreadsKeepTheirLinesApart)
{
    const Bytes file = damaged_file();
    std::vector<std::string> got[2];
    std::thread threads[2];
    for (unsigned i = 0; i < 2; ++i)
        threads[i] = std::thread([&file, &lines = got[i]] {
            K0xFile f(file);
            k01_reader_set_diagnostics(f.r, collect, &lines);
            for (unsigned round = 0; round < 20; ++round) {
                k01_reader_reset(f.r);
                std::rewind(f.f);
                read_all(f);
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const std::vector<std::string> &lines : got) {
        ASSERT_EQ(lines.size(), 20 * kLines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], kLines[i % kLines.size()]) << i;
    }
}

// The fatal line (an invalid dopplerControl ends the process) reaches the
// reader's sink, and standard error when the sink is silenced.
TEST(Diagnostics, FatalLineReachesTheSinkOrStandardError)
{
    const Bytes file = rec35gen::k04_file({epoch(0)});
    const std::string line = "The dopplerControl in k01_expand_t is set to an invalid value 7";
    auto fatal_read = [&](k01_diag_fn fn) {
        K0xFile f(file);
        k01_reader_set_diagnostics(f.r, fn, nullptr);
        k01_reader_options(f.r)->dopplerControl = 7;
        read_all(f);
    };
    auto tagged = [](void *, const char *l) { std::fprintf(stderr, "sink: %s\n", l); };
    EXPECT_EXIT(fatal_read(tagged), testing::ExitedWithCode(2), "sink: " + line + "\n");
    EXPECT_EXIT(fatal_read(nullptr), testing::ExitedWithCode(2), line + "\n");
}

// ---- the programs: standard output is data only ----

#if defined(K01DUMP_PATH) && defined(K01RINEX_PATH)

namespace {

struct ProgramFiles {
    RinexTempDir tmp;
    std::string k04;
    ProgramFiles() : k04(tmp.path() + "/damaged.k04")
    {
        const Bytes b = damaged_file();
        rinex_write_file(k04, std::string(b.begin(), b.end()));
    }
    std::string path(const char *name) const { return tmp.path() + "/" + name; }
};

// The oracles' directory: $K01_ORACLES when set, else the one beside the project.
std::string oracles_dir()
{
    const char *env = std::getenv("K01_ORACLES");
    return env && *env ? env : K01_ORACLES_DIR;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// Every line k01dump writes parses as JSON, in each of its output modes, and
// the library's lines are on standard error.
TEST(Diagnostics, K01dumpOutputIsJsonLinesOnly)
{
    const ProgramFiles f;
    const std::string check = f.path("json_lines.py");
    std::ofstream(check) << "import json, sys\n"
                            "n = 0\n"
                            "for line in open(sys.argv[1]):\n"
                            "    json.loads(line)\n"
                            "    n += 1\n"
                            "sys.exit(0 if n else 1)\n";
    for (const char *args : {"", "--struct", "--summary"}) {
        SCOPED_TRACE(args);
        const std::string out = f.path("out.json"), err = f.path("err.txt");
        ASSERT_EQ(rinex_run(std::string(K01DUMP_PATH) + " " + args + " " + f.k04 + " > " + out + " 2> " + err), 0);
        EXPECT_EQ(rinex_run("/usr/bin/python3 " + check + " " + out), 0) << rinex_slurp(out);
        const std::string errors = rinex_slurp(err);
        for (const std::string &l : kLines)
            EXPECT_NE(errors.find(l + "\n"), std::string::npos) << l;
    }
}

// k01rinex writes RINEX and nothing else on standard output, and the Python
// RINEX reader reads every epoch of it.
TEST(Diagnostics, K01rinexOutputIsRinexOnly)
{
    const ProgramFiles f;
    const std::string rnx = f.path("damaged.rnx");
    // (Its exit status is the converter's own business: damaged records may count against it.)
    rinex_run(std::string(K01RINEX_PATH) + " " + f.k04 + " > " + rnx + " 2>/dev/null");
    const std::string text = rinex_slurp(rnx);
    EXPECT_NE(text.find("RINEX VERSION / TYPE"), std::string::npos);
    EXPECT_EQ(text.find("RINEX VERSION / TYPE"), text.find('\n') - 20) << "the first line is not the version line";
    for (const std::string &l : kLines)
        EXPECT_EQ(text.find(l), std::string::npos) << l;

    const std::string src = oracles_dir() + "/georinex/src";
    if (!exists(src + "/georinex") || rinex_run("/usr/bin/python3 -c 'import numpy, pandas, xarray' 2>/dev/null") != 0)
        GTEST_SKIP() << "the Python RINEX reader (" << src << ") or numpy/pandas/xarray is absent; not checked";
    const std::string script = f.path("epochs.py"), listing = f.path("epochs.txt");
    std::ofstream(script) << "import sys, warnings\n"
                             "warnings.simplefilter('ignore')\n"
                             "import georinex as gr\n"
                             "obs = gr.load(sys.argv[1], fast=False)\n"
                             "print(obs.sizes['time'], ' '.join(sorted(str(s) for s in obs.sv.values)))\n";
    ASSERT_EQ(rinex_run("PYTHONPATH=" + src + " /usr/bin/python3 " + script + " " + rnx + " > " + listing), 0);
    EXPECT_EQ(rinex_slurp(listing), std::to_string(kEpochs) + " G03 G08 G13 G18\n");
}

#endif
