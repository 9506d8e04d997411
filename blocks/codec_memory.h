// Working memory of the block decoders (zlib, bzip2, Brotli).
//
// Each block is decoded by a decoder state created for it and ended after it,
// so a block never sees anything of the block before. What is kept is only
// the memory under those states: a bzip2 state asks for up to 3.6 MB per
// block, and taking it from the system again for every block (mapping it and
// faulting its pages in) costs more than decoding a small block. Freed
// memory stays with the thread that decoded the block, a few pieces of it,
// and goes back to the system when the thread ends. The decoders initialise
// the memory they use, so reusing it changes no result.
#pragma once

#include <cstddef>

// Memory of at least `size` bytes, or none.
void *k01_codec_alloc(std::size_t size);
// Gives back memory from k01_codec_alloc (none is allowed).
void k01_codec_free(void *p);
