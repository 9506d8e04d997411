// The stream framer: framed records of a stream file, assembled byte by byte.
//
// The assembly buffer holds the start of the record being assembled. An input
// byte first yields 0 to 3 bytes (one when the stream is not Huffman-coded)
// into the framer's output area; those go into the buffer one at a time, and
// after each the buffer is examined. When a record completes (or is refused)
// while output bytes are left, or while the buffer may already hold the next
// record, the step returns at once and k01_stream_has_work asks for a step
// without a new byte, so that no input byte is ever dropped and the buffer
// never holds more than one record's worth of bytes.
#include <cstring>

#include "blocks/block_framing.h"
#include "blocks/record_form.h"

namespace {

constexpr std::uint8_t kLead = 0x02;

// The buffer always starts with a lead byte or is empty: bytes in front of
// the first 0x02 cannot start a record.
void drop_to_lead(k01_stream_framer *f)
{
    if (f->count == 0 || f->buffer[0] == kLead)
        return;
    const void *lead = std::memchr(f->buffer, kLead, f->count);
    const std::uint16_t skip =
        lead ? std::uint16_t(static_cast<const std::uint8_t *>(lead) - f->buffer) : f->count;
    f->count = std::uint16_t(f->count - skip);
    std::memmove(f->buffer, f->buffer + skip, f->count);
}

void drop_front(k01_stream_framer *f, std::uint16_t n)
{
    f->count = std::uint16_t(f->count - n);
    std::memmove(f->buffer, f->buffer + n, f->count);
}

// A step that found a record (or refused one) may leave a complete record
// behind it in the buffer.
std::int16_t event(k01_stream_framer *f, std::int16_t result)
{
    f->recheck = 1;
    return result;
}

// Between records, while the buffer is empty, a step only decodes its byte
// and drops what it yields, up to a lead byte: those bytes are taken here
// without the steps. The byte whose output holds a lead is taken as its step
// takes it (the output from the lead on goes into the buffer, at most three
// bytes: no record can be complete yet) and ends the fill. A byte that
// completes the end symbol, which between records a step reports, is given
// back to the stream for that step.
bool skip_to_lead(k01_stream_framer *f, std::FILE *stream, int huffman_stream)
{
    k01_huffman_cursor cursor = f->cursor;
    std::uint8_t out[sizeof f->out];
    std::memcpy(out, f->out, sizeof out);
    std::uint8_t got = f->out_count;
    int dropped = -1; // the last byte a step put into the buffer and dropped
    bool took = false;
    for (;;) {
        const int c = getc_unlocked(stream);
        if (c == EOF)
            break;
        k01_huffman_cursor next = cursor;
        std::uint8_t yield[sizeof f->out];
        std::memcpy(yield, out, sizeof yield);
        yield[0] = std::uint8_t(c);
        std::uint8_t n = 1;
        if (huffman_stream) {
            n = k01_huffman_decode_byte(&next, std::uint8_t(c), yield, 0);
            if (n == K01_HUFFMAN_END_REACHED) {
                std::ungetc(c, stream);
                break;
            }
        }
        took = true;
        cursor = next;
        std::memcpy(out, yield, sizeof out);
        got = n;
        const void *lead = std::memchr(out, kLead, n);
        if (lead) {
            const auto at = std::uint8_t(static_cast<const std::uint8_t *>(lead) - out);
            f->count = std::uint16_t(n - at);
            std::memcpy(f->buffer, out + at, f->count);
            dropped = -1;
            break;
        }
        if (n > 0)
            dropped = out[n - 1];
    }
    if (dropped >= 0)
        f->buffer[0] = std::uint8_t(dropped);
    f->cursor = cursor;
    std::memcpy(f->out, out, sizeof out);
    f->out_count = f->out_used = got;
    return took;
}

} // namespace

bool k01_stream_has_work(const k01_stream_framer *framer)
{
    return framer->out_used < framer->out_count || framer->recheck;
}

std::int16_t k01_stream_frame_byte(k01_stream_framer *f, int have_byte, std::uint8_t byte, k01_status *status,
                                   int huffman_stream, k01_record_image *image)
{
    f->recheck = 0;
    if (have_byte) {
        std::uint8_t got = 1;
        f->out[0] = byte;
        if (huffman_stream) {
            k01_huffman_prepare();
            got = k01_huffman_decode_byte(&f->cursor, byte, f->out, 0);
            if (got == K01_HUFFMAN_END_REACHED) {
                // The end symbol closes a run of records. Between records it is
                // reported; inside a record it is ignored.
                drop_to_lead(f);
                f->out_count = f->out_used = 0;
                if (f->count < 4) {
                    *status = K01_HUFFMAN_END;
                    return -1;
                }
                got = 0;
            }
        }
        f->out_count = got;
        f->out_used = 0;
    }
    for (;;) {
        drop_to_lead(f);
        if (f->count >= 4) {
            const std::uint8_t type = f->buffer[2];
            const std::uint16_t length = k01_record_length(type, f->buffer[1], f->buffer[3]);
            if (length == 0 || length > K01_RECORD_CAPACITY) {
                drop_front(f, 1);
                *status = K01_BAD_STREAM_LENGTH;
                return event(f, -1);
            }
            if (f->count >= length) {
                if (!k01_is_packed_type(type) && !k01_checksum_matches(f->buffer, length)) {
                    drop_front(f, 1);
                    *status = K01_BAD_CHECKSUM;
                    return event(f, -1);
                }
                k01_record_image_resize(image, length);
                std::memcpy(image->bytes, f->buffer, length);
                drop_front(f, length);
                return event(f, type);
            }
        }
        // Here the buffer holds fewer than four bytes or fewer than the
        // record's length (at most 4096), so one more byte always fits.
        if (f->out_used == f->out_count)
            return 0;
        f->buffer[f->count++] = f->out[f->out_used++];
    }
}

bool k01_stream_fill(k01_stream_framer *f, std::FILE *stream, int huffman_stream)
{
    if (huffman_stream)
        k01_huffman_prepare();
    if (f->count == 0 && f->out_used == f->out_count && !f->recheck)
        return skip_to_lead(f, stream, huffman_stream);
    if (f->count < 4 || f->buffer[0] != kLead || f->out_used != f->out_count)
        return false;
    const std::uint16_t length = k01_record_length(f->buffer[2], f->buffer[1], f->buffer[3]);
    if (length > K01_RECORD_CAPACITY)
        return false;
    // While three more bytes cannot complete the record, a step only appends
    // what its byte yields (an end symbol inside a record yields nothing).
    // Kept in locals: the buffer writes would otherwise make the compiler
    // reload the framer's fields for every byte.
    std::uint8_t *const buffer = f->buffer;
    std::uint32_t count = f->count;
    k01_huffman_cursor cursor = f->cursor;
    bool took = false;
    while (count + 3 < length) {
        const int c = getc_unlocked(stream);
        if (c == EOF)
            break;
        took = true;
        if (!huffman_stream) {
            buffer[count++] = std::uint8_t(c);
            continue;
        }
        const std::uint8_t got = k01_huffman_decode_byte(&cursor, std::uint8_t(c), buffer + count, 0);
        if (got != K01_HUFFMAN_END_REACHED)
            count += got;
    }
    f->count = std::uint16_t(count);
    f->cursor = cursor;
    return took;
}
