// Placeholder decoders: nothing is decoded yet for these types.
#include "reader/dat_decoders.h"
#include "reader/rec_types.h"

int k01_dat_rec0(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec11(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec15(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec16(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec20(k01_reader *, k01_bytes) { return 0; }
