// What the expansion delivers for the Record 35 subtypes that convert into
// records of types 29 and 27 (position subtype 2, measurement subtypes 9 and
// 19), by sub-subtype, with the subtype's conversion on and off. With the
// conversion on the subtype is read only as the converted record: a key or
// delta sub-record becomes one, anything else (the writer's schema, another
// sub-subtype) is a record without decoder, type 65535 and length 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gen/rec35_subtypes_writer.h"
#include "tests/rec35_test_util.h"

using namespace rec35test;

namespace {

// The sample sub-records of a subtype: its key record and its first delta
// record (residuals against the key record).
std::vector<Bytes> key_and_delta(std::int64_t subtype)
{
    for (const rec35gen::Sample &s : rec35gen::samples())
        if (s.subtype == subtype && s.records.size() >= 2)
            return {rec35gen::encode(s.records[0].datum), rec35gen::encode(s.records[1].datum)};
    return {};
}

} // namespace

TEST(Rec35PostStep, ConvertingSubtypesBySubsubtype)
{
    struct Converting {
        std::int64_t subtype;
        std::uint8_t k01_expand_t::*option;
        std::uint16_t converted;
    } subtypes[] = {
        {2, &k01_expand_t::convertRec35Sub2, 29},
        {9, &k01_expand_t::convertRec35Sub9, 27},
        {19, &k01_expand_t::convertRec35Sub19, 27},
    };
    for (const Converting &c : subtypes) {
        const std::vector<Bytes> data = key_and_delta(c.subtype);
        ASSERT_EQ(data.size(), 2u) << c.subtype;
        const Bytes &key = data[0], &delta = data[1];
        // The schema; a key record; the delta record as sub-subtype 3 (any
        // sub-subtype above 1 is a delta record to the container); the key
        // record again and the delta record as sub-subtype 2.
        Records rs;
        add_compiled_schema(rs, c.subtype);
        const auto u = std::uint32_t(c.subtype);
        add_data(rs, u, 1, key);
        add_data(rs, u, 3, delta);
        add_data(rs, u, 1, key);
        add_data(rs, u, 2, delta);
        const auto nk = std::uint16_t(key.size()), nd = std::uint16_t(delta.size());
        struct Case {
            bool on;
            std::vector<Read> want; // length 1: a converted record of some length
        } cases[] = {
            {true, {{0, 65535, 0}, {1, c.converted, 0}, {0, 65535, 0}, {1, c.converted, 0}, {1, c.converted, 0}}},
            {false, {{0, 0, 0}, {nk, 35, 0}, {nd, 35, 0}, {nk, 35, 0}, {nd, 35, 0}}},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE("subtype " + std::to_string(c.subtype) + (k.on ? ", conversion on" : ", conversion off"));
            Rec35File f(rs);
            k01_reader_options(f.r)->*c.option = k.on;
            std::vector<Read> got = f.all();
            for (std::size_t i = 0; i < got.size() && i < k.want.size(); ++i)
                if (k.want[i].len == 1 && got[i].len > 0)
                    got[i].len = 1;
            EXPECT_EQ(got, k.want);
        }
    }
}

// A sub-record that fails to decode stays that failure with its subtype's
// conversion on; other subtypes are delivered as sub-records.
TEST(Rec35PostStep, FailuresAndOtherSubtypesAreLeftAlone)
{
    Records rs;
    add_data(rs, 9, 1, {1, 2, 3}); // before its writer's schema: status 19
    add_schema(rs, 306);
    add_data(rs, 306, 1, rec35gen::sub306({1000}));
    Rec35File f(rs);
    k01_reader_set_diagnostics(f.r, nullptr, nullptr);
    const auto n = std::uint16_t(rec35gen::sub306({1000}).size());
    EXPECT_EQ(f.all(), (std::vector<Read>{{0, 65535, 19}, {0, 0, 0}, {n, 35, 0}}));
}
