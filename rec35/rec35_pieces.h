// Record 35: the assembly of type-35 pieces taken from block files, and the
// decoding of an assembled type-35 record.
#pragma once

#include <cstdint>

#include "k01/k01_status.h"

struct k01_reader;

// Every record that the block framing takes from a decoded block passes here
// with the block step's result (a record type, 0 for none, -1 on failure).
// Returns the record type to deliver, 0 when the record is kept back, or -1
// with the status set. Type-35 pieces are not assembled yet: every result is
// passed on unchanged.
std::int16_t rec35_take_piece(k01_reader *reader, std::int16_t block_result, k01_status *status);

// Decodes the assembled type-35 record into its sub-record; writes the type
// the record is delivered as to `*type_out` and returns its DAT length, or 0.
// Sub-records are not decoded yet: nothing is delivered (type 65535).
std::uint16_t rec35_expand(k01_reader *reader, std::uint16_t *type_out, k01_status *status);
