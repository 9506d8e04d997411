// k01dump on Record 35: identifiers on every type-35 line, and with --struct
// each sub-record's plain structure printed from its descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/rec35_test_util.h"

#ifdef K01DUMP_PATH

using namespace rec35test;

namespace {

// The part of a line from `key` on.
std::string from(const std::string &line, const std::string &key)
{
    // A missing key gives an empty string, which then shows up in the comparison, where
    // substr(npos) would throw.
    const std::size_t at = line.find(key);
    return at == std::string::npos ? std::string() : line.substr(at);
}

} // namespace

TEST(Rec35Dump, StructPrintsEveryTestSubtypeAsEncoded)
{
    // Schemas go in first, because a data sub-record cannot be decoded before the schema of its
    // subtype. The schema records add no type-35 line, so eight data records give eight expected
    // entries.
    Records rs;
    for (std::uint32_t st = 300; st <= 306; ++st)
        add_schema(rs, st);
    add_data(rs, 300, 1, rec35gen::sub300({2000, 2001}));
    add_data(rs, 301, 1, rec35gen::sub301({{{1, 2}, {3}}, {}}));
    // 0.1f is not exact in binary and prints with nine significant digits as 0.100000001.
    add_data(rs, 302, 1, rec35gen::sub302(2000, 1.25e8, 1.5f, -2.5f, 0.1f));
    // The height is sent in units of 1/4096, so 4096 prints as 1.
    add_data(rs, 303, 1, rec35gen::sub303(-5, {0.5f, 2.f}, {{1, -2}, {}, {3}}, {{9, {8, 7}}, {-6, {}}}, 4096));
    add_data(rs, 304, 1, rec35gen::sub304({0xde, 0xad, 0x00}, {{}, {1}, {0xff, 0x7f}}));
    // Elements keep their low 32 bits, and those of 1 << 33 are all 0, hence the 0 in the printed
    // list.
    add_data(rs, 305, 2, rec35gen::sub305({-1, 1LL << 33, 5}));
    add_data(rs, 306, 1, rec35gen::sub306({1000, 2000}));
    // Subtype 17 gets no schema here, so its line ends after the identifiers, without a "sub"
    // member.
    add_data(rs, 17, 2, {1, 2, 3});
    const std::vector<std::string> lines = dump_lines(rec35gen::k04_file(rs), "--struct");
    std::vector<std::string> subs;
    for (const std::string &l : lines)
        if (l.find("\"type\": 35") != std::string::npos)
            subs.push_back(from(l, "\"subtype\""));
    const std::vector<std::string> want = {
        R"("subtype": 300, "subsubtype": 1, "sub": {"version": 1, "week_number": [2000, 2001]}})",
        R"("subtype": 301, "subsubtype": 1, "sub": {"version": 1, "meas": [{"week_number": [[1, 2], [3]]}, )"
        R"({"week_number": []}]}})",
        R"("subtype": 302, "subsubtype": 1, "sub": {"version": 1, "week_number": 2000, "msecs_of_week": 125000000, )"
        R"("x": 1.5, "y": -2.5, "z": 0.100000001}})",
        R"("subtype": 303, "subsubtype": 1, "sub": {"version": 1, "real": -5, "imag": [0.5, 2], )"
        R"("zdim": [[1, -2], [], [3]], "meas": [{"x": 9, "y": [8, 7]}, {"x": -6, "y": []}], "height": 1}})",
        R"("subtype": 304, "subsubtype": 1, "sub": {"version": 1, "byte_array": "dead00", )"
        R"("byte_matrix": ["", "01", "ff7f"]}})",
        R"("subtype": 305, "subsubtype": 2, "sub": {"version": 1, "msecs": [-1, 0, 5]}})",
        R"("subtype": 306, "subsubtype": 1, "sub": {"version": 1, "msecs": [1000, 2000]}})",
        R"("subtype": 17, "subsubtype": 2})",
    };
    EXPECT_EQ(subs, want);
    for (const std::string &l : lines)
        EXPECT_EQ(l.find("\"struct\""), std::string::npos) << l;
}

TEST(Rec35Dump, OptionSetsAnExpansionMember)
{
    Records rs;
    add_data(rs, 17, 1, {1});
    const Bytes file = rec35gen::k04_file(rs);
    // Both spellings of the option are accepted, with a space or with an equals sign after it. An
    // unknown name or a value of 256 leaves the dump without any output line.
    EXPECT_EQ(dump_lines(file, "--option sys7ToSys10=0 --option=dopplerControl=2").size(), 2u);
    EXPECT_TRUE(dump_lines(file, "--option nosuch=1").empty());
    EXPECT_TRUE(dump_lines(file, "--option sys7ToSys10=256").empty());
}

#endif // K01DUMP_PATH
