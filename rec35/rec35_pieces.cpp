// Record 35 container: pieces into sub-records, dispatch by subtype, the
// reader's Record 35 state from creation to destruction.
#include "rec35/rec35_pieces.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rec35/subrecord_engine.h"
#include "reader/reader_state.h"

namespace {

enum Piece : std::uint8_t { kWhole = 0, kFirst = 1, kMiddle = 2, kLast = 3 };

rec35_content_t *content_of(k01_reader *reader)
{
    return k01_rec<rec35_content_t>(reader->rec.rec35);
}

// An unsigned LEB128 number from bytes [*pos, end); bits beyond 64 are lost.
std::uint64_t leb128(const std::uint8_t *bytes, std::size_t *pos, std::size_t end)
{
    std::uint64_t v = 0;
    unsigned shift = 0;
    while (*pos < end) {
        const std::uint8_t b = bytes[(*pos)++];
        if (shift < 64)
            v |= std::uint64_t(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80))
            break;
    }
    return v;
}

// Takes one piece out of the record image (the table of piece codes against
// the open sub-record).
void take_piece(k01_record_image &image, rec35_content_t *content, rec35_reader_t *state, k01_status *status)
{
    const std::uint8_t *b = image.bytes;
    // The record's own length, but never beyond what the image holds.
    std::size_t length = std::size_t(b[1]) | (std::size_t(b[3] & 0x0F) << 8);
    if (length > image.length)
        length = image.length;
    const unsigned piece = (b[3] >> 4) & 3;
    const std::size_t end = length >= 3 ? length - 3 : 0;
    std::size_t pos = 4;
    const auto subtype = std::int64_t(leb128(b, &pos, end));
    const auto subsubtype = std::int64_t(leb128(b, &pos, end));
    const std::uint8_t *bytes = b + pos;
    const std::size_t n = end > pos ? end - pos : 0;

    // Every row of the table but the continuation of the open sub-record
    // stores the identifiers and empties the assembly.
    const bool continuation = state->expect_continuation && (piece == kMiddle || piece == kLast);
    bool append = false;
    if (continuation && subtype == content->subtype && subsubtype == content->subsubtype) {
        append = true;
        state->expect_continuation = piece == kMiddle;
    } else {
        if (state->expect_continuation || continuation || piece == kMiddle || piece == kLast)
            *status = K01_OUT_OF_SEQUENCE;
        append = piece == kWhole || piece == kFirst;
        state->expect_continuation = piece == kFirst;
        content->subtype = subtype;
        content->subsubtype = subsubtype;
        state->assembly.length = 0;
    }
    if (append)
        rec35_buffer_append(&state->assembly, bytes, n); // a failed growth appends nothing
    k01_record_image_resize(&image, 0);
    if (piece == kWhole || piece == kLast)
        state->in_progress = 0;
}

const rec35_subtype_desc *desc_of_slot(int slot)
{
    return slot >= 0 ? rec35_subtype_table[slot].desc : nullptr;
}

// Whether the subtype is delivered as its conversion into another record type.
bool converting(const k01_reader *reader, const rec35_subtype_desc *desc)
{
    return desc->convert && (!desc->convert_option || reader->options.*(desc->convert_option));
}

} // namespace

k01_status rec35_reader_init(rec35_reader_t *state, k01_status *status)
{
    state->assembly.length = 0;
    state->expect_continuation = 0;
    state->in_progress = 0;
    for (rec35_decoder_t *d : state->decoders)
        if (d)
            rec35_decoder_reset(d);
    state->hide_schema_records = 1;
    return *status;
}

k01_status rec35_reader_release(rec35_reader_t *state, k01_status *status)
{
    rec35_buffer_release(&state->assembly);
    for (std::size_t i = 0; i < REC35_SLOTS; ++i)
        if (state->decoders[i])
            rec35_decoder_release(*rec35_subtype_table[i].desc, &state->decoders[i]);
    return *status;
}

k01_status rec35_content_release(rec35_content_t *content, k01_status *status)
{
    rec35_buffer_release(&content->payload);
    for (std::size_t i = 0; i < REC35_SLOTS; ++i)
        if (content->sub[i])
            rec35_plain_release(*rec35_subtype_table[i].desc, &content->sub[i]);
    std::free(content->raw_subtype0);
    content->raw_subtype0 = nullptr;
    std::free(content->raw_subtype12345678);
    content->raw_subtype12345678 = nullptr;
    return *status;
}

k01_status rec35_invalidate(rec35_reader_t *state, k01_status *status)
{
    for (rec35_decoder_t *d : state->decoders)
        if (d)
            d->key_required = 1;
    return *status;
}

std::int16_t rec35_take_piece(k01_reader *reader, std::int16_t type, k01_status *status)
{
    rec35_reader_t *state = &reader->rec35;
    if (type == 0)
        return 0;
    if (type != 35 && !state->in_progress)
        return type;
    rec35_content_t *content = content_of(reader);
    if (type != 35) {
        k01_diag("Incomplete record 35. Dump partial record.\n");
        state->in_progress = 0;
        state->assembly.length = 0;
        if (type < 0) {
            if (*status != K01_OK)
                rec35_invalidate(state, status);
            return -1;
        }
        *status = K01_OUT_OF_SEQUENCE;
        rec35_invalidate(state, status);
        return type;
    }
    if (!state->in_progress)
        state->expect_continuation = 0;
    state->in_progress = 1;
    take_piece(reader->blocks.record_image, content, state, status);
    const std::int16_t r = state->in_progress ? 0 : 35;
    if (state->assembly.length == 0) {
        if (*status == K01_OK)
            *status = K01_NO_RECORD;
        rec35_invalidate(state, status);
        return -1;
    }
    if (*status != K01_OK)
        rec35_invalidate(state, status);
    return r;
}

