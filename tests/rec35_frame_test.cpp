// Record 35 end to end: sub-records written by the test writer into K04
// files, read through the library, checked in their plain structures.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/rec35_test_util.h"

using namespace rec35test;

namespace {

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
