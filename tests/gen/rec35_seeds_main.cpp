// Writes the seed corpus of fuzz_rec35 into the directory given: for every
// test subtype its writer's schema, a key record and a delta record, whole
// and in pieces, and one file holding all of them; the same for every other
// decoded subtype from its samples.
#include <cstdio>
#include <string>

#include "rec35/subrecord_desc.h"
#include "tests/gen/rec35_subtypes_writer.h"
#include "tests/gen/rec35_writer.h"

using namespace rec35gen;

namespace {

bool write(const std::string &path, const Bytes &b)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0;
}

std::uint8_t selector(std::int64_t subtype)
{
    for (std::size_t i = 0; i < std::size(kFuzzSubtypes); ++i)
        if (kFuzzSubtypes[i] == std::uint64_t(subtype))
            return std::uint8_t(i);
    return 0;
}

void add(Bytes &to, const Bytes &b) { to.insert(to.end(), b.begin(), b.end()); }

Bytes compiled_schema(std::int64_t subtype)
{
    std::uint32_t length = 0;
    const char *text = rec35_schema_text(std::uint32_t(subtype), &length);
    return Bytes(text, text + (length ? length - 1 : 0));
}

// The GNSS, inertial, sensor and housekeeping subtypes: the compiled schema
// as the writer's, the sample key and delta records, whole and with the key
// record in three pieces; and the twin records converted to types 27 and 29.
bool write_family_seeds(const std::string &dir)
{
    bool ok = true;
    for (const Sample &s : samples()) {
        const std::uint8_t sel = selector(s.subtype);
        Bytes whole, pieces;
        add(whole, fuzz_entry(sel, 0, 0, compiled_schema(s.subtype)));
        add(pieces, fuzz_entry(sel, 0, 0, compiled_schema(s.subtype)));
        for (const SubRecord &r : s.records)
            add(whole, fuzz_entry(sel, 0, unsigned(r.subsubtype), encode(r.datum)));
        const Bytes key = encode(s.records[0].datum);
        const std::size_t third = key.size() / 3;
        add(pieces, fuzz_entry(sel, 1, 1, Bytes(key.begin(), key.begin() + long(third))));
        add(pieces, fuzz_entry(sel, 2, 1, Bytes(key.begin() + long(third), key.begin() + long(2 * third))));
        add(pieces, fuzz_entry(sel, 3, 1, Bytes(key.begin() + long(2 * third), key.end())));
        ok &= write(dir + "/sub" + std::to_string(s.subtype), whole);
        ok &= write(dir + "/sub" + std::to_string(s.subtype) + "_pieces", pieces);
    }
    for (auto [subtype, datum] : {std::pair{9, twin_sub9()}, std::pair{19, twin_sub19()}, std::pair{2, twin_sub2()}}) {
        Bytes b;
        add(b, fuzz_entry(selector(subtype), 0, 0, compiled_schema(subtype)));
        add(b, fuzz_entry(selector(subtype), 0, 1, encode(datum)));
        ok &= write(dir + "/twin" + std::to_string(subtype), b);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rec35_seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Data {
        std::uint32_t subtype;
        Bytes key, delta;
    };
    const Data data[] = {
        {300, sub300({2000, 2001}), sub300({1, 0})},
        {301, sub301({{{1, 2}, {3}}, {}}), sub301({{{1, 1}, {0}}, {{5}}})},
        {302, sub302(2000, 1.5e8, 1.f, 2.f, 3.f), sub302(1, 1.6e8, 0.f, 0.f, 0.f)},
        {303, sub303(-5, {0.5f}, {{1, -2}, {}}, {{9, {8}}}, 4096), sub303(1, {}, {}, {}, 0)},
        {304, sub304({1, 2, 3}, {{}, {4}}), sub304({}, {})},
        {305, sub305({1, 2, 3}), sub305({})},
        {306, sub306({1000, 2000}), sub306({10, 20, 30})},
    };
    bool ok = true;
    Bytes all;
    for (const Data &d : data) {
        const std::uint8_t s = selector(d.subtype);
        Bytes one;
        add(one, fuzz_entry(s, 0, 0, schema_bytes(d.subtype)));
        add(one, fuzz_entry(s, 0, 1, d.key));
        add(one, fuzz_entry(s, 0, 2, d.delta));
        ok &= write(dir + "/sub" + std::to_string(d.subtype), one);
        add(all, one);
        // The key record in three pieces.
        Bytes pieces;
        add(pieces, fuzz_entry(s, 0, 0, schema_bytes(d.subtype)));
        const std::size_t third = d.key.size() / 3;
        add(pieces, fuzz_entry(s, 1, 1, Bytes(d.key.begin(), d.key.begin() + long(third))));
        add(pieces, fuzz_entry(s, 2, 1, Bytes(d.key.begin() + long(third), d.key.begin() + long(2 * third))));
        add(pieces, fuzz_entry(s, 3, 1, Bytes(d.key.begin() + long(2 * third), d.key.end())));
        ok &= write(dir + "/sub" + std::to_string(d.subtype) + "_pieces", pieces);
    }
    // A newer writer of 303, resolved.
    Bytes v2;
    add(v2, fuzz_entry(selector(303), 0, 0, schema_bytes(303, 2)));
    add(v2, fuzz_entry(selector(303), 0, 1, sub303_v2(1, 2, {1.f}, {{3}}, {{4, {5}}}, 6)));
    ok &= write(dir + "/sub303_v2", v2);
    // Another record between pieces, raw subtypes.
    Bytes mixed;
    add(mixed, fuzz_entry(selector(1), 1, 1, {1, 2}));
    add(mixed, fuzz_entry(0xFF, 0, 0, {}));
    add(mixed, fuzz_entry(selector(1), 3, 1, {3}));
    add(mixed, fuzz_entry(selector(0), 0, 1, Bytes(900, 7)));
    add(mixed, fuzz_entry(selector(12345678), 0, 1, Bytes(900, 8)));
    ok &= write(dir + "/mixed", mixed);
    ok &= write(dir + "/all", all);
    ok &= write_family_seeds(dir);
    return ok ? 0 : 1;
}
