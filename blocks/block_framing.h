// K0x block and stream framing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "reader/k01_status.h"

struct k01_reader;

// Frames the next K0x record into the reader's record image. Returns its type
// (> 0), or -1 with the status set on failure or at the end of the input.
std::int16_t k01_next_framed_record(k01_reader *reader, std::FILE *stream, int huffman_stream, k01_status *status);
