// Static-Huffman block payloads.
#include <cstring>

#include "blocks/block_codecs.h"

k01_huffman_block k01_decode_huffman_block(k01_huffman_cursor *cursor, std::uint8_t *dest, std::uint32_t *dest_length,
                                           const std::uint8_t *src, std::uint32_t src_length)
{
    k01_huffman_prepare();
    const std::uint32_t capacity = *dest_length;
    std::uint32_t n = 0;
    std::uint8_t out[4];
    for (std::uint32_t i = 0; i < src_length; ++i) {
        const std::uint8_t got = k01_huffman_decode_byte(cursor, src[i], out, 0);
        if (got == K01_HUFFMAN_END_REACHED)
            continue;
        // The payload's length says nothing about how much it decodes to: stop
        // at the capacity instead of writing past it.
        if (got > capacity - n) {
            *dest_length = n;
            return k01_huffman_block::overflow;
        }
        std::memcpy(dest + n, out, got);
        n += got;
    }
    *dest_length = n;
    return n ? k01_huffman_block::decoded : k01_huffman_block::empty;
}
