// Decoded structures of the week-carrying DAT record types 5, 26, 12, 19, 21, 25 and 40, with their layout tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/k01_layout.h"
