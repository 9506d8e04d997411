// The static Huffman code of K01, K02 and K04 files.
#pragma once

bool k01_huffman_build();
bool k01_huffman_free();
