// Reading a K0x block file one block ahead (k01_reader_set_read_ahead).
//
// By default the reader takes from the stream only the bytes of the block
// whose records it delivers. With read-ahead on, once a data block has been
// decoded the reader also reads the whole next block from the stream and, if
// it is a zlib block, a second thread decompresses it while the records of
// the current block are delivered and decoded. When the current block's
// records are all taken, the block read ahead goes through the framing as if
// its bytes had just been read, and its decompression is taken from the
// second thread instead of being done again: every record, status and
// structure is the same as without read-ahead; only the stream's position
// runs up to one block ahead of the records delivered.
//
// Bytes read ahead that do not make a whole zlib block that fits (another
// kind, a head of a block too long, the end of the input) are handed to the
// framing at once, as bytes it has collected; they are no more than the
// framing would have collected before examining them.
#pragma once

#include <cstdint>
#include <cstdio>

struct k01_reader;
struct k01_block_state;

// Starts (on != 0) or stops read-ahead; false when it could not be started
// (memory or thread), in which case the reader reads as by default.
bool k01_block_ahead_enable(k01_reader *reader, bool on);

// Stops the second thread and frees the read-ahead state (reader reset and
// destroy). A block read ahead and not yet delivered is lost with it.
void k01_block_ahead_release(k01_block_state &b);

// The read loop's side, when no record is pending: moves the block read
// ahead into raw_block, all but its last byte, and gives that byte, which
// the caller passes to the framing step like a byte just read. False when no
// block is held.
bool k01_block_ahead_take(k01_block_state &b, std::uint8_t *last_byte);

// For the zlib block at the front of raw_block that k01_block_ahead_take
// moved in: its decompression as the second thread made it, which becomes
// the current decoded block (k01_decoded_block) without being copied, with
// its success and length (as k01_decode_zlib reports them). False when the
// block is not one the second thread decompressed.
bool k01_block_ahead_result(k01_block_state &b, bool *ok, std::uint32_t *length);

// Notes that a data block has just been decoded.
void k01_block_ahead_note_decoded(k01_block_state &b);

// The count of bytes taken from the stream ahead of the records delivered:
// a block held and not yet moved in, and bytes handed to the framing while
// records of the current block are still pending. The stream's position less
// this count is the position it would have without read-ahead.
std::uint32_t k01_block_ahead_unread(const k01_block_state &b);

// After every framing step: drops a decompression that the step did not use
// and, after a block was decoded, reads the next block ahead.
void k01_block_ahead_after_step(k01_reader *reader, std::FILE *stream);
