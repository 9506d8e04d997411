// The reader context. Internal to the library: programs use include/k01/k01.h.
//
// A reader is one zero-filled heap block holding every buffer and every piece
// of working state, allocated once at creation; nothing is allocated per
// record or per block afterwards.
#pragma once

#include <cstdint>

#include "blocks/block_state.h"
#include "expand/compressed_epochs.h"
#include "expand/epoch_align.h"
#include "expand/expand_state.h"
#include "expand/packed_records.h"
#include "k01/k01.h"
#include "reader/diagnostics.h"
#include "rec35/rec35_pieces.h"

// Longest DAT record (its length field is 16 bits), plus one byte of slack.
constexpr std::size_t K01_DAT_IMAGE_SIZE = 65536;

// One buffer per decoded record type, each of the capacity in
// k01_record_capacity. The body buffer serves the DAT types 14, 22, 23, 24
// and the K0x types 14 and 23; K0x types 22 and 24 have structures of their own.
struct k01_record_buffers {
    alignas(8) std::uint8_t rec0[78];
    alignas(8) std::uint8_t rec5[106];
    alignas(8) std::uint8_t rec11[142];
    alignas(8) std::uint8_t rec12[832];
    alignas(8) std::uint8_t body[252];
    alignas(8) std::uint8_t rec15[120];
    alignas(8) std::uint8_t rec16[250];
    alignas(8) std::uint8_t rec17[1937];
    alignas(8) std::uint8_t rec19[259];
    alignas(8) std::uint8_t rec20[264];
    alignas(8) std::uint8_t rec21[186];
    alignas(8) std::uint8_t rec22[213];
    alignas(8) std::uint8_t rec24[104];
    alignas(8) std::uint8_t rec25[204];
    alignas(8) std::uint8_t rec26[139];
    alignas(8) std::uint8_t rec27[22021];
    alignas(8) std::uint8_t rec28[214];
    alignas(8) std::uint8_t rec29[571];
    alignas(8) std::uint8_t rec30[343];
    alignas(8) std::uint8_t rec31[260];
    alignas(8) std::uint8_t rec32[99];
    alignas(8) std::uint8_t rec33[464];
    alignas(8) std::uint8_t rec34[1254];
    alignas(8) std::uint8_t rec35[288]; // rec35_content_t
    alignas(8) std::uint8_t rec40[187];
    alignas(8) std::uint8_t rec98[1032];
    alignas(8) std::uint8_t rec99[4103];
    alignas(8) std::uint8_t rec101[42];
    alignas(8) std::uint8_t rec102[833];
};

struct k01_reader {
    std::uint8_t header[4];          // current record header
    std::uint8_t k0x_layout_22;      // 1 when the last type-22 record filled rec22 (K0x form)
    std::uint8_t k0x_layout_24;      // likewise for type 24
    // Satellite entries of rec.rec27 that may hold something: every entry
    // from this one on holds zeros. The DAT decoder and the expansion of
    // type 27 clear only the entries below it and set it to what they wrote;
    // the other writers of rec.rec27 set it to K01_MEAS_MAX_SVS.
    std::uint8_t rec27_svs_used;
    k01_record_buffers rec;

    // DAT framing: the record being read, header included, and how many of
    // its bytes the input actually held.
    std::uint32_t dat_length;
    std::uint32_t dat_consumed; // bytes the last DAT read took: junk, then the record's
    std::uint32_t dat_written;  // how far dat_image was ever written (zeros beyond)
    alignas(8) std::uint8_t dat_image[K01_DAT_IMAGE_SIZE];

    k01_block_state blocks;   // K0x framing, Huffman cursor
    k01_expand_state expand;  // K0x expansion working state
    k01_compressed_state compressed; // reference epochs of the compressed measurement records
    rec35_reader_t rec35;     // Record 35 assembly and decoders
    k01_expand_t options;     // measurement expansion options
    k01_packed_state packed;  // state of the packed record forms
    k01_align_state_t align;  // epoch alignment
    k01_align_events_t align_events; // type-17 events of the last dropped epoch
    std::uint8_t dat_skip[32]; // bit t set: DAT records of type t are not decoded (all clear by default)
    k01_diag_sink diag;        // where the lines of this reader's reads go (kept by a reset)
};

// Typed access to a decoded structure: k01_rec<rec21_t>(reader->rec.rec21).
template <class T, std::size_t N>
inline T *k01_rec(std::uint8_t (&buffer)[N])
{
    static_assert(sizeof(T) == N, "decoded structure does not match its buffer");
    return reinterpret_cast<T *>(buffer);
}
