// DAT framing and decode dispatch.
//
// A DAT file is a headerless run of records. Each starts with the sync byte
// 116, a length low byte, a byte that is the length's high byte for the types
// with 16-bit lengths (12, 17, 27, 29, 98, 99) and the subtype for every other
// type, and the record type. The length counts the whole record, header
// included. Bodies are little-endian and packed.
#include <array>

#include "reader/dat_decoders.h"

namespace {

constexpr std::uint8_t kSync = 116;

bool has_long_length(std::uint8_t type)
{
    return type == 12 || type == 17 || type == 27 || type == 29 || type == 98 || type == 99;
}

constexpr std::array<k01_dat_decoder, 103> make_dispatch()
{
    std::array<k01_dat_decoder, 103> d{};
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

constexpr std::array<k01_dat_decoder, 103> kDispatch = make_dispatch();

} // namespace

// Frames the next record into the reader's image. Returns the record length,
// 0 for a length field of 0, or -1 when the input ended before the record was
// complete. Junk before the sync byte is skipped and reported as status 22.
int k01_dat_frame_record(k01_reader *reader, std::uint16_t *type_out, std::FILE *stream, k01_status *status)
{
    std::uint8_t *img = reader->dat_image;
    *status = K01_OK;
    reader->dat_length = 0;

    int c = getc_unlocked(stream);
    while (c != kSync && c != EOF) {
        *status = K01_JUNK_SKIPPED;
        c = getc_unlocked(stream);
    }
    if (c == EOF)
        return -1;
    img[0] = kSync;
    reader->dat_length = 1;
    for (int i = 1; i < 4; ++i) {
        c = getc_unlocked(stream);
        if (c == EOF)
            return -1;
        img[i] = static_cast<std::uint8_t>(c);
        reader->dat_length = std::uint32_t(i + 1);
    }
    const std::uint8_t type = img[3];
    if (type_out)
        *type_out = type;
    const unsigned length = has_long_length(type) ? img[1] + 256u * img[2] : img[1];
    if (length > 4) {
        std::size_t want = length - 4;
        std::size_t got = std::fread(img + 4, 1, want, stream);
        reader->dat_length = std::uint32_t(4 + got);
        if (got != want)
            return -1;
    }
    return int(length);
}

void k01_dat_decode_record(k01_reader *reader)
{
    const std::uint8_t *img = reader->dat_image;
    std::memcpy(reader->header, img, 4);
    const std::uint8_t type = img[3];
    if (type >= kDispatch.size() || kDispatch[type] == nullptr || (reader->dat_skip[type / 8] >> (type % 8)) & 1)
        return;
    // The declared record, never less than the four header bytes that were read.
    std::size_t n = reader->dat_length < 4 ? 4 : reader->dat_length;
    kDispatch[type](reader, k01_bytes(img, n));
}

int k01_dat_read_record(k01_reader *reader, std::FILE *stream, k01_status *status)
{
    int length = k01_dat_frame_record(reader, nullptr, stream, status);
    if (length < 1)
        return length;
    k01_dat_decode_record(reader);
    return length;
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