void readRec35BufferContent(rec35_reader_t *state, rec35_content_t *content, std::uint16_t *type_out,
                            std::uint32_t *length_out, k01_status *status, bool defer_plain, bool relabel)
{
    *status = K01_OK;
    const rec35_buffer_t &a = state->assembly;
    const std::uint64_t subtype = std::uint64_t(content->subtype);
    auto raw_copy = [&a](std::uint8_t **buffer, std::size_t size) {
        if (!*buffer)
            *buffer = static_cast<std::uint8_t *>(std::calloc(1, size));
        if (*buffer && a.length)
            std::memcpy(*buffer, a.bytes, a.length < size ? a.length : size);
    };
    if (subtype == 0) {
        raw_copy(&content->raw_subtype0, REC35_RAW0_SIZE);
    } else if (subtype == 12345678) {
        raw_copy(&content->raw_subtype12345678, REC35_RAW12345678_SIZE);
    } else {
        const int slot = rec35_slot_of(subtype);
        if (const rec35_subtype_desc *desc = desc_of_slot(slot))
            rec35_decode_subrecord(*desc, a, content->subsubtype, &state->decoders[slot], &content->sub[slot],
                                   &content->payload, status, defer_plain, relabel);
    }
    if (*status != K01_OK) {
        k01_diag("readRec35BufferContent error: %d subtype=%d subsubtype=%d\n", int(*status),
                 int(std::uint32_t(content->subtype)), int(std::uint32_t(content->subsubtype)));
        *type_out = 65535;
        *length_out = 0;
        return;
    }
    if (state->hide_schema_records && content->subsubtype == 0) {
        *type_out = 0;
        *length_out = 0;
        return;
    }
    *type_out = 35;
    *length_out = a.length;
}

std::uint16_t rec35_expand(k01_reader *reader, std::uint16_t *type_out, k01_status *status)
{
    rec35_content_t *content = content_of(reader);
    const int slot = rec35_slot_of(std::uint64_t(content->subtype));
    const rec35_subtype_desc *desc = desc_of_slot(slot);
    const bool relabel = reader->options.sys7ToSys10 && content->subsubtype != 0;
    // A key or delta sub-record delivered only as its conversion, when that
    // reads the decoded structure: the plain structure waits until asked for.
    const bool defer_plain = desc && desc->convert_decoded && converting(reader, desc) &&
                             (content->subsubtype == 1 || content->subsubtype == 2);
    std::uint32_t length = 0;
    readRec35BufferContent(&reader->rec35, content, type_out, &length, status, defer_plain, relabel);
    reader->header[0] = 0x74;
    reader->header[1] = 0x00;
    reader->header[2] = 0x00;
    reader->header[3] = 0x23;
    // A deferred plain structure is relabelled when it is built.
    const rec35_decoder_t *dec = slot >= 0 ? reader->rec35.decoders[slot] : nullptr;
    if (relabel && desc && desc->relabel && content->sub[slot] && !(dec && dec->plain_deferred))
        desc->relabel(content->sub[slot]);
    // A sub-record longer than the 16-bit length can say is still delivered.
    return std::uint16_t(length > 65535 ? 65535 : length);
}

std::uint16_t rec35_post_step(k01_reader *reader, std::uint16_t *type_out, std::uint16_t length, k01_status *status)
{
    // A sub-record that failed to decode stays the failure it was.
    if (*status != K01_OK)
        return length;
    const rec35_content_t *content = content_of(reader);
    const int slot = rec35_slot_of(std::uint64_t(content->subtype));
    const rec35_subtype_desc *desc = desc_of_slot(slot);
    if (!desc || !converting(reader, desc))
        return length;
    // With the conversion on, the subtype is read only as the converted
    // record: a key or delta sub-record becomes one, any other (the writer's
    // schema included) is delivered as a type without decoder.
    if (content->subsubtype == 1 || content->subsubtype == 2) {
        const rec35_decoder_t *dec = reader->rec35.decoders[slot];
        if (dec && dec->plain_deferred)
            return desc->convert_decoded(reader, dec->decoded, dec->plain_relabel, type_out, status);
        if (content->sub[slot])
            return desc->convert(reader, content->sub[slot], type_out, status);
    }
    *type_out = 65535;
    return 0;
}

const void *rec35_plain_of(k01_reader *reader, std::uint64_t subtype)
{
    const int slot = rec35_slot_of(subtype);
    if (slot < 0)
        return nullptr;
    rec35_content_t *content = content_of(reader);
    if (rec35_decoder_t *dec = reader->rec35.decoders[slot]; dec && dec->plain_deferred) {
        k01_status st = K01_OK;
        rec35_plain_complete(*rec35_subtype_table[slot].desc, dec, &content->sub[slot], &st);
    }
    return content->sub[slot];
}
