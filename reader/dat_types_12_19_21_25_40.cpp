// Placeholder decoders: nothing is decoded yet for these types.
#include "reader/dat_decoders.h"

int k01_dat_rec12(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec19(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec21(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec25(k01_reader *, k01_bytes) { return 0; }
int k01_dat_rec40(k01_reader *, k01_bytes) { return 0; }
