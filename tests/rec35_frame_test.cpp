// Record 35 end to end: sub-records written by the test writer into K04
// files, read through the library, checked in their plain structures.
#include <gtest/gtest.h>

#include <cstring>

#include "k01/rec35_plain.h"
#include "rec35/avro_frame.h"
#include "tests/rec35_test_util.h"

using namespace rec35test;

namespace {

// Gives a braced list a type, which the comparison macros cannot deduce by themselves.
std::vector<std::int32_t> i32s(std::initializer_list<std::int32_t> v) { return v; }

} // namespace

TEST(Rec35Frame, Sub306LinearDeltaSequence)
{
    Records rs;
    add_schema(rs, 306);
    // The predictor keeps the values it has coded, so the records must be coded in the order in
    // which they are read back.
    rec35gen::Predictor p;
    // The last entry grows by an element that has no history, so the prediction has to cope with a
    // change of length in mid-sequence.
    const std::vector<Longs> values = {{1000, 2000}, {1010, 2020}, {1020, 2040}, {1030, 2060, 7}};
    // The first record is a key record, sub-subtype 1, and the rest are delta records, sub-subtype
    // 2. Decoding must give back the original values, not the coded ones.
    for (std::size_t i = 0; i < values.size(); ++i)
        add(rs, rec35gen::pieces(306, i == 0 ? 1 : 2, rec35gen::sub306(p.code(values[i], 1, i == 0))));
    Rec35File f(rs);
    for (const Longs &v : values) {
        // This helper passes over the schema record, which all() reports as a read of its own with
        // length, type and status 0.
        const Read r = f.next_result();
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.type, 35);
        EXPECT_GT(r.len, 0);
        const auto *s = f.sub<rec35_sub306_t>(306);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(+s->version, 1);
        std::vector<std::int32_t> want(v.begin(), v.end());
        EXPECT_EQ(elems<std::int32_t>(s->msecs), want);
        EXPECT_EQ(f.content()->subtype, 306);
    }
}

TEST(Rec35Frame, Sub300PreviousValueDelta)
{
    Records rs;
    add_schema(rs, 300);
    add(rs, rec35gen::pieces(300, 1, rec35gen::sub300({100})));
    add(rs, rec35gen::pieces(300, 2, rec35gen::sub300({5})));
    add(rs, rec35gen::pieces(300, 2, rec35gen::sub300({5})));
    Rec35File f(rs);
    // Each delta is added to the value before it: 100, 100 + 5 = 105, 105 + 5 = 110. A linear
    // prediction would give 2 * 105 - 100 + 5 = 115 for the third, so the test tells the two
    // methods apart.
    for (std::int32_t want : {100, 105, 110}) {
        const Read r = f.next_result();
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(elems<std::int32_t>(f.sub<rec35_sub300_t>(300)->week_number), i32s({want}));
    }
}

namespace {

// Runs the records and returns every call with the lines on standard error.
std::vector<Read> run(Rec35File &f, std::string *out)
{
    // The capture must span the reads, since the messages are written while the records are
    // decoded. It is ended before returning because the framework allows one capture at a time.
    testing::internal::CaptureStderr();
    std::vector<Read> got = f.all();
    *out = testing::internal::GetCapturedStderr();
    return got;
}

std::uint16_t len(const Bytes &b) { return std::uint16_t(b.size()); }

} // namespace

TEST(Rec35Frame, FirstDataSubRecordMayBeADeltaRecord)
{
    // A new decoder state requires no key record; its predictions are 0.
    Records rs;
    add_schema(rs, 306);
    // Sub-subtype 2 without a key record before it: 0 + 5 and 0 - 6.
    add_data(rs, 306, 2, rec35gen::sub306({5, -6}));
    Rec35File f(rs);
    ASSERT_EQ(f.next_result().status, 0);
    EXPECT_EQ(elems<std::int32_t>(f.sub<rec35_sub306_t>(306)->msecs), (std::vector<std::int32_t>{5, -6}));
}

