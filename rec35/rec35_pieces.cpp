// Record 35 hooks of the framing and the expansion. Type-35 pieces and
// sub-records are not handled yet; these pass records on and deliver nothing.
#include "rec35/rec35_pieces.h"

std::int16_t rec35_take_piece(k01_reader *, std::int16_t block_result, k01_status *)
{
    return block_result;
}

std::uint16_t rec35_expand(k01_reader *, std::uint16_t *type_out, k01_status *)
{
    *type_out = 65535;
    return 0;
}
