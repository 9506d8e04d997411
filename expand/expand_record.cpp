// The expansion dispatcher: pre-decoding, end byte and checksum, the decoder
// of each type, epoch alignment and the delivered-record counters.
#include "expand/expand_record.h"

#include <array>
#include <cmath>
#include <cstring>

#include "blocks/record_form.h"
#include "expand/compressed_epochs.h"
#include "expand/k0x_decoders.h"
#include "rec35/rec35_pieces.h"
#include "reader/reader_state.h"

namespace {

constexpr std::uint16_t kNoDecoder = 65535;
constexpr std::uint8_t kEndByte = 0x03;

// Which epoch-alignment pair a delivered type belongs to.
enum class Align : std::uint8_t { none, a, b };

struct Dispatch {
    k01_k0x_decoder decode; // none: nothing decoded, length 0
    std::uint16_t deliver_as;
    Align align;
};

// The decoder of every framed type below 100; types without an entry are
// delivered as 65535 with length 0. Type 35 is decoded from its own assembly
// (rec35_expand).
constexpr std::array<Dispatch, 100> kDispatch = [] {
    std::array<Dispatch, 100> t{};
    for (Dispatch &d : t)
        d = Dispatch{nullptr, kNoDecoder, Align::none};
    auto set = [&t](std::initializer_list<unsigned> types, k01_k0x_decoder fn, std::uint16_t as, Align align) {
        for (unsigned type : types)
            t[type] = Dispatch{fn, as, align};
    };
    set({5}, k01_k0x_rec5, 5, Align::none);
    set({11, 54, 55}, k01_k0x_rec11, 11, Align::a);
    set({12}, k01_k0x_rec12, 12, Align::none);
    set({14}, k01_k0x_body_copy, 14, Align::none);
    set({23}, k01_k0x_body_copy, 23, Align::none);
    set({15}, k01_k0x_rec15, 15, Align::none);
    set({16}, k01_k0x_rec16, 16, Align::none);
    set({17, 66, 67, 68, 69, 74, 75, 76, 77}, k01_k0x_rec17, 17, Align::b);
    set({19}, k01_k0x_rec19, 19, Align::none);
    set({21}, k01_k0x_rec21, 21, Align::none);
    set({22}, k01_k0x_rec22, 22, Align::none);
    set({24}, k01_k0x_rec24, 24, Align::none);
    set({25, 84, 85, 86}, k01_k0x_rec25, 25, Align::none);
    set({26}, k01_k0x_rec26, 26, Align::none);
    set({27, 36, 37, 38, 39}, k01_k0x_rec27, 27, Align::b);
    set({28}, k01_k0x_rec28, 28, Align::none);
    set({29, 56, 57}, k01_k0x_rec29, 29, Align::a);
    set({30}, k01_k0x_rec30, 30, Align::none);
    set({31}, k01_k0x_rec31, 31, Align::none);
    set({32}, k01_k0x_rec32, 32, Align::none);
    set({33}, k01_k0x_rec33, 33, Align::none);
    set({34}, k01_k0x_rec34, 34, Align::none);
    set({40, 41}, k01_k0x_rec40, 40, Align::none);
    set({90}, nullptr, 90, Align::none);
    set({98}, k01_k0x_rec98, 98, Align::none);
    set({99}, k01_k0x_rec99, 99, Align::none);
    return t;
}();

// Packed types are rebuilt into a plain record by a pre-decoder of their own:
// types 36 to 39 (compressed_epochs.h) and types 41, 54 to 57, 66 to 69, 74 to 77 and 84 to 86 (packed_records.h).
void predecode_packed(k01_reader *reader, bool checksum, k01_status *status)
{
    const std::uint8_t st = k01_packed_predecode(&reader->packed, reader->blocks.last_record_type,
                                                 &reader->blocks.record_image, &reader->expand.expanded_record,
                                                 checksum);
    if (st != 0)
        *status = K01_NO_RECORD;
}

typedef void (*Predecoder)(k01_reader *reader, bool checksum, k01_status *status);

Predecoder predecoder_for(unsigned type)
{
    if (type >= 36 && type <= 39)
        return k01_predecode_compressed;
    if (k01_packed_handles(type))
        return predecode_packed;
    return nullptr;
}

// Types 11 and 17 align on whole seconds, types 27 and 29 on milliseconds.
// `seconds` is positive; intervals beyond the 32-bit range are held at its top.
std::uint32_t interval_ms(std::uint16_t type, float seconds)
{
    const double ms = type == 11 || type == 17 ? std::floor(double(seconds)) * 1000.0 : double(seconds) * 1000.0 + 0.5;
    return ms >= 4294967295.0 ? 4294967295u : std::uint32_t(ms);
}

// Runs the alignment of the record's pair when its interval is on and counts
// the record when it is still delivered.
std::uint16_t align_and_count(k01_reader *reader, const Dispatch &d, std::uint16_t r)
{
    k01_expand_state &e = reader->expand;
    if (d.align == Align::none)
        return r;
    const float seconds = d.align == Align::a ? e.alignIntervalA : e.alignIntervalB;
    if (seconds > 0 && !k01_align_record(reader, d.deliver_as, interval_ms(d.deliver_as, seconds)))
        r = 0;
    if (r != 0)
        ++(d.align == Align::a ? e.delivered_a : e.delivered_b);
    return r;
}

} // namespace

