// Stored block payloads.
#include <cstring>

#include "blocks/block_codecs.h"

// Copies the payload unchanged; `*dest_length` enters as capacity and leaves as size.
bool k01_decode_stored(std::uint8_t *dest, std::uint32_t *dest_length, const std::uint8_t *src, std::uint32_t src_length)
{
    if (src_length > *dest_length)
        return false;
    // memcpy requires valid pointers even for zero bytes.
    if (src_length)
        std::memcpy(dest, src, src_length);
    *dest_length = src_length;
    return true;
}