TEST(Rec35Frame, Sub306ThirdElementAfterTwoIsTakenAsSent)
{
    Records rs;
    add_schema(rs, 306);
    add_data(rs, 306, 1, rec35gen::sub306({1000, 2000}));
    // The first two elements are deltas to the key record, 1000 + 10 and 2000 + 20. The third has
    // no counterpart there, so 77 is the value itself.
    add_data(rs, 306, 2, rec35gen::sub306({10, 20, 77}));
    Rec35File f(rs);
    f.next_result();
    ASSERT_EQ(f.next_result().status, 0);
    EXPECT_EQ(elems<std::int32_t>(f.sub<rec35_sub306_t>(306)->msecs), (std::vector<std::int32_t>{1010, 2020, 77}));
}

TEST(Rec35Frame, DecodingFailuresAndTheirMessages)
{
    // One file and what reading it must give. An expected read is length, type and status, so a
    // failed one is {0, 65535, 19}. The line needs to occur somewhere in the error output, not to
    // be all of it.
    struct Case {
        const char *name;
        Records records;
        std::vector<Read> want;
        const char *line;
    };
    // A well-formed datum, so the cases that use it fail because of their schema and not because
    // of the data.
    const Bytes key = rec35gen::sub306({5});
    // A schema is present, but for subtype 300. Schemas count per subtype, so 306 still has none.
    Records before_schema;
    add_schema(before_schema, 300);
    add_data(before_schema, 306, 1, key);

    // The second schema record is itself accepted. The failure comes with the next data record,
    // which would need the reader already set up for version 1.
    Records two_versions;
    add_schema(two_versions, 306);
    add_data(two_versions, 306, 1, key);
    add_schema(two_versions, 306, 2);
    add_data(two_versions, 306, 1, key);

    Records bad_writer;
    // The text starts with a version that can be read, so the schema record passes with status 0.
    // The broken rest is noticed when the first data record needs the parsed schema.
    add_data(bad_writer, 306, 0, Bytes{'{', '"', 'v', 'e', 'r', 's', 'i', 'o', 'n', '"', ':', ' ', '2', ',', 'x'});
    add_data(bad_writer, 306, 1, key);

    Records other_type;
    {
        // A string cannot be promoted to the long that the compiled schema expects. The 6 is the
        // length of the quoted word being replaced.
        std::string s = rec35gen::schema_text(306, 2);
        s.replace(s.find("\"long\""), 6, "\"string\"");
        add_data(other_type, 306, 0, Bytes(s.begin(), s.end()));
        add_data(other_type, 306, 1, key);
    }

    Records renamed; // a field of the compiled schema missing from the writer's
    {
        std::string s = rec35gen::schema_text(303, 2);
        s.replace(s.find("\"height\""), 8, "\"heigzt\"");
        add_data(renamed, 303, 0, Bytes(s.begin(), s.end()));
        add_data(renamed, 303, 1, rec35gen::sub303_v2(1, 2, {}, {}, {}, 3));
    }

    // The array announces 2^60 elements with one byte of data behind the count. It must be refused
    // by comparing the count with the size of the datum.
    Records huge_array;
    add_schema(huge_array, 306);
    {
        Bytes b;
        rec35gen::put_long(b, std::int64_t(1) << 60);
        rec35gen::put_long(b, 1);
        add_data(huge_array, 306, 1, b);
    }
    // The same for a byte string: a length of 2^50 with one byte following.
    Records huge_bytes;
    add_schema(huge_bytes, 304);
    {
        Bytes b;
        rec35gen::put_long(b, std::int64_t(1) << 50);
        b.push_back(0);
        add_data(huge_bytes, 304, 1, b);
    }
    Records cut;
    add_schema(cut, 302);
    // The byte 2 is the variable-length form of week_number 1. Two bytes remain for msecs_of_week,
    // a double that needs eight.
    add_data(cut, 302, 1, Bytes{2, 0, 0});

    // Unlike the cases above, this one fails on the schema record itself, so a single read is
    // expected and no data record is added.
    Records version0;
    {
        std::string s = rec35gen::schema_text(306, 1);
        s.replace(s.find("\"version\": 1"), 12, "\"version\": 0");
        add_data(version0, 306, 0, Bytes(s.begin(), s.end()));
    }

    // The line for the datum cut short stops after "Error = ", so the rest of that message is left
    // open.
    const std::vector<Case> cases = {
        {"data before its schema", before_schema, {{0, 0, 0}, {0, 65535, 19}},
         "Writer schema is not loaded. Cannot decode record.\n"},
        {"two writer versions in one file", two_versions,
         {{0, 0, 0}, {len(key), 35, 0}, {0, 0, 0}, {0, 65535, 19}},
         "Reading to multiple schema versions with the same cached reader.This mode of operation has not been "
         "tested.\n"},
        {"writer's schema libavro cannot parse", bad_writer, {{0, 0, 0}, {0, 65535, 19}},
         "Unable to parse writer schema\n"},
        {"writer's schema that does not resolve", other_type, {{0, 0, 0}, {0, 65535, 19}},
         "Could not create resolver\n"},
        {"writer's schema without a field of the compiled one", renamed, {{0, 0, 0}, {0, 65535, 19}},
         "Could not create resolver\n"},
        {"array count beyond the sub-record", huge_array, {{0, 0, 0}, {0, 65535, 19}},
         "Error reading matched record. Error = more array elements than the datum has bytes\n"},
        {"bytes length beyond the sub-record", huge_bytes, {{0, 0, 0}, {0, 65535, 19}},
         "Error reading matched record. Error = length beyond the datum\n"},
        {"datum cut short", cut, {{0, 0, 0}, {0, 65535, 19}}, "Error reading matched record. Error = "},
        {"schema version 0", version0, {{0, 65535, 19}},
         "get_avro_schema_version() read an invalid version: 0.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own file object, so no schema or decoder state passes from one case
        // to the next.
        Rec35File f(c.records);
        std::string out;
        EXPECT_EQ(run(f, &out), c.want);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST(Rec35Frame, NewerWriterDecodesThroughTheResolver)
{
    Records rs;
    add_schema(rs, 303, 2);
    // Version 2 carries one more number after the first, 99 here. The compiled structure has no
    // place for it, so the resolver has to step over it for the later fields to come out right.
    add_data(rs, 303, 1, rec35gen::sub303_v2(-7, 99, {1.5f}, {{1, 2}, {}}, {{3, {4, 5}}}, 4096));
    // Subtype 303 is not delta-coded: although this is sub-subtype 2, real must be 8 and not -7 +
    // 8 = 1. The empty lists must replace the filled ones of the record before, and -2048 / 4096
    // gives the height -0.5.
    add_data(rs, 303, 2, rec35gen::sub303_v2(8, 98, {}, {}, {}, -2048));
    Rec35File f(rs);
    std::string out;
    const std::vector<Read> got = run(f, &out);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].status, 0);
    EXPECT_EQ(got[2].status, 0);
    // The version difference is reported as a message, while both data records still end with
    // status 0.
    EXPECT_NE(out.find("For Record 35 Subtype 303: k01lib schema version = 1, k04 file schema version = 2. "
                       "Upgrade your k01 library.\n"),
              std::string::npos);
    const auto *s = f.sub<rec35_sub303_t>(303);
    EXPECT_EQ(+s->version, 2);
    EXPECT_EQ(+s->real, 8);
    EXPECT_EQ(+s->height, -0.5);
    EXPECT_EQ(+s->imag.count, 0);
    EXPECT_EQ(+s->meas.count, 0);
}

// A newer writer may send narrower types than the compiled schema's: the
// resolver promotes them (int to long, float to double, int and long to
// float) into the decoded structure.
TEST(Rec35Frame, ResolverPromotesNarrowerWriterTypes)
{
    std::string s = rec35gen::schema_text(302, 2);
    // Each pair turns one field of the schema text into a narrower writer type. Field z is left as
    // it is, which shows that the fields after the promoted ones are still read from the right
    // place.
    for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"("week_number", "type": "long")", R"("week_number", "type": "int")"},
             {R"("msecs_of_week", "type": "double")", R"("msecs_of_week", "type": "float")"},
             {R"("x", "type": "float")", R"("x", "type": "int")"},
             {R"("y", "type": "float")", R"("y", "type": "long")"}}) {
        // Checked first, because replace() throws if the text is not found.
        ASSERT_NE(s.find(from), std::string::npos) << from;
        s.replace(s.find(from), from.size(), to);
    }
    // The datum follows the writer's types, not the compiled ones: msecs_of_week takes four bytes
    // as a float. Int and long have the same variable-length encoding, so put_long serves for
    // both.
    Bytes datum;
    rec35gen::put_long(datum, 2000);
    rec35gen::put_float(datum, 1234.5f);
    rec35gen::put_long(datum, -7);
    rec35gen::put_long(datum, 9);
    rec35gen::put_float(datum, 0.25f);
    Records rs;
    add_data(rs, 302, 0, Bytes(s.begin(), s.end()));
    add_data(rs, 302, 1, datum);
    Rec35File f(rs);
    ASSERT_EQ(f.next_result().status, 0);
    const auto *p = f.sub<rec35_sub302_t>(302);
    EXPECT_EQ(+p->week_number, 2000);
    EXPECT_EQ(+p->msecs_of_week, 1234.5);
    EXPECT_EQ(+p->x, -7.0f);
    EXPECT_EQ(+p->y, 9.0f);
    EXPECT_EQ(+p->z, 0.25f);
}

