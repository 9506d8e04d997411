// The reader context, the read entry's file-type switch and DAT framing.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "k01/k01.h"
#include "tests/gen/dat_gen.h"

namespace {

// The reading tests write bytes to a temporary file, rewind it and read it through a new reader,
// then check the returned length, the status and the header the reader keeps. Stream and Reader
// own the file and the reader, so both are released when a test ends early. The last two tests
// need no reader.
struct Stream {
    std::FILE *f;
    explicit Stream(const datgen::Bytes &b) : f(std::tmpfile())
    {
        if (!b.empty())
            std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
    }
    ~Stream() { std::fclose(f); }
};

struct Reader {
    k01_reader_t *r = k01_reader_create();
    ~Reader() { k01_reader_destroy(r); }
};

TEST(ReaderCore, UnsupportedFileTypesGiveStatus13WithoutReading)
{
    // A well-formed record whose length byte matches its eight bytes, so only the file type can
    // cause the refusal.
    datgen::Bytes bytes{116, 8, 0, 50, 1, 2, 3, 4};
    for (int code : {4, 6, -1}) {
        Stream s(bytes);
        Reader r;
        k01_status st = 0;
        std::uint16_t type = 0;
        EXPECT_EQ(k01_read_record(r.r, code, s.f, &type, &st), 0);
        EXPECT_EQ(st, K01_UNSUPPORTED_FILE);
        EXPECT_EQ(std::ftell(s.f), 0);
    }
}

TEST(ReaderCore, DestroyAcceptsNone)
{
    EXPECT_EQ(k01_reader_destroy(nullptr), nullptr);
}

TEST(DatFraming, RecordWithoutDecoderIsDeliveredWithItsHeader)
{
    datgen::Bytes bytes;
    datgen::append_record(bytes, 50, 3, datgen::Bytes{9, 8, 7});
    Stream s(bytes);
    Reader r;
    k01_status st = 0;
    // Seven is four header bytes plus three data bytes; for type 50 the third header byte, 3, adds
    // nothing to the length.
    EXPECT_EQ(k01_read_record(r.r, K01_FILE_DAT, s.f, nullptr, &st), 7);
    EXPECT_EQ(st, K01_OK);
    const std::uint8_t *h = k01_reader_header(r.r);
    EXPECT_EQ(h[0], 116);
    EXPECT_EQ(h[1], 7);
    EXPECT_EQ(h[2], 3);
    EXPECT_EQ(h[3], 50);
    // At the end every further call reports status 7.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(k01_read_record(r.r, K01_FILE_DAT, s.f, nullptr, &st), 0);
        EXPECT_EQ(st, K01_NO_RECORD);
    }
}

TEST(DatFraming, JunkBeforeRecordIsReportedAndNextRecordIsDelivered)
{
    datgen::Bytes bytes{1, 2, 3};
    datgen::append_record(bytes, 50, 0, datgen::Bytes{1});
    datgen::append_record(bytes, 51, 0, datgen::Bytes{2, 2});
    Stream s(bytes);
    Reader r;
    k01_status st = 0;
    // Junk uses up this call: it returns 0 although the header already holds the type-50 record,
    // and the next call moves on to type 51, 4 + 2 = 6 bytes.
    EXPECT_EQ(k01_read_record(r.r, K01_FILE_DAT, s.f, nullptr, &st), 0);
    EXPECT_EQ(st, K01_JUNK_SKIPPED);
    EXPECT_EQ(k01_reader_header(r.r)[3], 50);
    EXPECT_EQ(k01_read_record(r.r, K01_FILE_DAT, s.f, nullptr, &st), 6);
    EXPECT_EQ(st, K01_OK);
    EXPECT_EQ(k01_reader_header(r.r)[3], 51);
}

TEST(DatFraming, LongLengthTypesTakeTheirHighByte)
{
    // For type 12 the third byte is the high half of the length: 132 + 1 * 256 = 388.
    datgen::Bytes bytes{116, 132, 1, 12};
    bytes.resize(388, 0);
    Stream s(bytes);
    Reader r;
    k01_status st = 0;
    EXPECT_EQ(k01_read_record(r.r, K01_FILE_DAT, s.f, nullptr, &st), 388);
    EXPECT_EQ(st, K01_OK);
}

TEST(DatFraming, OnlyJunkEndsWithStatus7)
{
    Stream s(datgen::Bytes{1, 2, 3, 4});
    Reader r;
    k01_status st = 0;
    EXPECT_EQ(k01_read_record(r.r, K01_FILE_DAT, s.f, nullptr, &st), 0);
    EXPECT_EQ(st, K01_NO_RECORD);
}

TEST(Library, FileTypeFromName)
{
    struct Case { const char *path; int code; };
    // The match ignores case and need not end the path: dir.k01/file gives 2.
    const Case cases[] = {
        {"a.dat", 0}, {"A.DAT", 0}, {"x/y.data", 0}, {"b.k00", 1}, {"b.K01", 2}, {"b.k02", 3},
        {"b.k03", 4}, {"b.k04", 5}, {"noext", -1}, {"dir.k01/file", 2}, {"a.txt", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(k01_file_type_from_name(c.path), c.code) << c.path;
}

TEST(Library, VersionTextEndsInBlank)
{
    char buf[32];
    k01_library_version_text(buf);
    EXPECT_STREQ(buf, "8.77 ");
}

} // namespace
