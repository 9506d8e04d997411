// Every decoded record structure of the K01 library. Structures are packed,
// hold numbers in host order, and are exactly the size of their reader buffer
// (k01_record_capacity).
#pragma once

#include "rec_k0x_types.h"
#include "meas_epoch.h"
#include "rec_types.h"
#include "rec_week_types.h"
