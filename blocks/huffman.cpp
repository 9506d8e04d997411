// Placeholder until the static Huffman code is built.
#include "blocks/huffman.h"

bool k01_huffman_build() { return true; }
bool k01_huffman_free() { return true; }
