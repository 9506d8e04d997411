// DAT framing and decode dispatch.
//
// A DAT file is a headerless run of records. Each starts with the sync byte
// 116, a length low byte, a byte that is the length's high byte for the types
// with 16-bit lengths (12, 17, 27, 29, 98, 99) and the subtype for every other
// type, and the record type. The length counts the whole record, header
// included. Bodies are little-endian and packed.
#include <algorithm>
#include <array>
#include <cstring>

#include "reader/dat_decoders.h"

namespace {

constexpr std::uint8_t kSync = 116;

// A decoder for every type byte (none for the types without one), so that
// the type needs no range check.
constexpr std::array<k01_dat_decoder, 256> make_dispatch()
{
    std::array<k01_dat_decoder, 256> d{};
    d[0] = k01_dat_rec0;
    d[5] = k01_dat_rec5;
    d[11] = k01_dat_rec11;
    d[12] = k01_dat_rec12;
    d[14] = d[22] = d[23] = d[24] = k01_dat_body_copy;
    d[15] = k01_dat_rec15;
    d[16] = k01_dat_rec16;
    d[17] = k01_dat_rec17;
    d[19] = k01_dat_rec19;
    d[20] = k01_dat_rec20;
    d[21] = k01_dat_rec21;
    d[25] = k01_dat_rec25;
    d[26] = k01_dat_rec26;
    d[27] = k01_dat_rec27;
    d[28] = k01_dat_rec28;
    d[29] = k01_dat_rec29;
    d[30] = k01_dat_rec30;
    d[31] = k01_dat_rec31;
    d[32] = k01_dat_rec32;
    d[33] = k01_dat_rec33;
    d[34] = k01_dat_rec34;
    d[40] = k01_dat_rec40;
    d[98] = k01_dat_rec98;
    d[99] = k01_dat_rec99;
    d[101] = k01_dat_rec101;
    d[102] = k01_dat_rec102;
    return d;
}

constexpr std::array<k01_dat_decoder, 256> kDispatch = make_dispatch();

} // namespace

std::size_t k01_dat_record_length(const std::uint8_t *h)
{
    return k01_dat_length(h);
}

#ifdef __GLIBC__
// The stream belongs to the reader for the duration of a call; its lock is
// not needed for every record.
#define k01_fread fread_unlocked
#else
#define k01_fread std::fread
#endif

// Frames the next record into the reader's image. Returns the record length,
// 0 for a length field of 0, or -1 when the input ended before the record was
// complete. Junk before the sync byte is skipped and reported as status 22.
// The header costs three inline byte reads from the stream's buffer and the
// body one block read, which for a buffered stream is one copy out of its
// buffer.
int k01_dat_frame_record(k01_reader *reader, std::uint16_t *type_out, std::FILE *stream, k01_status *status)
{
    std::uint8_t *img = reader->dat_image;
    *status = K01_OK;
    reader->dat_length = 0;
    std::uint32_t junk = 0;

    int c = getc_unlocked(stream);
    while (c != kSync && c != EOF) {
        *status = K01_JUNK_SKIPPED;
        ++junk;
        c = getc_unlocked(stream);
    }
    reader->dat_consumed = junk;
    if (c == EOF)
        return -1;
    img[0] = kSync;
    reader->dat_length = 1;
    for (int i = 1; i < 4; ++i) {
        c = getc_unlocked(stream);
        if (c == EOF)
            break;
        img[i] = static_cast<std::uint8_t>(c);
        reader->dat_length = std::uint32_t(i + 1);
    }
    std::size_t length = 0;
    if (reader->dat_length == 4) {
        if (type_out)
            *type_out = img[3];
        length = k01_dat_length(img);
        if (length > 4)
            reader->dat_length = std::uint32_t(4 + k01_fread(img + 4, 1, length - 4, stream));
    }
    reader->dat_consumed = junk + reader->dat_length;
    if (reader->dat_length > reader->dat_written)
        reader->dat_written = reader->dat_length;
    if (reader->dat_length < 4 || (length > 4 && reader->dat_length != length))
        return -1;
    return int(length);
}

