// Record 35: the assembly of type-35 pieces taken from block files into
// sub-records, their dispatch by subtype, and the reader's Record 35 state.
//
// A type-35 record in full form carries one piece of a sub-record: after the
// lead byte, length, type and the fourth byte (length bits 8-11 in bits 0-3,
// the piece code in bits 4-5) come the subtype and the sub-subtype as
// unsigned LEB128 numbers, then the piece's bytes up to the checksum. Piece
// codes: 0 whole, 1 first, 2 middle, 3 last. Sub-subtypes: 0 the writer's
// schema text, 1 a key record, any other a delta record.
#pragma once

#include <cstdint>

#include "k01/k01_status.h"
#include "k01/rec35_types.h"

struct k01_reader;
struct rec35_decoder_t;

// The Record 35 state of a reader (a member of k01_reader).
struct rec35_reader_t {
    rec35_buffer_t assembly;             // the sub-record being assembled, or the last one completed
    std::uint8_t expect_continuation;    // after a first or middle piece
    std::uint8_t in_progress;            // while a sub-record is incomplete
    rec35_decoder_t *decoders[REC35_SLOTS]; // one per decoded subtype, slot order, created on first use
    std::uint8_t hide_schema_records;    // schema sub-records are taken in, not delivered (always 1)
};

// Set-up at the reader's creation (and reset): empties the assembly (keeping
// its memory), clears the flags, resets every existing decoder (schema not
// loaded, versions 0, key record required).
k01_status rec35_reader_init(rec35_reader_t *state, k01_status *status);
// Frees the assembly and every decoder state with all it owns.
k01_status rec35_reader_release(rec35_reader_t *state, k01_status *status);
// Frees what the type-35 content owns: the payload, every plain structure,
// the raw copies.
k01_status rec35_content_release(rec35_content_t *content, k01_status *status);
// Every existing decoder requires a key record next; the status passes through.
k01_status rec35_invalidate(rec35_reader_t *state, k01_status *status);

// Every record that the block framing takes from a decoded block passes here
// with the block step's result (a record type, 0 for none, -1 on failure).
// Returns the record type to deliver (35 once a sub-record is complete), 0
// when nothing is delivered yet, or -1 with the status set (7, 17 or 18).
std::int16_t rec35_take_piece(k01_reader *reader, std::int16_t block_result, k01_status *status);

// The type-35 handler of the expansion: decodes the completed sub-record,
// sets the current header to 74 00 00 23, relabels satellite systems when
// the sys7ToSys10 option is on, writes the delivered type (35, 0 or 65535)
// to `*type_out` and returns the sub-record's length (0 when nothing is
// delivered; a length above 65535 is reported as 65535).
std::uint16_t rec35_expand(k01_reader *reader, std::uint16_t *type_out, k01_status *status);

// Decodes the completed sub-record by its subtype and says what to deliver:
// type 35 with the assembly length, type 0 (a schema taken in), or 65535
// with length 0 after a decoder's failure.
// `defer_plain` and `relabel` as rec35_decode_subrecord takes them.
void readRec35BufferContent(rec35_reader_t *state, rec35_content_t *content, std::uint16_t *type_out,
                            std::uint32_t *length_out, k01_status *status, bool defer_plain = false,
                            bool relabel = false);

// The expansion's post-step, for a subtype with a conversion whose option is
// on: a decoded key or delta sub-record (sub-subtype 1 or 2) becomes a
// record of the converted type; any other sub-subtype, the writer's schema
// included, becomes type 65535 with length 0. A sub-record that failed to
// decode is left as it is. Returns the length to deliver.
std::uint16_t rec35_post_step(k01_reader *reader, std::uint16_t *type_out, std::uint16_t length,
                              k01_status *status);

// The plain structure of the last decoded sub-record of `subtype`, or none;
// one whose building was deferred (rec35_decode_subrecord) is built now.
const void *rec35_plain_of(k01_reader *reader, std::uint64_t subtype);
