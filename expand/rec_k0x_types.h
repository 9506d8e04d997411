// Decoded structures that only K0x files fill: rec22_t and rec24_t.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/k01_layout.h"