// Arrays keep their memory from one datum to the next: a datum with fewer
// elements (at every depth) than the one before, then one with more, must
// read as exactly what was sent, through the compiled schema and through the
// resolver alike.
TEST(Rec35Frame, ArraysFollowEachDatumWhenTheyShrinkAndGrow)
{
    struct Datum303 {
        std::int64_t real;
        std::vector<float> imag;
        std::vector<Longs> zdim;
        std::vector<rec35gen::Meas303> meas;
    };
    // The sizes go down and up again at both depths: imag has 5, 0 and 1 elements, meas 4, 1 and
    // 3, and the y list of the second meas entry grows from 2 to 5. Leftover elements or counts
    // would show in the comparisons.
    const std::vector<Datum303> data303 = {
        {1, {1, 2, 3, 4, 5}, {{1, 2, 3}, {4}, {5, 6}}, {{10, {1, 2, 3, 4}}, {11, {5, 6}}, {12, {}}, {13, {7}}}},
        {2, {}, {{}}, {{20, {}}}},
        {-3, {6.5f}, {{9}, {8, 7, 6, 5, 4}}, {{30, {1}}, {31, {2, 3, 4, 5, 6}}, {32, {}}}},
    };
    const std::vector<std::pair<Bytes, std::vector<Bytes>>> data304 = {
        {{1, 2, 3, 4}, {{5, 6}, {}, {7, 8, 9}}},
        {{}, {{1}}},
        {{9, 8, 7, 6, 5, 4}, {{}, {3, 2}}},
    };
    // Version 1 equals the compiled schema, while version 2 sends the same values through the
    // resolver.
    for (int version : {1, 2}) {
        SCOPED_TRACE(version == 1 ? "compiled schema" : "through the resolver");
        Records rs;
        add_schema(rs, 303, version);
        for (const Datum303 &d : data303)
            add_data(rs, 303, 1,
                     version == 1 ? rec35gen::sub303(d.real, d.imag, d.zdim, d.meas, 4096)
                                  : rec35gen::sub303_v2(d.real, 77, d.imag, d.zdim, d.meas, 4096));
        // The 304 records follow all the 303 records, and the loops below read them back in that
        // order. The datum bytes of subtype 304 are the same for both versions.
        add_schema(rs, 304, version);
        for (const auto &d : data304)
            add_data(rs, 304, 1, rec35gen::sub304(d.first, d.second));
        Rec35File f(rs);
        for (const Datum303 &d : data303) {
            SCOPED_TRACE(d.real);
            ASSERT_EQ(f.next_result().status, 0);
            // Fetched again after each read, since the arrays behind the structure belong to the
            // record decoded last.
            const auto *s = f.sub<rec35_sub303_t>(303);
            EXPECT_EQ(+s->real, d.real);
            EXPECT_EQ(elems<float>(s->imag), d.imag);
            // The counts are asserted before the loops, so no element beyond the decoded array is
            // read.
            ASSERT_EQ(+s->zdim.count, std::int64_t(d.zdim.size()));
            // The values are sent as 64-bit numbers and kept as 32-bit ones, so the expected list
            // is converted before comparing.
            for (std::size_t i = 0; i < d.zdim.size(); ++i)
                EXPECT_EQ(elems<std::int32_t>(rec35_at<rec35_array_t>(s->zdim, std::int64_t(i))),
                          std::vector<std::int32_t>(d.zdim[i].begin(), d.zdim[i].end()));
            ASSERT_EQ(+s->meas.count, std::int64_t(d.meas.size()));
            for (std::size_t i = 0; i < d.meas.size(); ++i) {
                const auto &m = rec35_at<rec35_sub303_meas_t>(s->meas, std::int64_t(i));
                EXPECT_EQ(+m.x, d.meas[i].x);
                EXPECT_EQ(elems<std::int32_t>(m.y), std::vector<std::int32_t>(d.meas[i].y.begin(), d.meas[i].y.end()));
            }
            EXPECT_EQ(+s->height, 1.0);
        }
        for (const auto &d : data304) {
            ASSERT_EQ(f.next_result().status, 0);
            const auto *s = f.sub<rec35_sub304_t>(304);
            EXPECT_EQ(elems<std::uint8_t>(s->byte_array), d.first);
            ASSERT_EQ(+s->byte_matrix.count, std::int64_t(d.second.size()));
            for (std::size_t i = 0; i < d.second.size(); ++i)
                EXPECT_EQ(elems<std::uint8_t>(rec35_at<rec35_array_t>(s->byte_matrix, std::int64_t(i))), d.second[i]);
        }
    }
}

