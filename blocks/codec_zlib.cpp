// zlib block payloads.
#include <zlib.h>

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

bool k01_decode_zlib(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length)
{
    // One stream from the whole payload into the whole destination, as a
    // one-call decompression does it: bytes after the end of the stream are
    // ignored; a stream that wants more input or more room fails.
    z_stream z{};
    z.zalloc = zlib_alloc;
    z.zfree = zlib_free;
    if (inflateInit(&z) != Z_OK) {
        *dest_length = 0;
        return false;
    }
    z.next_in = const_cast<Bytef *>(src); // not written by the decoder
    z.avail_in = src_length;
    z.next_out = dest;
    const std::uint32_t capacity = *dest_length;
    z.avail_out = capacity;
    int err;
    do
        err = inflate(&z, Z_NO_FLUSH);
    while (err == Z_OK);
    *dest_length = capacity - z.avail_out;
    inflateEnd(&z);
    return err == Z_STREAM_END;
}
