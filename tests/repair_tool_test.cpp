// The repair tool: entry point refusals, exit codes and banner (by running
// the built wnrepair), the repair rule of each type, and the record writers'
// byte-exact round trips.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "k01/k01_records.h"
#include "tests/gen/dat_gen.h"
#include "tests/gen/dat_stream.h"
#include "tests/gen/repair_check.h"
#include "tool/repair.h"

namespace {

namespace fs = std::filesystem;
using datgen::Bytes;

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, just as an
// empty file does, so tests that care about the difference also call fs::exists.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates the file or replaces its content. Empty bytes still create a file of size 0, which the
// empty-input test relies on.
void spit(const fs::path &p, const Bytes &b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// A scratch directory; the tool runs with it as working directory.
struct Dir {
    fs::path path;
    Dir()
    {
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/wnrepair-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    // Removes the directory with everything in it. Pass a Dir by reference: a copy would delete
    // the directory as soon as it went out of scope.
    ~Dir() { fs::remove_all(path); }
};

struct ToolRun {
    // Exit status of the command, or -1 if the shell itself did not exit normally.
    int code;
    std::string out, err;
};

// Runs wnrepair in `dir` with `args` (already shell-quoted), after `prefix`.
ToolRun run_tool(const Dir &dir, const std::string &args, const std::string &prefix = "")
{
    // The prefix runs in the same shell after the cd, so a umask, trap or ulimit set there is
    // inherited by the tool. The arguments are pasted in unquoted: "x.dat y.dat" reaches the tool
    // as two arguments, and an empty string as none.
    const std::string cmd = "cd '" + dir.path.string() + "' && " + prefix + "'" K01_WNREPAIR_PATH "' " + args +
                            " > .stdout 2> .stderr";
    const int status = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir.path / ".stdout"), slurp(dir.path / ".stderr")};
    // The captured output lives in the scratch directory and must be gone before returning,
    // because callers count the directory's entries. Both files have been read into the result by
    // then.
    fs::remove(dir.path / ".stdout");
    fs::remove(dir.path / ".stderr");
    return r;
}

// Week-carrying records that cycle through the kinds, with weeks counting up from 1000. The
// default 30 records end at week 1029, all below 1800; with 2000 records the weeks from index 800
// on are 1800 or more and need no repair. At 60000 records the last week is 60999, which still
// fits 16 bits.
Bytes sample(std::uint64_t seed = 1, std::size_t records = 30)
{
    datgen::Rng rng(seed);
    Bytes b;
    for (std::size_t i = 0; i < records; ++i) {
        const auto kinds = datgen::week_kinds();
        datgen::append_week_record(b, kinds[i % kinds.size()], std::uint16_t(1000 + i), rng);
    }
    return b;
}

TEST(WnrepairEntry, RefusalsAndExitCodes)
{
    Dir d;
    spit(d.path / "a.k01", sample());
    spit(d.path / "nodot", sample());
    fs::create_directory(d.path / "dir.dat");
    fs::create_directory(d.path / "b.dat");
    spit(d.path / "b.dat" / "x", {});
    spit(d.path / "c.dat", sample());
    // A directory already holding the output's name makes creating wn_c.dat fail, which gives exit
    // code 3.
    fs::create_directory(d.path / "wn_c.dat");
    // The two names pin the length limit from both sides: 258 characters are refused for their
    // length, while 253 + 4 = 257 pass that check and fail only when the file is opened.
    const std::string long258(258, 'x'), long257 = std::string(253, 'y') + ".dat";
    // The must_not_exist field names the output a refused run could have left behind; null skips
    // that check.
    struct Case { std::string args; int code; std::string err; const char *must_not_exist; };
    const Case cases[] = {
        {"", 1, "Please specify a DAT file.\n", nullptr},
        {"x.dat y.dat", 1, "Please specify a DAT file.\n", nullptr},
        {long258, 1, "Path+file name too long (258 > 257 characters)\n", nullptr},
        {long257, 2, "Could not open DAT file " + long257 + ".\n", nullptr},
        {"missing.dat", 2, "Could not open DAT file missing.dat.\n", "wn_missing.dat"},
        {"dir.dat", 2, "Could not open DAT file dir.dat.\n", "wn_dir.dat"},
        {"/dev/null", 2, "Could not open DAT file /dev/null.\n", nullptr},
        {"a.k01", 4, "This program can only modify DAT files.\n", "wn_a.k01"},
        {"nodot", 4, "This program can only modify DAT files.\n", "wn_nodot"},
        {"c.dat", 3, "Could not create new file wn_c.dat.\n", nullptr},
    };
    // All cases share one directory, so a file left by one of them also shows up in the count at
    // the end. The order of the tool's checks shows in the codes: /dev/null has no .dat extension
    // yet gives 2, not 4, so the input is checked before its extension. Standard output stays
    // empty because a refusal comes before the banner.
    for (const Case &c : cases) {
        const ToolRun r = run_tool(d, c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        if (c.must_not_exist) {
            EXPECT_FALSE(fs::exists(d.path / c.must_not_exist)) << c.args;
        }
    }
    // The directory standing in the output's place must survive the failed run with nothing put
    // into it.
    EXPECT_TRUE(fs::is_empty(d.path / "wn_c.dat"));
    // Nothing but the files made above: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), {}), 6);
}

// The extension must be refused before the output is opened, since opening it for writing would
// already have emptied the existing file.
TEST(WnrepairEntry, ExtensionRefusalLeavesAnExistingOutputAlone)
{
    Dir d;
    spit(d.path / "a.k01", sample());
    spit(d.path / "wn_a.k01", {1, 2, 3});
    EXPECT_EQ(run_tool(d, "a.k01").code, 4);
    EXPECT_EQ(slurp(d.path / "wn_a.k01"), std::string("\1\2\3"));
}

TEST(WnrepairEntry, BannerAndOutputBesideTheInput)
{
    Dir d;
    fs::create_directory(d.path / "data");
    const Bytes in = sample();
    // The names cover a path with a directory, an upper-case extension and one that only starts
    // with .dat; all three are accepted. The wn_ goes before the file name and not before the
    // path, so data/run1.dat becomes data/wn_run1.dat.
    for (const char *name : {"data/run1.dat", "RUN2.DAT", "run3.data"})
        spit(d.path / name, in);
    struct Case { const char *arg; const char *output; };
    for (Case c : {Case{"data/run1.dat", "data/wn_run1.dat"}, Case{"RUN2.DAT", "wn_RUN2.DAT"}, Case{"run3.data", "wn_run3.data"}}) {
        // Fixing the umask keeps the permission check below independent of the environment the
        // tests run in.
        const ToolRun r = run_tool(d, c.arg, "umask 022; ");
        EXPECT_EQ(r.code, 0) << c.arg;
        EXPECT_EQ(r.err, "") << c.arg;
        EXPECT_EQ(r.out, std::string("wnrepair v1.1, K01 library v8.77 \n"
                                     "Copyright (c) the K01 library authors. All rights reserved.\n"
                                     "The modified data will be in ") + c.output + "\n");
        const std::string out = slurp(d.path / c.output);
        EXPECT_EQ(datgen::check_repair(in, Bytes(out.begin(), out.end())), "") << c.arg;
        // Guards against a run that merely copies its input.
        EXPECT_NE(out, std::string(in.begin(), in.end())) << "weeks below 1800 were repaired";
        struct stat st;
        ASSERT_EQ(stat((d.path / c.output).c_str(), &st), 0);
        // 0666 without the umask bits is 0644. An output that kept the 0600 of a mkstemp file
        // would fail here.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~0022u) << "a new file's usual permissions (umask 022)";
    }
}

// An empty file is reported on standard error but is not a failure: the exit code is 0 and an
// empty output is still created.
TEST(WnrepairEntry, EmptyInputReportsStatus7)
{
    Dir d;
    spit(d.path / "e.dat", {});
    const ToolRun r = run_tool(d, "e.dat");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Error = 7\n");
    EXPECT_TRUE(fs::exists(d.path / "wn_e.dat"));
    EXPECT_EQ(fs::file_size(d.path / "wn_e.dat"), 0u);
}

// A file in which nothing needs repair: every record kind, weeks of 1800 and
// above, junk between records and a cut record at the end. (A type-12 field
// at offset 44 that is 0 would be normalised; none is.)
Bytes nothing_to_repair(std::uint64_t seed, std::size_t rounds)
{
    // The fixed seed makes the content repeatable, so a given seed and number of rounds give the
    // same file each time.
    datgen::Rng rng(seed);
    Bytes b;
    for (std::size_t i = 0; i < rounds; ++i) {
        for (const datgen::RecordKind kind : datgen::week_kinds()) {
            const std::size_t at = b.size();
            datgen::append_week_record(b, kind, std::uint16_t(1800 + rng.below(1000)), rng);
            if (kind.type == 12 && b[at + 44] == 0 && b[at + 45] == 0)
                b[at + 44] = 1;
            // Cutting back to the record's start drops the record just appended, as the writer
            // would change it even with a good week.
            if (kind.type == 19 && kind.subtype == 6)
                b.resize(at); // its first field is written as 0
        }
        for (const datgen::RecordKind kind : datgen::other_kinds())
            datgen::append_other_record(b, kind, rng);
        datgen::append_junk(b, rng);
    }
    // This has to come last, because bytes appended after a cut record would be taken as the rest
    // of it.
    datgen::append_truncated_record(b, rng);
    return b;
}

// Standard error is left unchecked because the junk in the file is reported there. The contents
// are compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
TEST(WnrepairEntry, NothingToRepairGivesAnIdenticalCopy)
{
    Dir d;
    // Larger than the walk's buffer, so that blocks are copied file to file
    // and records cross the buffer's refills.
    const Bytes in = nothing_to_repair(4, 400);
    ASSERT_GT(in.size(), 3u << 20);
    spit(d.path / "same.dat", in);
    const ToolRun r = run_tool(d, "same.dat");
    EXPECT_EQ(r.code, 0);
    const std::string out = slurp(d.path / "wn_same.dat");
    EXPECT_TRUE(out == std::string(in.begin(), in.end())) << "the copy differs from its input";
    // The walk over streams gives the same bytes.
    EXPECT_TRUE(datgen::run_repair(in) == in);
}

// A file-size limit makes the writes fail the way a full disk does: for a
// file with repairs (written from the buffer) and one without (copied file
// to file), at the first block and after some.
TEST(WnrepairEntry, WriteFailureLeavesNoOutput)
{
    // The limit is in KiB. Each kind of input runs once with 16 KiB, which fails early, and once
    // with 2048 KiB, which lets 2 MiB through first.
    struct Case { const char *what; Bytes in; int limit_kib; };
    const Case cases[] = {
        {"repairs, small file", sample(2, 2000), 16},
        {"repairs, beyond the first blocks", sample(2, 60000), 2048},
        {"nothing to repair", nothing_to_repair(5, 300), 16},
        {"nothing to repair, beyond the first blocks", nothing_to_repair(5, 300), 2048},
    };
    for (const Case &c : cases) {
        Dir d;
        spit(d.path / "big.dat", c.in);
        // The output is as long as the input, so an input within the limit would never make a
        // write fail.
        ASSERT_GT(c.in.size(), std::size_t(c.limit_kib) * 1024) << c.what;
        // Ignoring XFSZ is inherited by the tool and turns the signal that would kill it into a
        // failed write it can report. In sh, ulimit -f counts blocks of 512 bytes, hence the
        // doubling: 16 KiB are 32 blocks.
        const ToolRun r = run_tool(d, "big.dat", "umask 022; trap '' XFSZ; ulimit -f " + std::to_string(c.limit_kib * 2) + "; ");
        EXPECT_EQ(r.code, 3) << c.what;
        // (Junk in the files is reported as read before the failure.)
        const std::string message = "Could not write new file wn_big.dat.\n";
        EXPECT_TRUE(r.err.ends_with(message)) << c.what << ": " << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
        // The one entry left is big.dat itself.
        EXPECT_EQ(std::distance(fs::directory_iterator(d.path), {}), 1) << c.what << ": no output and no temporary file";
    }
}

// ---------------------------------------------------------------------------
// The repair rules, through the walk.

Bytes with_week(datgen::RecordKind kind, std::uint16_t week, std::uint64_t seed = 3)
{
    datgen::Rng rng(seed);
    Bytes b;
    datgen::append_week_record(b, kind, week, rng);
    return b;
}

// A week below 1800 gets 1024 added, as in 999 to 2023, and 1800 itself stays. Types 5, 12 and 21
// compare the week as a signed 16-bit number: 40000 counts as negative and becomes 41024, and
// 0xFFFF wraps to 0x03FF. Types 19, 25, 26 and 40 compare it unsigned and leave such values alone.
// Type 5 is repaired only for subtype 1, type 19 here only for subtype 5, and type 25 for 0 and 2
// but not 1.
TEST(WeekRepair, RuleOfEachType)
{
    struct Case { std::uint8_t type, sub; std::size_t at; std::uint16_t week, want; };
    const Case cases[] = {
        {5, 1, 20, 999, 2023},   {5, 1, 20, 1800, 1800}, {5, 1, 20, 0xFFFF, 0x03FF}, {5, 1, 20, 40000, 41024},
        {5, 0, 20, 999, 999},    {5, 2, 20, 999, 999},
        {26, 0, 8, 1000, 2024},  {26, 3, 8, 1799, 2823}, {26, 20, 8, 10, 1034},      {26, 12, 8, 1800, 1800},
        {26, 7, 8, 0xFFFF, 0xFFFF},
        {12, 0, 18, 1000, 2024}, {12, 0, 18, 40000, 41024}, {12, 0, 18, 1800, 1800},
        {19, 5, 4, 1000, 2024},  {19, 5, 4, 40000, 40000}, {19, 4, 4, 100, 100},     {19, 0, 4, 100, 100},
        {21, 0, 6, 1000, 2024},  {21, 0, 6, 0xFFFF, 0x03FF}, {21, 0, 6, 2000, 2000},
        {25, 0, 8, 1000, 2024},  {25, 2, 8, 1000, 2024}, {25, 2, 8, 40000, 40000},   {25, 1, 8, 1000, 1000},
        {40, 0, 4, 1000, 2024},  {40, 0, 4, 0xFFFF, 0xFFFF},
    };
    for (const Case &c : cases) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            Bytes in = with_week({c.type, c.sub}, c.week, seed);
            // A zero field at offset 44 would be filled in by the repair and spoil the comparison
            // of the whole record.
            if (c.type == 12 && in[44] == 0 && in[45] == 0)
                in[44] = 1;
            const Bytes out = datgen::run_repair(in);
            ASSERT_EQ(out.size(), in.size());
            EXPECT_EQ(out[c.at] | out[c.at + 1] << 8, c.want) << int(c.type) << "/" << int(c.sub) << " week " << c.week;
            Bytes expect = in;
            k01_put_uint(expect.data() + c.at, c.want, 2, k01_order::little);
            // Repairing a type-5 week also clears the six bytes after it, offsets 22 to 27. With
            // an unchanged week they keep their values.
            if (c.type == 5 && c.want != c.week)
                std::fill(expect.begin() + 22, expect.begin() + 28, 0);
            EXPECT_EQ(out, expect) << int(c.type) << "/" << int(c.sub) << " week " << c.week;
        }
    }
}