TEST(Rec35Frame, EveryTestSubtypeInPiecesOfAnySize)
{
    // A piece size of 1 splits each sub-record, schemas included, after every byte, so joining the
    // pieces is tested at all possible cuts. Each size runs with both kinds of file block.
    for (std::size_t piece_size : {std::size_t(1), std::size_t(7), std::size_t(4000)}) {
        for (unsigned kind : {unsigned(k0xgen::ZLIB), unsigned(k0xgen::STORED)}) {
            SCOPED_TRACE(testing::Message() << "piece size " << piece_size << ", block kind " << kind);
            Records rs;
            for (std::uint32_t st = 300; st <= 306; ++st)
                add(rs, rec35gen::pieces(st, 0, rec35gen::schema_bytes(st), piece_size));
            add(rs, rec35gen::pieces(301, 1, rec35gen::sub301({{{1, 2}, {3}}, {}}), piece_size));
            // Deltas apply at each depth by position: 1 + 10 and 2 + 10 give 11 and 12, and 3 - 1
            // gives 2. The 4 has no counterpart in the key record, where the second meas entry is
            // empty, so it is taken as sent.
            add(rs, rec35gen::pieces(301, 2, rec35gen::sub301({{{10, 10}, {-1}}, {{4}}}), piece_size));
            add(rs, rec35gen::pieces(302, 1, rec35gen::sub302(2000, 1.25e8, 1.5f, -2.5f, 3.0f), piece_size));
            add(rs, rec35gen::pieces(302, 2, rec35gen::sub302(1, 7.0, 0.f, 0.f, 0.f), piece_size));
            add(rs, rec35gen::pieces(303, 1,
                                     rec35gen::sub303(-5, {0.5f, 2.f}, {{1, -2}, {}, {3}}, {{9, {8, 7}}, {-6, {}}},
                                                      4096),
                                     piece_size));
            // Subtype 304 has no delta coding, so sub-subtype 2 as its first data record is a full
            // record and needs no key.
            add(rs, rec35gen::pieces(304, 2, rec35gen::sub304({0xde, 0xad, 0x00}, {{}, {1}, {0xff, 0x7f}}),
                                     piece_size));
            add(rs, rec35gen::pieces(305, 2, rec35gen::sub305({-1, 1LL << 33, 5}), piece_size));
            Rec35File f(rs);
            std::string out;
            // The file is read to its end before anything is checked. This relies on each subtype
            // having its own structure, which still holds that subtype's last record after others
            // were decoded.
            const std::vector<Read> got = run(f, &out);
            for (const Read &r : got)
                EXPECT_EQ(r.status, 0) << out;

            const auto *s301 = f.sub<rec35_sub301_t>(301);
            ASSERT_EQ(+s301->meas.count, 2);
            const auto *m = static_cast<const rec35_sub301_test_t *>(s301->meas.d);
            // The counts are asserted before the raw pointers are indexed, because the nested
            // arrays have no bounds check of their own.
            ASSERT_EQ(+m[0].week_number.count, 2);
            const auto *inner = static_cast<const rec35_array_t *>(m[0].week_number.d);
            EXPECT_EQ(elems<std::int32_t>(inner[0]), (std::vector<std::int32_t>{11, 12}));
            EXPECT_EQ(elems<std::int32_t>(inner[1]), (std::vector<std::int32_t>{2}));
            const auto *inner1 = static_cast<const rec35_array_t *>(m[1].week_number.d);
            EXPECT_EQ(elems<std::int32_t>(inner1[0]), (std::vector<std::int32_t>{4}));

            const auto *s302 = f.sub<rec35_sub302_t>(302);
            EXPECT_EQ(+s302->week_number, 2001); // linear: the first delta is predicted by the key value
            EXPECT_EQ(+s302->msecs_of_week, 7.0); // never delta-coded
            EXPECT_EQ(+s302->x, 0.f);

            const auto *s303 = f.sub<rec35_sub303_t>(303);
            EXPECT_EQ(+s303->real, -5);
            EXPECT_EQ(elems<float>(s303->imag), (std::vector<float>{0.5f, 2.f}));
            ASSERT_EQ(+s303->zdim.count, 3);
            const auto *z = static_cast<const rec35_array_t *>(s303->zdim.d);
            EXPECT_EQ(elems<std::int32_t>(z[0]), (std::vector<std::int32_t>{1, -2}));
            EXPECT_EQ(+z[1].count, 0);
            EXPECT_EQ(elems<std::int32_t>(z[2]), (std::vector<std::int32_t>{3}));
            ASSERT_EQ(+s303->meas.count, 2);
            const auto *mm = static_cast<const rec35_sub303_meas_t *>(s303->meas.d);
            EXPECT_EQ(+mm[0].x, 9);
            EXPECT_EQ(elems<std::int32_t>(mm[0].y), (std::vector<std::int32_t>{8, 7}));
            EXPECT_EQ(+mm[1].x, -6);
            EXPECT_EQ(+s303->height, 1.0);

            const auto *s304 = f.sub<rec35_sub304_t>(304);
            EXPECT_EQ(elems<std::uint8_t>(s304->byte_array), (Bytes{0xde, 0xad, 0x00}));
            ASSERT_EQ(+s304->byte_matrix.count, 3);
            const auto *bm = static_cast<const rec35_array_t *>(s304->byte_matrix.d);
            EXPECT_EQ(+bm[0].count, 0);
            EXPECT_EQ(elems<std::uint8_t>(bm[2]), (Bytes{0xff, 0x7f}));

            // Sub-subtype 2 of a subtype without delta coding is a full
            // record; longs keep their low 32 bits.
            EXPECT_EQ(elems<std::int32_t>(f.sub<rec35_sub305_t>(305)->msecs), (std::vector<std::int32_t>{-1, 0, 5}));
        }
    }
}

