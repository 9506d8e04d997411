// Working state of the K0x block and stream framing, held in the reader.
#pragma once

#include <cstdint>

struct k01_block_state {
    std::uint8_t placeholder;
};

struct k01_reader;
// Initial values of the framing state (called once by k01_reader_create on a
// zero-filled reader).
void k01_block_state_init(k01_reader *reader);
