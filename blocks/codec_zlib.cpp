// zlib block payloads.
#include <zlib.h>

#include "blocks/block_codecs.h"

bool k01_decode_zlib(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length)
{
    uLongf n = *dest_length;
    if (uncompress(dest, &n, src, src_length) != Z_OK)
        return false;
    *dest_length = std::uint32_t(n);
    return true;
}
