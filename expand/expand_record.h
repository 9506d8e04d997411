// Expansion of a framed K0x record into its decoded structure.
#pragma once

#include <cstdint>

#include "k01/k01_status.h"

struct k01_reader;

// Expands the record that the framing left in the reader's record image (its
// type is the reader's last record type; `type_hint` is not used): rebuilds a
// packed record into plain form, checks the end byte and, for records that
// carry one, the checksum, and decodes it into the structure of its type and
// the current header. Writes the delivered type to `*type_out` (65535 for a
// type without decoder) and returns the record's DAT length, or 0 when
// nothing is delivered (status 7 pre-decoder failure, 5 no end byte, 2 bad
// checksum).
std::uint16_t k01_expand_record(k01_reader *reader, std::uint16_t type_hint, std::uint16_t *type_out, k01_status *status);
