// Placeholder: K0x files are not read yet.
#include "blocks/block_framing.h"
#include "blocks/block_state.h"

void k01_block_state_init(k01_reader *) {}

std::int16_t k01_next_framed_record(k01_reader *, std::FILE *, int, k01_status *status)
{
    *status = K01_UNSUPPORTED_FILE;
    return -1;
}
