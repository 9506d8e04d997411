// Shared helpers of the Record 35 tests: K04 files of type-35 pieces and a
// reader that records every call.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rec35/subrecord_desc.h"
#include "rec35/test_subtypes.h"
#include "tests/gen/rec35_writer.h"
#include "tests/k0x_fixture.h"

namespace rec35test {

using rec35gen::Bytes;
using rec35gen::Longs;
using Records = std::vector<k0xgen::Record>;

inline void add(Records &rs, const Records &more) { rs.insert(rs.end(), more.begin(), more.end()); }
inline void add_schema(Records &rs, std::uint32_t subtype, int version = 1)
{
    add(rs, rec35gen::pieces(subtype, 0, rec35gen::schema_bytes(subtype, version)));
}
inline void add_data(Records &rs, std::uint32_t subtype, std::uint64_t subsubtype, const Bytes &payload)
{
    add(rs, rec35gen::pieces(subtype, subsubtype, payload));
}
// The library's own schema of a decoded subtype as the writer's schema.
inline void add_compiled_schema(Records &rs, std::int64_t subtype)
{
    std::uint32_t length = 0;
    const char *text = rec35_schema_text(std::uint32_t(subtype), &length);
    add(rs, rec35gen::pieces(std::uint64_t(subtype), 0, text ? Bytes(text, text + length - 1) : Bytes()));
}

struct Read {
    std::uint16_t len;
    std::uint16_t type;
    k01_status status;
    bool operator==(const Read &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Read &r)
{
    return os << "{len " << r.len << ", type " << r.type << ", status " << int(r.status) << "}";
}

struct Rec35File : K0xFile {
    explicit Rec35File(const Records &rs, unsigned kind = k0xgen::ZLIB) : K0xFile(rec35gen::k04_file(rs, kind)) {}
    Read next()
    {
        Read r{};
        r.len = read(r.status, r.type);
        return r;
    }
    // The next call that does more than take a schema in (type 0, or 65535
    // for a subtype whose conversion into another record type is on).
    Read next_result()
    {
        for (;;) {
            Read r = next();
            if (r.status != 0 || r.len != 0 || (r.type != 0 && r.type != 65535))
                return r;
        }
    }
    // Every call up to the end of the input.
    std::vector<Read> all()
    {
        std::vector<Read> out;
        for (;;) {
            Read r = next();
            if (r.status == K01_END_OF_INPUT)
                return out;
            out.push_back(r);
        }
    }
    template <class T>
    const T *sub(std::uint64_t subtype)
    {
        return static_cast<const T *>(k01_reader_rec35_sub(r, subtype));
    }
    const rec35_content_t *content()
    {
        return static_cast<const rec35_content_t *>(k01_reader_record(r, 35, nullptr));
    }
};

template <class T>
std::vector<T> elems(const rec35_array_t &a)
{
    std::vector<T> v(std::size_t(a.count));
    if (a.count)
        std::memcpy(v.data(), a.d, v.size() * sizeof(T));
    return v;
}

#ifdef K01DUMP_PATH
} // namespace rec35test
#include <gtest/gtest.h>
namespace rec35test {

// The JSON lines k01dump prints for the file.
inline std::vector<std::string> dump_lines(const Bytes &file, const std::string &args)
{
    char path[] = "/tmp/rec35_dump_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    const std::string cmd = std::string(K01DUMP_PATH) + " --kind k04 " + args + " " + path + " 2>/dev/null";
    std::FILE *p = popen(cmd.c_str(), "r");
    std::vector<std::string> lines;
    char buf[1 << 16];
    while (p && std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line[0] == '{')
            lines.push_back(line);
    }
    if (p)
        pclose(p);
    std::remove(path);
    return lines;
}

#endif

} // namespace rec35test
