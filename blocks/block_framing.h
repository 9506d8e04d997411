// K0x block and stream framing.
//
// K00, K01, K02 and K04 files are read one byte per step and cut into
// records. The first ten bytes decide the layout for the rest of the file:
//
//  - a block file starts with a file header block: 00 00 00 xx followed by
//    the kind-0 magic (or the kind-8 magic). It is a sequence of blocks
//    (kind byte, 24-bit length L of what follows the first four bytes, a magic
//    for most kinds, payload) whose decoded payloads hold runs of records;
//  - anything else is a stream file: framed records back to back, every byte
//    of them coded with the static Huffman code in K01, K02 and K04 files.
//
// Whatever the layout, a delivered record sits in the reader's record image
// in full form and `last_record_type` holds its type.
//
// Block-file states (fields of k01_block_state):
//
//   collecting  -- bytes go into raw_block until the block is complete
//       | block decoded                         ^ block's records all taken
//       v                                       |
//   delivering  -- records_pending: records come out of decoded_block, one
//       |          per step, without reading a byte
//       | codec failure / block too long
//       v
//   searching   -- resyncing: every new byte is tested as the start of a
//                  plausible block; the first one found resumes collecting
//
// A block that the reader refuses for good (kind above 7, a scrambled block
// while descrambling is off, a refused file header) stays at the front of
// raw_block and fails again on every later step.
#pragma once

#include <cstdint>
#include <cstdio>

#include "blocks/block_state.h"
#include "k01/k01_status.h"

struct k01_reader;

// Frames the next record into the reader's record image. Returns its type
// (> 0), or -1 with the status set on failure or at the end of the input
// (status 1). Records still pending in a decoded block are delivered before
// the end of the input is reported. `huffman_stream` is 1 for K01, K02 and
// K04 (a stream file's bytes are Huffman-coded) and 0 for K00.
std::int16_t k01_next_framed_record(k01_reader *reader, std::FILE *stream, int huffman_stream, k01_status *status);

// One framing step. `have_byte` is 0 when `records_pending` was set: then no
// byte is passed and the step continues with what the reader holds. Returns 0
// (no record yet), a record type, or -1 with the status set.
std::int16_t k01_frame_byte(k01_reader *reader, int have_byte, std::uint8_t byte, int huffman_stream,
                            k01_status *status);

// One step of the stream framer: takes the byte in (decoding it when
// `huffman_stream`) and returns a record type when a record is complete, 0
// when none is, or -1 with the status set (2 bad checksum, 3 bad length, 6 end
// symbol between records). Without a byte it goes on with the bytes it holds.
// After a non-zero result k01_stream_has_work tells whether the bytes it
// holds may complete another record without a new byte.
std::int16_t k01_stream_frame_byte(k01_stream_framer *framer, int have_byte, std::uint8_t byte, k01_status *status,
                                   int huffman_stream, k01_record_image *image);
bool k01_stream_has_work(const k01_stream_framer *framer);

// Fast path of the stream framer for the bytes in the middle of a record:
// reads from `stream` and appends what each byte yields, as long as no byte
// can complete the record (its length is known and more than three bytes
// short); between records, drops what the bytes yield up to the next lead
// byte. The same as that many steps, without the per-step examination, but
// for what every step leaves in last_record_type (0), which the caller sets
// when the fill took a byte. Returns whether it did.
bool k01_stream_fill(k01_stream_framer *framer, std::FILE *stream, int huffman_stream);

// Fast path of block collection: once a block's length is known, reads all
// its bytes but the last in one go; during a search, reads the bytes that
// cannot complete a plausible block start. The same as that many steps,
// each of which would only append its byte (last_record_type as for
// k01_stream_fill). Returns whether it took a byte.
bool k01_block_fill(k01_reader *reader, std::FILE *stream);

// Block framing: append the byte (if any), complete and decode a block, and
// take the next record from the decoded block.
std::int16_t k01_block_take_byte(k01_reader *reader, int have_byte, std::uint8_t byte, k01_status *status);

// Examines raw_block: 0 = the block is not complete yet, 1 = a block was
// consumed (data or file header), 0xFF = failure (status set).
std::uint8_t k01_block_complete(k01_reader *reader, k01_status *status);

// The resynchronisation search: true when it found and decoded a data block.
bool k01_block_resync(k01_reader *reader, k01_status *status);

// Takes the next record from decoded_block into the record image, rebuilding
// a compact record into full form. Returns its type, 0 when there is none, or
// -1 with status 7 when the decoded block holds a record that cannot be
// taken.
std::int16_t k01_block_next_record(k01_reader *reader, k01_status *status);
