// The k01dump program, run as a separate process on generated files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "k01/k01.h"
#include "tests/gen/dat_stream.h"
#include "tests/gen/k0x_writer.h"
#include "tests/gen/other_records.h"

#ifdef K01DUMP_PATH

namespace {

using datgen::Bytes;

struct DumpRun {
    int exit_code;
    std::vector<std::string> lines;
};

// Runs k01dump with `args`; with `piped`, that file comes through a pipe on
// standard input.
DumpRun run_dump(const std::string &args, const std::string &piped = "")
{
    DumpRun r{-1, {}};
    const std::string cmd =
        (piped.empty() ? "" : "cat '" + piped + "' | ") + std::string(K01DUMP_PATH) + " " + args + " 2>/dev/null";
    std::FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::string line;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            r.lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty())
        r.lines.push_back(line);
    const int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The text of `"key": <value>` in a JSON line (strings without their quotes),
// or "" when absent.
std::string field(const std::string &line, const std::string &key)
{
    const std::string k = "\"" + key + "\": ";
    std::size_t at = line.find(k);
    if (at == std::string::npos)
        return "";
    at += k.size();
    if (line[at] == '"')
        return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    std::size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
}

std::string hex(const std::uint8_t *p, std::size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

struct TempFile {
    std::string path;
    explicit TempFile(const Bytes &b, const char *ext = ".dat")
        : path(testing::TempDir() + "k01dump_test_" + std::to_string(::getpid()) + ext)
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// A file holding every generated layout of every type, twice, in shuffled
// order, with the structure each record must decode to. For the types the
// generator models, that is the model; for the week-carrying types, the
// structure the library decodes in this process.
struct Corpus {
    Bytes file;
    std::vector<unsigned> types;
    std::vector<std::string> expected;
    std::vector<int> weeks; // -1: no week printed
};

Corpus make_corpus()
{
    Corpus c;
    datgen::Rng rng(77);
    datgen::DecodedModel model;
    std::vector<datgen::RecordKind> kinds;
    for (int round = 0; round < 2; ++round) {
        for (auto k : datgen::week_kinds())
            kinds.push_back(k);
        for (auto k : datgen::other_kinds())
            kinds.push_back(k);
    }
    for (std::size_t i = kinds.size(); i > 1; --i)
        std::swap(kinds[i - 1], kinds[rng.below(unsigned(i))]);

    std::FILE *mirror = std::tmpfile();
    k01_reader_t *reader = k01_reader_create();
    for (const datgen::RecordKind &k : kinds) {
        Bytes rec;
        const bool week_kind = k.type == 5 || k.type == 12 || k.type == 19 || k.type == 21 || k.type == 25 ||
                               k.type == 26 || k.type == 40;
        if (week_kind)
            datgen::append_week_record(rec, k, std::uint16_t(900 + rng.below(1200)), rng);
        else
            datgen::append_other_record(rec, k, rng, model);
        c.file.insert(c.file.end(), rec.begin(), rec.end());
        std::fwrite(rec.data(), 1, rec.size(), mirror);
        c.types.push_back(k.type);
        if (!week_kind) {
            c.expected.push_back(hex(model.of(k.type).data(), model.of(k.type).size()));
            continue;
        }
        // Decode the record in-process for the expected bytes.
        std::fseek(mirror, -long(rec.size()), SEEK_END);
        k01_status st = 0;
        k01_read_record(reader, K01_FILE_DAT, mirror, nullptr, &st);
        std::size_t cap = 0;
        const auto *s = static_cast<const std::uint8_t *>(k01_reader_record(reader, k.type, &cap));
        c.expected.push_back(s ? hex(s, cap) : "");
    }
    k01_reader_destroy(reader);
    std::fclose(mirror);
    return c;
}

TEST(K01Dump, StructOutputMatchesTheExpectedDecodedStructures)
{
    const Corpus c = make_corpus();
    TempFile f(c.file);
    const DumpRun r = run_dump("--struct " + f.path);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.lines.size(), c.types.size());
    long last_pos = 0;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        const std::string &line = r.lines[i];
        SCOPED_TRACE("record " + std::to_string(i) + ": " + line.substr(0, 120));
        EXPECT_EQ(field(line, "type"), std::to_string(c.types[i]));
        EXPECT_EQ(field(line, "status"), "0");
        const long pos = std::stol(field(line, "pos"));
        EXPECT_EQ(std::stol(field(line, "len")), pos - last_pos);
        last_pos = pos;
        EXPECT_EQ(field(line, "struct"), c.expected[i]);
        if (c.types[i] == 27) {
            EXPECT_NE(field(line, "weekNum"), "");
            EXPECT_NE(field(line, "numSvs"), "");
        }
        if (c.types[i] == 21 || c.types[i] == 12 || c.types[i] == 40) {
            EXPECT_NE(field(line, "week"), "");
        }
    }
    EXPECT_EQ(last_pos, long(c.file.size()));
}

TEST(K01Dump, DefaultOutputShowsEveryReadCall)
{
    // Junk before the second record: that call fails with status 22 and is
    // still shown, then the third record is delivered.
    Bytes b;
    datgen::append_record(b, 21, 0, Bytes(186, 0));
    b[4 + 2] = 0xE8, b[4 + 3] = 0x03; // week 1000
    b.insert(b.end(), {1, 2, 3});
    datgen::append_record(b, 50, 7, Bytes{1, 2});
    datgen::append_record(b, 31, 0, Bytes{0, 0, 0, 0});
    TempFile f(b);
    const DumpRun r = run_dump(f.path);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], "{\"pos\": 190, \"type\": 21, \"len\": 190, \"status\": 0, \"hdr\": \"74be0015\", \"week\": 1000}");
    EXPECT_EQ(r.lines[1], "{\"pos\": 199, \"type\": 50, \"len\": 0, \"status\": 22, \"hdr\": \"74060732\"}");
    EXPECT_EQ(r.lines[2], "{\"pos\": 207, \"type\": 31, \"len\": 8, \"status\": 0, \"hdr\": \"7408001f\"}");
}

