// Writes seeds of fuzz_rec35 for the GNSS, inertial, sensor and housekeeping
// subtypes into the directory given: per subtype its compiled schema as the
// writer's schema, then its sample key and delta records, whole and with the
// key record in three pieces.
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rec35_subtype_seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (const Sample &s : samples()) {
        const std::uint8_t sel = selector(s.subtype);
        std::uint32_t length = 0;
        const char *text = rec35_schema_text(std::uint32_t(s.subtype), &length);
        const Bytes schema(text, text + (length ? length - 1 : 0));
        Bytes whole, pieces;
        add(whole, fuzz_entry(sel, 0, 0, schema));
        add(pieces, fuzz_entry(sel, 0, 0, schema));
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
    // The twin epoch and position, delivered as records of types 27 and 29.
    for (auto [subtype, datum] : {std::pair{9, twin_sub9()}, std::pair{19, twin_sub19()}, std::pair{2, twin_sub2()}}) {
        std::uint32_t length = 0;
        const char *text = rec35_schema_text(std::uint32_t(subtype), &length);
        Bytes b;
        add(b, fuzz_entry(selector(subtype), 0, 0, Bytes(text, text + length - 1)));
        add(b, fuzz_entry(selector(subtype), 0, 1, encode(datum)));
        ok &= write(dir + "/twin" + std::to_string(subtype), b);
    }
    return ok ? 0 : 1;
}