TEST(Rec35Frame, SchemaVersionText)
{
    // The line is the whole expected error output, so an empty one means that nothing may be
    // printed.
    struct Case {
        const char *text;
        std::int64_t version; // 0: fails
        const char *line;
    };
    // The accepted texts have one space after the colon and a comma after the number. Without
    // either of them the call fails silently, while a number outside 1 to 65535 also fails with a
    // message.
    const Case cases[] = {
        {"{\"name\": \"a\", \"version\": 5, \"x\": 1}", 5, ""},
        {"{\"version\": 65535,}", 65535, ""},
        {"{\"version\": 0, \"a\": 1}", 0, "get_avro_schema_version() read an invalid version: 0.\n"},
        {"{\"version\": 65536, \"a\": 1}", 0, "get_avro_schema_version() read an invalid version: 65536.\n"},
        {"{\"a\": 1, \"version\": 3}", 0, ""},
        {"{\"version\":5,}", 0, ""},
        {"\"version\"", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // -1 is no valid version, so the expected number must have been stored by the call.
        std::int64_t v = -1;
        k01_status st = 0;
        testing::internal::CaptureStderr();
        get_avro_schema_version(reinterpret_cast<const std::uint8_t *>(c.text), std::strlen(c.text), &v, &st);
        const std::string out = testing::internal::GetCapturedStderr();
        if (c.version) {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(v, c.version);
        } else {
            EXPECT_EQ(st, K01_AVRO_FAILED);
        }
        EXPECT_EQ(out, c.line);
    }
    std::uint32_t n = 0;
    const char *text = rec35_schema_text(303, &n);
    ASSERT_NE(text, nullptr);
    // The reported size counts the terminating zero, unlike the strlen() passed in the loop above.
    EXPECT_EQ(n, std::strlen(text) + 1);
    // The compiled schema text uses carriage return and line feed as its line ending, and has the
    // ": " and "," around the version that the reader above needs.
    EXPECT_NE(std::string(text).find("\r\n  \"version\": 1,\r\n"), std::string::npos);
}
