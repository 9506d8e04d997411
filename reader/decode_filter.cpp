// Which DAT record types a reader decodes.
#include <cstring>

#include "reader/reader_state.h"

void k01_reader_decode_only(k01_reader_t *reader, const std::uint8_t *types, std::size_t count)
{
    // A set bit means skip: start with all types skipped, or none when the list is empty.
    std::memset(reader->dat_skip, count ? 0xFF : 0, sizeof reader->dat_skip);
    // Type 33 clears bit 1 of byte 4; duplicates are harmless.
    for (std::size_t i = 0; i < count; ++i)
        reader->dat_skip[types[i] / 8] &= std::uint8_t(~(1u << (types[i] % 8)));
}
