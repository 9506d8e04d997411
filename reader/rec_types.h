// Decoded structures of the DAT record types 0, 11, 15, 16, 17, 20, 28 to 34, 98, 99, 101 and 102, with their layout tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/k01_layout.h"
