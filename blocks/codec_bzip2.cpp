// bzip2 block payloads.
#include <bzlib.h>

#include "blocks/block_codecs.h"
#include "blocks/codec_memory.h"

namespace {

void *bzip2_alloc(void *, int items, int size)
{
    return k01_codec_alloc(std::size_t(items) * std::size_t(size));
}

void bzip2_free(void *, void *p)
{
    k01_codec_free(p);
}

} // namespace

bool k01_decode_bzip2(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length)
{
    // One call over the whole payload into the whole destination, as a
    // buffer-to-buffer decompression does it: only a finished stream succeeds.
    bz_stream s{};
    s.bzalloc = bzip2_alloc;
    s.bzfree = bzip2_free;
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
        *dest_length = 0;
        return false;
    }
    // The library's interface takes non-const pointers; it does not write the source.
    s.next_in = const_cast<char *>(reinterpret_cast<const char *>(src));
    s.avail_in = src_length;
    s.next_out = reinterpret_cast<char *>(dest);
    s.avail_out = *dest_length;
    const int ret = BZ2_bzDecompress(&s);
    *dest_length -= s.avail_out;
    BZ2_bzDecompressEnd(&s);
    return ret == BZ_STREAM_END;
}