void k01_expand_state_init(k01_reader *reader)
{
    reader->options = k01_expand_t{3, 1, 1, 0, 1, 1, 1, 0};
}

std::uint16_t k01_expand_record(k01_reader *reader, std::uint16_t, std::uint16_t *type_out, k01_status *status)
{
    k01_expand_state &e = reader->expand;
    const k01_record_image &framed = reader->blocks.record_image;
    k01_record_image &plain = e.expanded_record;
    *status = K01_OK;
    // Records of the compact modes were rebuilt without a checksum.
    const bool checksum = !k01_is_compact_mode(reader->blocks.block_mode);
    const std::uint16_t type = reader->blocks.last_record_type;

    if (type == 35) {
        // Decoded from its own assembly; the plain record stays empty, and
        // neither the end byte nor a checksum over it can be tested.
        k01_record_image_resize(&plain, 0);
    } else if (Predecoder pre = predecoder_for(type)) {
        pre(reader, checksum, status);
    } else {
        k01_record_image_resize(&plain, framed.length);
        std::memcpy(plain.bytes, framed.bytes, framed.length);
    }
    if (*status != K01_OK) {
        *status = K01_NO_RECORD;
        return 0;
    }

    if (type != 35) {
        const std::uint16_t n = plain.length;
        // A record shorter than lead, length, type and end byte has no room
        // for the tests below and is refused as one without end byte.
        if (n < 4 || plain.bytes[n - 1] != kEndByte) {
            *status = K01_NO_END_BYTE;
            return 0;
        }
        if (checksum && !k01_checksum_matches(plain.bytes, n)) {
            *status = K01_BAD_CHECKSUM;
            return 0;
        }
    }

    std::uint16_t r = 0;
    if (type == 35) {
        r = rec35_expand(reader, type_out, status);
        r = rec35_post_step(reader, type_out, r, status);
    } else if (type < kDispatch.size()) {
        const Dispatch &d = kDispatch[type];
        *type_out = d.deliver_as;
        if (d.decode) {
            e.decoder_status = K01_OK;
            r = d.decode(reader, k01_bytes(plain.bytes, plain.length), type);
            // A decoder that refuses its record says why.
            if (e.decoder_status != K01_OK) {
                *status = e.decoder_status;
                return 0;
            }
        }
        // A delivered type-30 record of subtype 0 starts the type-66 family over.
        if (type == 30)
            k01_packed_type30_reset(&reader->packed, r != 0, reader->header[2]);
        r = align_and_count(reader, d, r);
    } else {
        *type_out = kNoDecoder;
    }
    return r;
}
