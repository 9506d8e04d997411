// Decoders of plain K0x records.
//
// Each decoder reads the plain record in full form `rec` (lead byte 0x02,
// length low byte, type, fourth byte, body, checksum, end byte 0x03), fills
// the decoded structure that the DAT twin of the record fills, writes the
// reader's current header as a DAT record of that type would have it, and
// returns the record's DAT length (0 when nothing is delivered). `type` is the
// framed record type (for instance 54 for a record delivered as type 11).
// Bytes beyond `rec` read as zero.
#pragma once

#include <cstdint>

#include "reader/k01_bytes.h"
#include "reader/reader_state.h"

typedef std::uint16_t (*k01_k0x_decoder)(k01_reader *reader, k01_bytes rec, std::uint16_t type);

std::uint16_t k01_k0x_rec5(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec11(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec12(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_body_copy(k01_reader *reader, k01_bytes rec, std::uint16_t type); // 14, 23
std::uint16_t k01_k0x_rec15(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec16(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec17(k01_reader *reader, k01_bytes rec, std::uint16_t type); // expandRec17
std::uint16_t k01_k0x_rec19(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec21(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec22(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec24(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec25(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec26(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec27(k01_reader *reader, k01_bytes rec, std::uint16_t type); // expandRec27
std::uint16_t k01_k0x_rec28(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec29(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec30(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec31(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec32(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec33(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec34(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec40(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec98(k01_reader *reader, k01_bytes rec, std::uint16_t type);
std::uint16_t k01_k0x_rec99(k01_reader *reader, k01_bytes rec, std::uint16_t type);
