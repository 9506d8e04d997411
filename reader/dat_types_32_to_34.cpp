// Placeholder decoders: nothing is decoded yet for these types.
#include "reader/dat_decoders.h"

int k01_dat_rec32(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec33(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec34(k01_reader *, k01_bytes) { return 0; }
