// zlib block payloads: the stream's header and Adler-32 trailer are checked
// around zlib's decoding of the deflate data, so every stream must come out
// as zlib itself, reading header and trailer, decodes it: the same success,
// the same length written, the same bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/block_codecs.h"
#include "tests/gen/dat_gen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes random_bytes(datgen::Rng &rng, std::size_t n, unsigned alphabet = 256)
{
    Bytes b(n);
    for (auto &x : b)
        x = std::uint8_t(rng.below(alphabet));
    return b;
}

Bytes compressed(const Bytes &data, int level)
{
    uLongf n = compressBound(uLong(data.size()));
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, data.data(), uLong(data.size()), level), Z_OK);
    out.resize(n);
    return out;
}

// What zlib reports for the whole stream, header and trailer read by it.
struct Decoded {
    bool ok;
    std::uint32_t length;
    Bytes bytes;
};
Decoded by_zlib(const Bytes &src, std::uint32_t capacity)
{
    Bytes dest(capacity);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef *>(src.data());
    z.avail_in = uInt(src.size());
    z.next_out = dest.data();
    z.avail_out = capacity;
    int err;
    do
        err = inflate(&z, Z_NO_FLUSH);
    while (err == Z_OK);
    const std::uint32_t length = capacity - z.avail_out;
    inflateEnd(&z);
    dest.resize(length);
    return {err == Z_STREAM_END, length, dest};
}
Decoded by_k01(const Bytes &src, std::uint32_t capacity)
{
    Bytes dest(capacity);
    std::uint32_t length = capacity;
    const bool ok = k01_decode_zlib(dest.data(), &length, src.data(), std::uint32_t(src.size()));
    dest.resize(std::min(length, capacity));
    return {ok, length, dest};
}

TEST(ZlibCodec, Adler32AsZlibComputesIt)
{
    datgen::Rng rng(32);
    std::vector<Bytes> inputs;
    for (std::size_t n = 0; n < 600; ++n)
        inputs.push_back(random_bytes(rng, n));
    inputs.push_back(Bytes(1 << 20, 0xFF)); // the largest sums, across many runs
    inputs.push_back(Bytes(16 * 1024 + 15, 0xFF));
    inputs.push_back(random_bytes(rng, 300000));
    const std::uint8_t none = 0; // zlib takes a null pointer for a request of its initial value
    for (const Bytes &b : inputs)
        for (const std::uint32_t start : {1u, 0xFFF0FFF0u, std::uint32_t(rng.below(65521)) << 16 | 65520u}) {
            const std::uint8_t *p = b.empty() ? &none : b.data();
            const std::uint32_t want = std::uint32_t(adler32(start, p, uInt(b.size())));
            ASSERT_EQ(k01_adler32(start, p, b.size()), want) << b.size() << " bytes from " << start;
        }
}

TEST(ZlibCodec, StreamsDecodeAsZlibDecodesThemWithHeaderAndTrailer)
{
    datgen::Rng rng(1950);
    const Bytes text = random_bytes(rng, 70000, 6); // compressible
    const Bytes noise = random_bytes(rng, 5000);
    const Bytes good = compressed(text, 6);
    const std::uint32_t room = std::uint32_t(text.size());

    struct Case {
        std::string what;
        Bytes stream;
        std::uint32_t capacity;
    };
    std::vector<Case> cases = {
        {"level 6", good, room},
        {"level 0 (stored blocks)", compressed(text, 0), room},
        {"level 9 of noise", compressed(noise, 9), std::uint32_t(noise.size())},
        {"nothing compressed", compressed({}, 6), 16},
        {"room for all but one byte", good, room - 1},
        {"no room", good, 0},
        {"empty payload", {}, room},
        {"one byte", {0x78}, room},
        {"header alone", {0x78, 0x9C}, room},
    };
    Bytes tail = good;
    tail.insert(tail.end(), {1, 2, 3, 4, 5});
    cases.push_back({"bytes after the trailer", tail, room});
    for (std::size_t k = 1; k <= 4; ++k)
        cases.push_back({"trailer cut by " + std::to_string(k), Bytes(good.begin(), good.end() - std::ptrdiff_t(k)), room});
    for (std::size_t k = 1; k <= 4; ++k) {
        Bytes b = good;
        b[b.size() - k] ^= 0x10;
        cases.push_back({"trailer byte " + std::to_string(4 - k) + " changed", b, room});
    }
    Bytes body = good;
    body[body.size() / 2] ^= 0x01;
    cases.push_back({"deflate data changed", body, room});

    // Headers: every check value, method and window size zlib refuses, and
    // a preset dictionary, each with a check value that passes unless the
    // check value is what is wrong.
    const auto with_header = [&](unsigned cmf, unsigned flg, bool fix_check) {
        Bytes b = good;
        if (fix_check)
            flg = (flg & ~31u) | (31 - (cmf << 8 | (flg & ~31u)) % 31) % 31;
        b[0] = std::uint8_t(cmf);
        b[1] = std::uint8_t(flg);
        return b;
    };
    for (unsigned cinfo = 0; cinfo < 16; ++cinfo)
        cases.push_back({"window code " + std::to_string(cinfo), with_header(cinfo << 4 | 8, 0x80, true), room});
    for (unsigned method = 0; method < 16; ++method)
        cases.push_back({"method " + std::to_string(method), with_header(0x70 | method, 0x40, true), room});
    cases.push_back({"preset dictionary", with_header(0x78, 0x20 | 0x80, true), room});
    for (unsigned flg = 0x9C - 3; flg <= 0x9C + 3; ++flg)
        cases.push_back({"check value " + std::to_string(flg), with_header(0x78, flg, false), room});

    for (const Case &c : cases) {
        const Decoded want = by_zlib(c.stream, c.capacity);
        const Decoded got = by_k01(c.stream, c.capacity);
        EXPECT_EQ(got.ok, want.ok) << c.what;
        EXPECT_EQ(got.length, want.length) << c.what;
        if (want.ok) {
            EXPECT_EQ(got.bytes, want.bytes) << c.what;
        }
    }
    EXPECT_TRUE(by_k01(good, room).ok);
}

} // namespace
