// Placeholder: nothing is expanded yet.
#include "expand/expand_record.h"
#include "reader/reader_state.h"

void k01_expand_state_init(k01_reader *reader)
{
    reader->options = k01_expand_t{3, 1, 1, 0, 1, 1, 1, 0};
}

std::uint16_t k01_expand_record(k01_reader *, std::uint16_t, std::uint16_t *type_out, k01_status *)
{
    *type_out = 65535;
    return 0;
}
