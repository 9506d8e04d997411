// k01_reader_reset: a reader reset after reading any file, whole or stopped
// anywhere (inside a K0x block, after junk, inside a Record 35 sub-record
// sent in pieces, with changed options and a decoding restriction), is byte
// for byte a fresh reader and reads the next file exactly as one does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "k01/rec35_types.h"
#include "reader/reader_state.h"
#include "rec35/test_subtypes.h"
#include "tests/gen/dat_stream.h"
#include "tests/gen/k0x_records.h"
#include "tests/gen/rec35_writer.h"
#include "tests/k0x_fixture.h"

namespace {

using datgen::Bytes;

struct File {
    const char *name;
    int kind;
    Bytes bytes;
};

std::string bytes_of(const void *p, std::size_t n)
{
    return p ? std::string(static_cast<const char *>(p), n) : std::string("none");
}

// What Record 35 shows: its structure holds pointers to the reader's own
// memory, so the values behind them are compared (the test subtypes 300 and
// 302, the last schema text).
std::string rec35_seen(k01_reader_t *r)
{
    const auto *c = static_cast<const rec35_content_t *>(k01_reader_record(r, 35, nullptr));
    std::string seen = "35:" + std::to_string(c->subtype) + "/" + std::to_string(c->subsubtype) + "/" +
                       bytes_of(c->payload.bytes, c->payload.length);
    const auto *s302 = static_cast<const rec35_sub302_t *>(k01_reader_rec35_sub(r, 302));
    seen += "/302:" + bytes_of(s302, sizeof *s302);
    if (const auto *s300 = static_cast<const rec35_sub300_t *>(k01_reader_rec35_sub(r, 300)))
        seen += "/300:" + std::to_string(s300->version) + ":" +
                bytes_of(s300->week_number.d, std::size_t(s300->week_number.count) * sizeof(std::int32_t));
    return seen;
}

// What one read call shows a caller: its result, status and type output, the
// current header and the delivered record's structure.
std::string observe(k01_reader_t *r, int kind, std::FILE *f, k01_status &st)
{
    std::uint16_t type = 0;
    st = 0;
    const std::uint16_t n = k01_read_record(r, kind, f, &type, &st);
    const std::uint8_t *h = k01_reader_header(r);
    std::string seen = std::to_string(n) + "/" + std::to_string(st) + "/" + std::to_string(type) + "/" +
                       std::string(reinterpret_cast<const char *>(h), 4);
    std::size_t cap = 0;
    const unsigned delivered = kind == K01_FILE_DAT ? h[3] : type;
    if (delivered == 35)
        seen += rec35_seen(r);
    else if (const void *rec = n ? k01_reader_record(r, delivered, &cap) : nullptr)
        seen.append(static_cast<const char *>(rec), cap);
    return seen;
}

// Every call until the file is read (or `calls` calls), then every decoded
// structure the reader holds.
std::vector<std::string> read_file(k01_reader_t *r, const File &file, std::size_t calls = SIZE_MAX)
{
    std::FILE *f = std::tmpfile();
    if (!file.bytes.empty())
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), f);
    std::rewind(f);
    std::vector<std::string> seen;
    const long size = long(file.bytes.size());
    // A refused header block fails on every call; a few thousand calls are
    // more than any of these files needs.
    for (std::size_t i = 0; i < calls && i < 3000; ++i) {
        k01_status st = 0;
        seen.push_back(observe(r, file.kind, f, st));
        if (file.kind == K01_FILE_DAT ? std::ftell(f) >= size : st == K01_END_OF_INPUT)
            break;
    }
    seen.push_back(rec35_seen(r));
    for (unsigned type = 0; type <= 102; ++type) {
        if (type == 35)
            continue;
        std::size_t cap = 0;
        if (const void *rec = k01_reader_record(r, type, &cap))
            seen.emplace_back(static_cast<const char *>(rec), cap);
    }
    std::fclose(f);
    return seen;
}

