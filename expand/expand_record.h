// Expansion of a framed K0x record into its decoded structure.
#pragma once

#include <cstdint>

#include "reader/k01_status.h"

struct k01_reader;

std::uint16_t k01_expand_record(k01_reader *reader, std::uint16_t type_hint, std::uint16_t *type_out, k01_status *status);
