// bzip2 block payloads.
#include <bzlib.h>

#include "blocks/block_codecs.h"

bool k01_decode_bzip2(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length)
{
    unsigned int n = *dest_length;
    // The library's interface takes non-const pointers; it does not write the source.
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(dest), &n,
                                   const_cast<char *>(reinterpret_cast<const char *>(src)), src_length, 0, 0) != BZ_OK)
        return false;
    *dest_length = n;
    return true;
}
