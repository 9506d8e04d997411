// Placeholder decoders: nothing is decoded yet for these types.
#include "reader/dat_decoders.h"

int k01_dat_rec5(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec26(k01_reader *, k01_bytes) { return 0; }
