// Working state of the K0x record expansion, held in the reader.
#pragma once

#include <cstdint>

struct k01_expand_state {
    // Zero-filled work areas that persist from record to record, used by the
    // expansion of record types 19, 17 and 27.
    alignas(8) std::uint8_t work19[44];
    alignas(8) std::uint8_t work17[3874];
    alignas(8) std::uint8_t work27[44042];
    // Status a decoder sets when it refuses its record (type 99: a zlib
    // payload that does not decode gives K01_ZLIB_FAILED). The dispatcher
    // clears it before a decoder runs and reports it when it is set.
    std::uint8_t decoder_status;
};

struct k01_reader;
// Initial values of the expansion state and the option defaults (called once
// by k01_reader_create on a zero-filled reader).
void k01_expand_state_init(k01_reader *reader);
