// Field readers of K0x records.
//
// K0x records store numbers big-endian, often as integers of the smallest
// fitting width scaled by a power of two. Positions are offsets into a record
// buffer; bytes past the end of the record read as zero.
#pragma once

#include <cstdint>

#include "reader/k01_bytes.h"

std::uint8_t k01_get_u8(k01_bytes rec, std::uint16_t pos);
// `width` bytes as an unsigned big-endian number; width 0 gives 0; of more
// than four bytes only the last four count.
std::uint32_t k01_get_uint(k01_bytes rec, std::uint16_t pos, unsigned width);
float k01_get_f32(k01_bytes rec, std::uint16_t pos);
double k01_get_f64(k01_bytes rec, std::uint16_t pos);
// An integer of `width` bytes (1 to 8) times 2^exponent. The first min(width,
// 4) bytes are the high part (signed when `is_signed`), the rest an unsigned
// low part.
double k01_get_scaled(k01_bytes rec, std::uint16_t pos, unsigned width, int exponent, bool is_signed);
void k01_get_bytes(void *dst, k01_bytes rec, std::uint16_t pos, std::uint16_t count);
