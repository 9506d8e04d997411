// Placeholder decoders: nothing is decoded yet for these types.
#include "reader/dat_decoders.h"

int k01_dat_rec98(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec99(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec101(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec102(k01_reader *, k01_bytes) { return 0; }