// A DAT file of known size is read in large blocks and framed in place; a
// pipe goes through the reader's stream framing. Both must show the same
// read calls, also where junk, long records and a cut record meet the
// blocks' ends.
TEST(K01Dump, DatFileReadInBlocksShowsWhatAStreamReadShows)
{
    datgen::StreamOptions opt;
    opt.junk_percent = 10;
    Bytes b = datgen::make_stream(7, 3000, opt);
    b.insert(b.end(), (std::size_t(1) << 20) + 333, 0x55); // junk longer than a block
    for (int i = 0; i < 40; ++i) {
        datgen::append_record(b, 1, 0, Bytes(std::size_t(10 * i), 0x11)); // lengths up to a few hundred
        b.insert(b.end(), {116, 0xFF, 0xFF, 27});                         // the longest record, 65,535 bytes
        b.insert(b.end(), 65531, std::uint8_t(i));
        b.insert(b.end(), {116, std::uint8_t(i % 4), 0, 40});             // lengths 0 to 3
    }
    opt.truncate = true;
    const Bytes tail = datgen::make_stream(8, 500, opt);
    b.insert(b.end(), tail.begin(), tail.end());
    TempFile f(b);
    for (const std::string mode : {"", "--summary "}) {
        const DumpRun blocks = run_dump(mode + f.path);
        const DumpRun stream = run_dump("--kind dat " + mode + "/dev/stdin", f.path);
        // The blocks read by the framing itself, as without a second thread.
        setenv("K01DUMP_SYNC", "1", 1);
        const DumpRun one_thread = run_dump(mode + f.path);
        unsetenv("K01DUMP_SYNC");
        ASSERT_EQ(blocks.exit_code, 0);
        ASSERT_EQ(stream.exit_code, 0);
        ASSERT_EQ(one_thread.exit_code, 0);
        ASSERT_GT(blocks.lines.size(), mode.empty() ? 3000u : 0u);
        EXPECT_EQ(blocks.lines, stream.lines) << mode;
        EXPECT_EQ(one_thread.lines, stream.lines) << mode;
    }
}

TEST(K01Dump, SummaryCountsRecordsStatusesWeeksAndBytes)
{
    Bytes b;
    for (std::uint16_t week : {1000, 2100}) {
        Bytes body(186, 0);
        body[2] = std::uint8_t(week), body[3] = std::uint8_t(week >> 8);
        datgen::append_record(b, 21, 0, body);
    }
    b.push_back(9); // junk
    datgen::append_record(b, 31, 0, Bytes{0, 0, 0, 0});
    datgen::append_record(b, 31, 0, Bytes{0, 0, 0, 0});
    TempFile f(b);
    const DumpRun r = run_dump("--summary " + f.path);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], "{\"records\": {\"21\": 2, \"31\": 1}, \"statuses\": {\"0\": 3, \"22\": 1}, "
                          "\"lowestWeek\": 1000, \"highestWeek\": 2100, \"bytes\": " + std::to_string(b.size()) + "}");
}

