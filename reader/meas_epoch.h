// The decoded measurement epoch of record type 27 (k01_meas_epoch_t).
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/k01_layout.h"
