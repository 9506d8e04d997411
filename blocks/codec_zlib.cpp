// zlib block payloads.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks/block_codecs.h"
#include "blocks/codec_memory.h"

namespace {

voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    return k01_codec_alloc(std::size_t(items) * size);
}

void zlib_free(voidpf, voidpf p)
{
    k01_codec_free(p);
}

} // namespace

// Adler-32 of `n` bytes continued from `adler`: the sum of the bytes plus one
// (a) and the sum of the successive values of a (b), each modulo 65521.
//
// Over a run of K blocks of 16 bytes, with c[p] the sum of the bytes at
// position p of each block and d[p] the sum over the blocks of c[p] as it
// stood after each, a grows by the sum of c and b by 16 K times the old a
// plus 16 times the sum of d less the sum of p c[p]. The sixteen lanes of c
// and d are added four at a time with SSE2 where the machine has it; runs of
// 1,024 blocks keep d below 2^32 (255 x 1,024 x 1,025 / 2).
std::uint32_t k01_adler32(std::uint32_t adler, const std::uint8_t *bytes, std::size_t n)
{
    constexpr std::uint32_t kMod = 65521;
    constexpr std::size_t kBlock = 16, kRunBlocks = 1024;
    std::uint64_t a = adler & 0xFFFF, b = adler >> 16;
    while (n >= kBlock) {
        const std::size_t blocks = std::min(n / kBlock, kRunBlocks);
        std::uint32_t c[kBlock], d[kBlock];
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i vc[4] = {zero, zero, zero, zero}, vd[4] = {zero, zero, zero, zero};
        for (std::size_t k = 0; k < blocks; ++k, bytes += kBlock) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            vc[0] = _mm_add_epi32(vc[0], _mm_unpacklo_epi16(lo, zero));
            vc[1] = _mm_add_epi32(vc[1], _mm_unpackhi_epi16(lo, zero));
            vc[2] = _mm_add_epi32(vc[2], _mm_unpacklo_epi16(hi, zero));
            vc[3] = _mm_add_epi32(vc[3], _mm_unpackhi_epi16(hi, zero));
            for (unsigned q = 0; q < 4; ++q)
                vd[q] = _mm_add_epi32(vd[q], vc[q]);
        }
        for (unsigned q = 0; q < 4; ++q) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 4 * q), vc[q]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * q), vd[q]);
        }
#else
        std::fill(c, c + kBlock, 0u);
        std::fill(d, d + kBlock, 0u);
        for (std::size_t k = 0; k < blocks; ++k, bytes += kBlock)
            for (unsigned p = 0; p < kBlock; ++p) {
                c[p] += bytes[p];
                d[p] += c[p];
            }
#endif
        std::uint64_t sum_c = 0, sum_d = 0, weighted = 0;
        for (unsigned p = 0; p < kBlock; ++p) {
            sum_c += c[p];
            sum_d += d[p];
            weighted += std::uint64_t(p) * c[p];
        }
        b = (b + kBlock * blocks * a + kBlock * sum_d - weighted) % kMod;
        a = (a + sum_c) % kMod;
        n -= kBlock * blocks;
    }
    for (; n > 0; --n) {
        a += *bytes++;
        b += a;
    }
    return std::uint32_t((b % kMod) << 16 | (a % kMod));
}

bool k01_decode_zlib(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length)
{
    // One stream from the whole payload into the whole destination, as a
    // one-call decompression does it: bytes after the end of the stream are
    // ignored; a stream that wants more input or more room fails.
    //
    // zlib checks the stream's header and its Adler-32 trailer itself when
    // it reads the stream with them; here it reads the deflate data alone
    // and the header and trailer are checked around it, with the checksum
    // computed by k01_adler32, which takes a fraction of zlib's time for it
    // (a fifth of the decompression). The header is refused as zlib refuses
    // it: a check value that is not a multiple of 31, a method other than
    // deflate, a window above 32 KB, or a preset dictionary (whose stream
    // this reader could not decode).
    const std::uint32_t capacity = *dest_length;
    *dest_length = 0;
    if (src_length < 2)
        return false;
    const unsigned cmf = src[0], flg = src[1];
    if ((cmf << 8 | flg) % 31 != 0 || (cmf & 0x0F) != Z_DEFLATED || (cmf >> 4) > 7 || (flg & 0x20))
        return false;
    z_stream z{};
    z.zalloc = zlib_alloc;
    z.zfree = zlib_free;
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef *>(src + 2); // not written by the decoder
    z.avail_in = src_length - 2;
    z.next_out = dest;
    z.avail_out = capacity;
    int err;
    do
        err = inflate(&z, Z_NO_FLUSH);
    while (err == Z_OK);
    const std::uint32_t produced = capacity - z.avail_out;
    const std::uint8_t *trailer = z.next_in;
    const std::uint32_t after = z.avail_in;
    inflateEnd(&z);
    *dest_length = produced;
    if (err != Z_STREAM_END || after < 4)
        return false;
    const std::uint32_t carried = std::uint32_t(trailer[0]) << 24 | std::uint32_t(trailer[1]) << 16 |
                                  std::uint32_t(trailer[2]) << 8 | trailer[3];
    return k01_adler32(1, dest, produced) == carried;
}
