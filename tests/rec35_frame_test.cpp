// Record 35 end to end: sub-records written by the test writer into K04
// files, read through the library, checked in their plain structures.
#include <gtest/gtest.h>

#include <cstring>

#include "rec35/test_subtypes.h"
#include "tests/gen/rec35_writer.h"
#include "tests/k0x_fixture.h"

using rec35gen::Bytes;
using rec35gen::Longs;
using Records = std::vector<k0xgen::Record>;

namespace {

void add(Records &rs, const Records &more) { rs.insert(rs.end(), more.begin(), more.end()); }
void add_schema(Records &rs, std::uint32_t subtype, int version = 1)
{
    add(rs, rec35gen::pieces(subtype, 0, rec35gen::schema_bytes(subtype, version)));
}

struct Read {
    std::uint16_t len;
    std::uint16_t type;
    k01_status status;
};

// Reads calls until the end of the input.
struct Rec35File : K0xFile {
    explicit Rec35File(const Records &rs, unsigned kind = k0xgen::ZLIB) : K0xFile(rec35gen::k04_file(rs, kind)) {}
    Read next()
    {
        Read r{};
        r.len = read(r.status, r.type);
        return r;
    }
    // The next call that delivers a record or fails (skipping the calls that
    // take a piece in and those that take a schema in).
    Read next_result()
    {
        for (;;) {
            Read r = next();
            if (r.status != 0 || r.len != 0 || r.type == 65535)
                return r;
        }
    }
    template <class T>
    const T *sub(std::uint64_t subtype) { return static_cast<const T *>(k01_reader_rec35_sub(r, subtype)); }
    const rec35_content_t *content() { return static_cast<const rec35_content_t *>(k01_reader_record(r, 35, nullptr)); }
};

template <class T>
std::vector<T> elems(const rec35_array_t &a)
{
    std::vector<T> v(std::size_t(a.count));
    if (a.count)
        std::memcpy(v.data(), a.d, v.size() * sizeof(T));
    return v;
}

std::vector<std::int32_t> i32s(std::initializer_list<std::int32_t> v) { return v; }

} // namespace

TEST(Rec35Frame, Sub306LinearDeltaSequence)
{
    Records rs;
    add_schema(rs, 306);
    rec35gen::Predictor p;
    const std::vector<Longs> values = {{1000, 2000}, {1010, 2020}, {1020, 2040}, {1030, 2060, 7}};
    for (std::size_t i = 0; i < values.size(); ++i)
        add(rs, rec35gen::pieces(306, i == 0 ? 1 : 2, rec35gen::sub306(p.code(values[i], 1, i == 0))));
    Rec35File f(rs);
    for (const Longs &v : values) {
        const Read r = f.next_result();
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.type, 35);
        EXPECT_GT(r.len, 0);
        const auto *s = f.sub<rec35_sub306_t>(306);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->version, 1);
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
    for (std::int32_t want : {100, 105, 110}) {
        const Read r = f.next_result();
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(elems<std::int32_t>(f.sub<rec35_sub300_t>(300)->week_number), i32s({want}));
    }
}