void k01_dat_decode(k01_reader *reader, k01_bytes rec)
{
    std::memcpy(reader->header, rec.data(), 4);
    const std::uint8_t type = rec[3];
    const k01_dat_decoder decode = kDispatch[type];
    if (decode == nullptr || (reader->dat_skip[type / 8] >> (type % 8)) & 1)
        return;
    decode(reader, rec);
}

void k01_dat_decode_record(k01_reader *reader)
{
    // The declared record, never less than the four header bytes that were read.
    std::size_t n = reader->dat_length < 4 ? 4 : reader->dat_length;
    k01_dat_decode(reader, k01_bytes(reader->dat_image, n));
}

int k01_dat_read_record(k01_reader *reader, std::FILE *stream, k01_status *status)
{
    int length = k01_dat_frame_record(reader, nullptr, stream, status);
    if (length < 1)
        return length;
    k01_dat_decode_record(reader);
    return length;
}

namespace {

// k01_read_dat_memory for junk before the record, a record cut by the end
// of the input and a length of 0.
[[gnu::noinline]] std::uint16_t read_dat_memory_rest(k01_reader_t *reader, const std::uint8_t *data,
                                                     std::size_t size, std::size_t *used, std::size_t *framed,
                                                     k01_status *status)
{
    *status = K01_OK;
    const std::uint8_t *sync = size && data[0] == kSync ? data
                               : size ? static_cast<const std::uint8_t *>(std::memchr(data, kSync, size))
                                      : nullptr;
    const std::size_t junk = sync ? std::size_t(sync - data) : size;
    const std::size_t rest = size - junk;
    const std::size_t length = rest >= 4 ? k01_dat_length(sync) : 0;
    // A record is taken whole, or as much of it as the input holds.
    const std::size_t take = rest < 4 ? rest : std::min(rest, std::max<std::size_t>(length, 4));
    *used = junk + take;
    reader->dat_consumed = std::uint32_t(*used);
    if (framed)
        *framed = take;
    if (junk)
        *status = K01_JUNK_SKIPPED;
    if (rest < 4 || length == 0 || take < length) {
        *status = K01_NO_RECORD; // end of input, a cut record, or a length of 0
        return 0;
    }
    k01_dat_decode(reader, k01_bytes(sync, take));
    return *status == K01_OK ? std::uint16_t(length) : 0;
}

} // namespace

std::uint16_t k01_read_dat_memory(k01_reader_t *reader, const std::uint8_t *data, std::size_t size,
                                  std::size_t *used, std::size_t *framed, k01_status *status)
{
    // The same steps as the framing from a stream, over bytes in place: no
    // copy into the image, the decoders read the caller's bytes.
    //
    // The usual case first: a record that starts at `data` and lies whole
    // inside it (a length of 1 to 3 takes the four header bytes).
    if (size >= 4 && data[0] == kSync) {
        const std::size_t length = k01_dat_length(data);
        if (length - 1 < size) {
            const std::size_t take = length < 4 ? 4 : length;
            *status = K01_OK;
            *used = take;
            reader->dat_consumed = std::uint32_t(take);
            if (framed)
                *framed = take;
            k01_dat_decode(reader, k01_bytes(data, take));
            return std::uint16_t(length);
        }
    }
    return read_dat_memory_rest(reader, data, size, used, framed, status);
}

// Types 14, 22, 23 and 24 keep their body as read.
int k01_dat_body_copy(k01_reader *reader, k01_bytes rec)
{
    std::uint8_t *body = reader->rec.body;
    std::size_t length = rec[1];
    if (length > 4)
        k01_load_bytes(body, rec, 4, std::min<std::size_t>(length - 4, sizeof reader->rec.body));
    if (rec[3] == 22)
        reader->k0x_layout_22 = 0;
    if (rec[3] == 24)
        reader->k0x_layout_24 = 0;
    return 0;
}