// The summary decodes only the types whose week it takes; its totals must
// still be those of the record-by-record output, which decodes every type:
// records per type, statuses and the week range.
void expect_summary_of_lines(const std::string &path, const std::string &what)
{
    const DumpRun lines = run_dump(path);
    const DumpRun summary = run_dump("--summary " + path);
    ASSERT_EQ(lines.exit_code, 0) << what;
    ASSERT_EQ(summary.exit_code, 0) << what;
    ASSERT_EQ(summary.lines.size(), 1u) << what;

    std::map<unsigned, unsigned long> records, statuses;
    long lowest = LONG_MAX, highest = LONG_MIN;
    for (const std::string &line : lines.lines) {
        const unsigned status = unsigned(std::stoul(field(line, "status")));
        ++statuses[status];
        if (status != 0 || field(line, "len") == "0")
            continue;
        ++records[unsigned(std::stoul(field(line, "type")))];
        for (const char *key : {"week", "weekNum"}) {
            const std::string w = field(line, key);
            if (w.empty())
                continue;
            lowest = std::min(lowest, std::stol(w));
            highest = std::max(highest, std::stol(w));
        }
    }
    // No record with a week: both ends are null.
    const bool weeks = lowest <= highest;
    auto object = [](const std::map<unsigned, unsigned long> &m) {
        std::string s = "{";
        for (const auto &[key, n] : m)
            s += (s.size() > 1 ? ", \"" : "\"") + std::to_string(key) + "\": " + std::to_string(n);
        return s + "}";
    };
    const std::string expected = "{\"records\": " + object(records) + ", \"statuses\": " + object(statuses) +
                                 ", \"lowestWeek\": " + (weeks ? std::to_string(lowest) : "null") +
                                 ", \"highestWeek\": " + (weeks ? std::to_string(highest) : "null") +
                                 ", \"bytes\": " + std::to_string(std::filesystem::file_size(path)) + "}";
    EXPECT_EQ(summary.lines[0], expected) << what;
}

TEST(K01Dump, SummaryTotalsMatchTheRecordByRecordOutput)
{
    // A random stream with junk, every kind and a cut record at the end.
    datgen::StreamOptions opt;
    opt.junk_percent = 5;
    opt.week_percent = 60;
    opt.truncate = true;
    TempFile mixed(datgen::make_stream(2026, 4000, opt));
    expect_summary_of_lines(mixed.path, "random stream");

    // Each week-carrying kind alone holds the highest week, behind records
    // of every kind without one: a type whose week the summary failed to
    // decode would show a lower one. Type 27's weekNum comes from its own
    // records, so epochs join the filler only in their own case.
    datgen::Rng rng(5);
    std::vector<datgen::RecordKind> cases(datgen::week_kinds().begin(), datgen::week_kinds().end());
    cases.push_back({27, 0});
    for (const datgen::RecordKind &k : cases) {
        Bytes b;
        for (const datgen::RecordKind &o : datgen::other_kinds())
            if (o.type != 27 || k.type == 27)
                datgen::append_other_record(b, o, rng);
        if (k.type != 27)
            datgen::append_week_record(b, k, 30000, rng);
        TempFile f(b);
        expect_summary_of_lines(f.path, "type " + std::to_string(k.type) + " subtype " + std::to_string(k.subtype));
    }
}

TEST(K01Dump, K0xFilesAreReadToTheirEndOrUntilAStuckBlock)
{
    const k0xgen::Record rec = k0xgen::record_of_length(31, 20);
    const std::vector<k0xgen::Record> recs(3, rec);
    // Three records from a stored block, then the end of the input.
    {
        TempFile f(k0xgen::block_file({k0xgen::records_block(k0xgen::STORED, recs)}), ".k01");
        const DumpRun r = run_dump(f.path);
        ASSERT_EQ(r.exit_code, 0);
        int delivered = 0;
        for (const std::string &line : r.lines)
            delivered += field(line, "status") == "0" && field(line, "type") == "31";
        EXPECT_EQ(delivered, 3);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(field(r.lines.back(), "status"), "1");
    }
    // A scrambled block while descrambling is off stays in place and fails
    // on every further call: the dump shows those failures and still ends.
    {
        TempFile f(k0xgen::block_file({k0xgen::records_block(k0xgen::SCRAMBLED, recs),
                                       k0xgen::records_block(k0xgen::STORED, recs)}),
                   ".k04");
        const DumpRun r = run_dump(f.path);
        EXPECT_EQ(r.exit_code, 0);
        ASSERT_GT(r.lines.size(), 1u);
        EXPECT_EQ(field(r.lines.front(), "status"), "14");
        EXPECT_EQ(field(r.lines.back(), "status"), "1");
    }
}

TEST(K01Dump, HelpAndExitCodes)
{
    const DumpRun help = run_dump("--help");
    EXPECT_EQ(help.exit_code, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0].rfind("usage: k01dump", 0), 0u);

    TempFile dat(Bytes{116, 4, 0, 50});
    TempFile unknown(Bytes{116, 4, 0, 50}, ".xyz");
    struct Case {
        std::string args;
        int exit_code;
    };
    const Case cases[] = {
        {dat.path, 0},
        {"--kind dat " + unknown.path, 0},      // the kind given overrides the name
        {unknown.path, 2},                       // no kind from the name
        {"--kind k03 " + dat.path, 2},           // not a kind that can be read
        {"--kind bogus " + dat.path, 2},
        {testing::TempDir() + "no_such_file.dat", 2},
        {"", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run_dump(c.args).exit_code, c.exit_code) << c.args;
}

} // namespace

#endif // K01DUMP_PATH
