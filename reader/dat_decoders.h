// Decoders of DAT record bodies.
//
// Each decoder reads the record `rec` (header included, exactly the bytes of
// the record's declared length that the input held) and fills the reader's
// decoded structure of its type. Bytes beyond `rec` read as zero; nothing is
// ever read from an earlier, longer record left in the image. Each returns 0.
#pragma once

#include <array>

#include "reader/k01_bytes.h"
#include "reader/reader_state.h"

typedef int (*k01_dat_decoder)(k01_reader *reader, k01_bytes rec);

int k01_dat_rec0(k01_reader *reader, k01_bytes rec);
int k01_dat_rec5(k01_reader *reader, k01_bytes rec);
int k01_dat_rec11(k01_reader *reader, k01_bytes rec);
int k01_dat_rec12(k01_reader *reader, k01_bytes rec);
int k01_dat_body_copy(k01_reader *reader, k01_bytes rec); // types 14, 22, 23, 24
int k01_dat_rec15(k01_reader *reader, k01_bytes rec);
int k01_dat_rec16(k01_reader *reader, k01_bytes rec);
int k01_dat_rec17(k01_reader *reader, k01_bytes rec);
int k01_dat_rec19(k01_reader *reader, k01_bytes rec);
int k01_dat_rec20(k01_reader *reader, k01_bytes rec);
int k01_dat_rec21(k01_reader *reader, k01_bytes rec);
int k01_dat_rec25(k01_reader *reader, k01_bytes rec);
int k01_dat_rec26(k01_reader *reader, k01_bytes rec);
int k01_dat_rec27(k01_reader *reader, k01_bytes rec);
int k01_dat_rec28(k01_reader *reader, k01_bytes rec);
int k01_dat_rec29(k01_reader *reader, k01_bytes rec);
int k01_dat_rec30(k01_reader *reader, k01_bytes rec);
int k01_dat_rec31(k01_reader *reader, k01_bytes rec);
int k01_dat_rec32(k01_reader *reader, k01_bytes rec);
int k01_dat_rec33(k01_reader *reader, k01_bytes rec);
int k01_dat_rec34(k01_reader *reader, k01_bytes rec);
int k01_dat_rec40(k01_reader *reader, k01_bytes rec);
int k01_dat_rec98(k01_reader *reader, k01_bytes rec);
int k01_dat_rec99(k01_reader *reader, k01_bytes rec);
int k01_dat_rec101(k01_reader *reader, k01_bytes rec);
int k01_dat_rec102(k01_reader *reader, k01_bytes rec);

// The high length byte of each record type: 0xFF for the types with 16-bit
// lengths, 0 for those whose byte 2 is a subtype. A table indexed by the type
// byte, so that the length costs no branch (types follow each other in no
// order a predictor could learn) and nothing is built per record.
inline constexpr std::array<std::uint8_t, 256> k01_dat_high_length = [] {
    std::array<std::uint8_t, 256> a{};
    for (unsigned t : {12u, 17u, 27u, 29u, 98u, 99u})
        a[t] = 0xFF;
    return a;
}();

// The length of the record whose four header bytes are at `h` (what the
// public k01_dat_record_length returns), inline for the framing of every
// record.
inline std::size_t k01_dat_length(const std::uint8_t *h)
{
    return h[1] + (std::size_t(h[2] & k01_dat_high_length[h[3]]) << 8);
}

// Framing of one DAT record into the reader's record image; see dat_framing.cpp.
int k01_dat_frame_record(k01_reader *reader, std::uint16_t *type_out, std::FILE *stream, k01_status *status);
void k01_dat_decode_record(k01_reader *reader);
// Copies the header of the record `rec` (at least its four header bytes)
// into the reader and decodes it.
void k01_dat_decode(k01_reader *reader, k01_bytes rec);
int k01_dat_read_record(k01_reader *reader, std::FILE *stream, k01_status *status);