// Record 35: two schemas, a sub-record in one piece, then the first half of
// one sent in 12 pieces of 24 bytes: the file stops inside that sub-record,
// with its decoders built and its assembly in progress.
Bytes rec35_file()
{
    std::vector<k0xgen::Record> rs;
    auto add = [&rs](const std::vector<k0xgen::Record> &more) { rs.insert(rs.end(), more.begin(), more.end()); };
    add(rec35gen::pieces(302, 0, rec35gen::schema_bytes(302)));
    add(rec35gen::pieces(302, 1, rec35gen::sub302(2100, 86400000.5, 1.5f, -2.5f, 3.25f)));
    add(rec35gen::pieces(300, 0, rec35gen::schema_bytes(300)));
    rec35gen::Longs weeks;
    for (int i = 0; i < 140; ++i)
        weeks.push_back(1900 + i);
    const std::vector<k0xgen::Record> cut = rec35gen::pieces(300, 1, rec35gen::sub300(weeks), 24);
    add(std::vector<k0xgen::Record>(cut.begin(), cut.begin() + 6));
    return rec35gen::k04_file(rs, k0xgen::BROTLI);
}

std::vector<File> files()
{
    const k0xgen::TwinFiles twins = k0xgen::twin_files(5);
    datgen::StreamOptions opt;
    opt.junk_percent = 20;
    opt.truncate = true;
    return {
        {"DAT, every layout", K01_FILE_DAT, twins.dat},
        {"DAT, junk and a cut record", K01_FILE_DAT, datgen::make_stream(9, 300, opt)},
        {"K00 stream", K01_FILE_K00, k0xgen::stream_file(twins.records, false)},
        {"K01 Huffman stream", K01_FILE_K01, k0xgen::stream_file(twins.records, true)},
        {"K04 zlib blocks", K01_FILE_K04,
         k0xgen::block_file({k0xgen::records_block(k0xgen::ZLIB, twins.records),
                             k0xgen::records_block(k0xgen::BZIP2_COMPACT, twins.records)})},
        {"K02 Huffman blocks", K01_FILE_K02,
         k0xgen::block_file({k0xgen::records_block(k0xgen::HUFFMAN, twins.records)})},
        {"K04 Record 35 cut in its pieces, Brotli blocks", K01_FILE_K04, rec35_file()},
        {"K04 refused header", K01_FILE_K04, k0xgen::concat({k0xgen::header_block(9, 0), k0xgen::records_block(k0xgen::ZLIB, twins.records)})},
    };
}

TEST(ReaderReset, ReadsTheNextFileAsAFreshReaderDoes)
{
    const std::vector<File> all = files();
    const std::size_t rec35_at = 6;
    ASSERT_EQ(all[rec35_at].name, std::string("K04 Record 35 cut in its pieces, Brotli blocks"));
    for (const File &first : all) {
        // Stopped after one call (inside the first block of a block file),
        // halfway, and at the end.
        for (std::size_t calls : {std::size_t(1), std::size_t(7), SIZE_MAX}) {
            for (const File &next : all) {
                SCOPED_TRACE(std::string(first.name) + " (" + std::to_string(calls) + " calls), then " + next.name);
                k01_reader_t *used = k01_reader_create();
                k01_reader_options(used)->dopplerControl = 1;
                k01_reader_options(used)->keepAllSatellites = 1;
                const std::uint8_t only[] = {21};
                k01_reader_decode_only(used, only, 1);
                read_file(used, first, calls);
                if (calls == SIZE_MAX && first.bytes == all[rec35_at].bytes) {
                    EXPECT_TRUE(used->rec35.in_progress); // stopped inside a sub-record's pieces
                }
                k01_reader_reset(used);
                const k01_expand_t defaults{3, 1, 1, 0, 1, 1, 1, 0};
                EXPECT_EQ(std::memcmp(k01_reader_options(used), &defaults, sizeof defaults), 0);

                k01_reader_t *fresh = k01_reader_create();
                // The reset clears only what reading wrote: every byte must
                // still come out as in a fresh reader.
                EXPECT_EQ(std::memcmp(used, fresh, sizeof(k01_reader)), 0);
                EXPECT_EQ(read_file(used, next), read_file(fresh, next));
                k01_reader_destroy(fresh);
                k01_reader_destroy(used);
            }
        }
    }
}

TEST(ReaderReset, NoneIsAllowedAndResetTwiceIsHarmless)
{
    k01_reader_reset(nullptr);
    k01_reader_t *r = k01_reader_create();
    k01_reader_reset(r);
    k01_reader_reset(r);
    const File dat{"DAT", K01_FILE_DAT, k0xgen::twin_files(3).dat};
    k01_reader_t *fresh = k01_reader_create();
    EXPECT_EQ(read_file(r, dat), read_file(fresh, dat));
    k01_reader_destroy(fresh);
    EXPECT_EQ(k01_reader_destroy(r), nullptr);
}

} // namespace