// Records the writers cannot reproduce are copied raw, their week patched in
// place where the rule applies; junk, cut-short records and length fields
// of 0 to 3 pass unchanged.
TEST(WeekRepair, RecordsCopiedRawKeepEveryByte)
{
    // Builds one record from its total length. Offsets count from the start of the record, so the
    // 4 header bytes are subtracted to index the body. The 0x55 filler also keeps the type-12
    // field at offset 44 from being zero.
    auto rec = [](std::uint8_t type, std::uint8_t sub, std::size_t length, std::size_t week_at,
                  std::initializer_list<std::pair<std::size_t, std::uint8_t>> patch = {}) {
        Bytes body(length - 4, 0x55);
        body[week_at - 4] = 0x10; // week 0x0010 (16)
        body[week_at - 3] = 0x00;
        for (auto [at, v] : patch)
            body[at - 4] = v;
        Bytes out;
        datgen::append_record(out, type, sub, body);
        return out;
    };
    // The week_at field is an offset into the whole input: with three junk bytes in front, offset
    // 6 of the record becomes 9. It is not used where repaired is false. The type-12 length is 68
    // + 16 * (count - 1), so count 60 agrees with its length, while 100 bytes do not fit count 1.
    // The cut record holds its week field but is still left alone, because the record is
    // incomplete.
    struct Case { const char *what; Bytes in; std::size_t week_at; bool repaired; std::string err; };
    const Case cases[] = {
        {"type 12, count 60", rec(12, 0, 68 + 16 * 59, 18, {{4, 60}}), 18, true, ""},
        {"type 12, length beside its count", rec(12, 0, 100, 18, {{4, 1}}), 18, true, ""},
        {"type 40, count 25", rec(40, 0, 236, 4, {{10, 25}}), 4, true, ""},
        {"type 21, short", rec(21, 0, 100, 6), 6, true, ""},
        {"type 19, subtype 9", rec(19, 9, 14, 4), 4, false, ""},
        {"type 19, subtype 5, long", rec(19, 5, 20, 4), 4, true, ""},
        {"type 25, subtype 1", rec(25, 1, 39, 8), 8, false, ""},
        {"type 25, subtype 2, length 42", rec(25, 2, 42, 8), 8, true, ""},
        {"type 5, subtype 1, length 24", rec(5, 1, 24, 20), 20, true, ""},
        {"length 0", Bytes{116, 0, 0, 21}, 0, false, "Error = 7\n"},
        {"length 2", Bytes{116, 2, 0, 21}, 0, false, ""},
        {"cut short", [&] { Bytes b = rec(21, 0, 190, 6); b.resize(100); return b; }(), 6, false, "Error = 7\n"},
        {"junk before", [&] { Bytes b{1, 2, 3}; Bytes r = rec(21, 0, 190, 6); b.insert(b.end(), r.begin(), r.end()); return b; }(), 9, true, "Error = 22\n"},
    };
    for (const Case &c : cases) {
        std::string err;
        const Bytes out = datgen::run_repair(c.in, &err);
        EXPECT_EQ(datgen::check_repair(c.in, out), "") << c.what;
        Bytes expect = c.in;
        // Week 0x0010 becomes 0x0410, so only the high byte changes.
        if (c.repaired)
            expect[c.week_at + 1] = 0x04; // 16 + 1024
        // The fourth header byte is the type. In the 24-byte type-5 record the cleared range stops
        // at the record's end, so only offsets 22 and 23 are zeroed.
        if (c.repaired && c.in[3] == 5)
            std::fill(expect.begin() + 22, expect.end(), 0);
        EXPECT_EQ(out, expect) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The writers reproduce every record they take byte for byte (beside the two
// normalisations), and write the lengths their layouts give.

TEST(RecordWriters, ByteExactRoundTrip)
{
    // Week 1900 needs no repair, so a difference after the round trip comes from the writer alone.
    for (const datgen::RecordKind kind : datgen::week_kinds()) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            Bytes in = with_week(kind, 1900, seed);
            if (kind.type == 12 && in[44] == 0 && in[45] == 0)
                in[45] = 1;
            std::FILE *f = std::tmpfile();
            std::fwrite(in.data(), 1, in.size(), f);
            // The stream was just written, so it must be repositioned before it can be read, and
            // reading has to start at the first byte.
            std::rewind(f);
            // A new reader for each record keeps state from an earlier one out of the result.
            k01_reader_t *reader = k01_reader_create();
            k01_status st = 0;
            ASSERT_EQ(k01_read_record(reader, K01_FILE_DAT, f, nullptr, &st), in.size());
            const std::size_t length = k01_writer_length(reader);
            // For a record without a writer k01_writer_length returns 0, as for types 5 and 26. A
            // kind that gains or loses a writer must be changed here too.
            const bool has_writer = (kind.type == 12 || kind.type == 21 || kind.type == 40 ||
                                     (kind.type == 19 && kind.subtype <= 8) ||
                                     (kind.type == 25 && (kind.subtype == 0 || kind.subtype == 2)));
            EXPECT_EQ(length, has_writer ? in.size() : 0u) << int(kind.type) << "/" << int(kind.subtype);
            if (has_writer) {
                std::uint8_t out[K01_WRITER_MAX];
                ASSERT_EQ(k01_write_record(reader, out), in.size());
                Bytes expect = in;
                // The writer puts 0 in the two bytes at offset 4 of this subtype, whatever the
                // input held.
                if (kind.type == 19 && kind.subtype == 6)
                    expect[4] = expect[5] = 0;
                EXPECT_EQ(Bytes(out, out + in.size()), expect) << int(kind.type) << "/" << int(kind.subtype);
            }
            k01_reader_destroy(reader);
            std::fclose(f);
        }
    }
}

// The week of 1900 needs no repair, so this shows that the field is filled in on its own account.
// The single byte 7 becomes the low byte of the 16-bit field and the high byte stays 0.
TEST(RecordWriters, Type12ZeroField44TakesTheByteAtOffset10)
{
    Bytes in = with_week({12, 0}, 1900);
    in[44] = in[45] = 0;
    in[10] = 7;
    const Bytes out = datgen::run_repair(in);
    Bytes expect = in;
    expect[44] = 7;
    EXPECT_EQ(out, expect);
}

} // namespace
