// Working state of the K0x record expansion, held in the reader.
#pragma once

#include <cstdint>

#include "blocks/block_state.h"

struct k01_expand_state {
    // Zero-filled work areas that persist from record to record, used by the
    // expansion of record types 19, 17 and 27.
    alignas(8) std::uint8_t work19[44];
    alignas(8) std::uint8_t work17[3874];
    alignas(8) std::uint8_t work27[44042];

    // The plain record in full form that the decoders read: the framed record
    // itself, or what a pre-decoder rebuilt from a packed one.
    k01_record_image expanded_record;
    // Records delivered of the two epoch-alignment pairs: A (types 11 and 29)
    // and B (types 17 and 27). They only grow.
    std::uint32_t delivered_a;
    std::uint32_t delivered_b;
    // Epoch alignment intervals in seconds, of pair A and pair B; 0 (or NaN)
    // switches the alignment off.
    float alignIntervalA;
    float alignIntervalB;
    // Status a decoder sets when it refuses its record (type 99: a zlib
    // payload that does not decode gives K01_ZLIB_FAILED). The dispatcher
    // clears it before a decoder runs and reports it when it is set.
    std::uint8_t decoder_status;
};

struct k01_reader;
// Initial values of the expansion state and the option defaults (called once
// by k01_reader_create on a zero-filled reader).
void k01_expand_state_init(k01_reader *reader);
