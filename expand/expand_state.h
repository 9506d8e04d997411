// Working state of the K0x record expansion, held in the reader.
#pragma once

#include <cstdint>

struct k01_expand_state {
    std::uint8_t placeholder;
};

struct k01_reader;
// Initial values of the expansion state and the option defaults (called once
// by k01_reader_create on a zero-filled reader).
void k01_expand_state_init(k01_reader *reader);
