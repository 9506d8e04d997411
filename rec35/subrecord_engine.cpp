// The sub-record decoder family. Every subtype is a descriptor; this file
// walks the decoded structures, their delta shadows and the plain structures
// (libavro reads each datum straight into the decoded structure through the
// value classes of rec35/avro_frame.cpp).
//
// Three layouts share one shape, the schema's fields in order, packed:
//   decoded    longs as i64 (the delta coding works on these), doubles,
//              floats, bytes and arrays as rec35_array_t;
//   history,   the same layout, holding the delta shadows of the longs;
//   prediction
//   plain      what users read: longs as i32 or, with a scale, f64.
// Each structure starts with the i64 writer's schema version. Members of
// packed structures may be unaligned, so they are moved with memcpy.
#include "rec35/subrecord_engine.h"

#include "rec35/subrecord_compiled.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reader/diagnostics.h"
#include "reader/k01_bytes.h"

namespace {


std::size_t size_of(const rec35_type &t, bool plain) { return plain ? rec35_plain_size(t) : rec35_decoded_size(t); }

// True when values of the type own heap memory (bytes or arrays inside).
bool owns_memory(const rec35_type &t)
{
    switch (t.avro) {
    case REC35_BYTES: case REC35_ARRAY: return true;
    case REC35_RECORD:
        for (std::size_t i = 0; i < t.field_count; ++i)
            if (owns_memory(t.fields[i].type))
                return true;
        return false;
    default: return false;
    }
}

// ---- the descriptor's layout, computed once per decoder ----------------------
//
// The walks below run over every element of every datum; the sizes, offsets
// and delta flags they need are taken from this table instead of being
// summed up again from the descriptor at each step.
} // namespace

struct rec35_layout_node {
    const rec35_type *type;
    std::uint32_t decoded_offset; // records' fields: offset in the parent, decoded
    std::uint32_t plain_offset;   //   and plain
    std::uint32_t item_decoded;   // arrays: element sizes, decoded and plain
    std::uint32_t item_plain;
    std::uint32_t first;          // records: the first field's node (fields are adjacent); arrays: the element's
    std::uint16_t fields;         // records: the number of fields
    rec35_avro_type avro;         // the type's kind, and for longs
    std::int8_t method;           //   the delta method (REC35_NO_DELTA: taken as sent)
    bool scaled;                  //   and whether the plain member is an f64
    bool delta;                   // a delta-coded long at any depth
    double factor;                // scaled longs: 2^-scale
};

namespace {

void fill_layout(rec35_layout_node *nodes, std::size_t at, const rec35_type &t, std::size_t *next)
{
    rec35_layout_node &n = nodes[at];
    n.type = &t;
    n.avro = t.avro;
    n.method = t.avro == REC35_LONG ? t.delta : REC35_NO_DELTA;
    n.scaled = t.avro == REC35_LONG && t.scale;
    n.delta = rec35_has_delta(t);
    n.factor = n.scaled ? std::ldexp(1.0, -int(t.scale)) : 1.0;
    if (t.avro == REC35_ARRAY) {
        n.first = std::uint32_t((*next)++);
        n.item_decoded = std::uint32_t(rec35_decoded_size(*t.items));
        n.item_plain = std::uint32_t(rec35_plain_size(*t.items));
        fill_layout(nodes, n.first, *t.items, next);
    } else if (t.avro == REC35_RECORD) {
        n.first = std::uint32_t(*next);
        n.fields = t.field_count;
        *next += t.field_count;
        std::size_t decoded = 0, plain = 0;
        for (std::size_t i = 0; i < t.field_count; ++i) {
            rec35_layout_node &f = nodes[n.first + i];
            f.decoded_offset = std::uint32_t(decoded);
            f.plain_offset = std::uint32_t(plain);
            decoded += rec35_decoded_size(t.fields[i].type);
            plain += rec35_plain_size(t.fields[i].type);
            fill_layout(nodes, n.first + i, t.fields[i].type, next);
        }
    }
}

rec35_layout_node *new_layout(const rec35_type &root)
{
    const std::size_t n = rec35_node_count(root);
    auto *nodes = static_cast<rec35_layout_node *>(std::calloc(n, sizeof(rec35_layout_node)));
    if (nodes) {
        std::size_t next = 1;
        fill_layout(nodes, 0, root, &next);
    }
    return nodes;
}

} // namespace

namespace {

// ---- the delta coding undone and the plain structure built, in one pass ------
//
// `finish` walks the decoded structure once. With Delta it undoes the delta
// coding of every delta-coded long in place, the prediction and history
// structures (`pred`, `hist`, laid out like the decoded one) advancing with
// it; with Plain it writes each value's plain member at `out`. Doing both in
// one pass reads every decoded value once, while it is at hand, instead of
// walking the structure a second time for the copy. The two are template
// parameters so that the loop over a record's longs, where the time goes,
// tests neither.

template <bool Delta, bool Plain>
void finish(const rec35_layout_node *nodes, const rec35_layout_node &n, std::uint8_t *x, std::uint8_t *pred,
            std::uint8_t *hist, std::uint8_t *out, bool key, k01_status *st);

template <bool Delta, bool Plain>
inline void finish_long(const rec35_layout_node &n, std::uint8_t *x, std::uint8_t *pred, std::uint8_t *hist,
                        std::uint8_t *out, bool key)
{
    rec35_finish_long<Delta, Plain>(n.method, n.scaled, n.factor, x, pred, hist, out, key);
}

// An array (or bytes): the shadows grow to the decoded count (new elements
// zero), the plain array likewise, then element by element.
template <bool Delta, bool Plain>
void finish_array(const rec35_layout_node *nodes, const rec35_layout_node &n, std::uint8_t *x, std::uint8_t *pred,
                  std::uint8_t *hist, std::uint8_t *out, bool key, k01_status *st)
{
    const auto a = k01_fetch<rec35_array_t>(x, 0);
    const bool bytes = n.avro == REC35_BYTES;
    std::uint8_t *ep = nullptr, *eh = nullptr;
    if constexpr (Delta)
        rec35_grow_shadows(a.count, n.item_decoded, pred, hist, &ep, &eh, st);
    rec35_array_t p{};
    if constexpr (Plain) {
        p = k01_fetch<rec35_array_t>(out, 0);
        rec35_array_reserve(&p, a.count, bytes ? 1 : n.item_plain, st);
    }
    if (*st == K01_OK) {
        if (bytes) {
            if (Plain && a.count)
                std::memcpy(p.d, a.d, std::size_t(a.count));
        } else {
            const std::size_t in_size = n.item_decoded, out_size = Plain ? n.item_plain : 0;
            auto *ei = static_cast<std::uint8_t *>(a.d);
            auto *eo = static_cast<std::uint8_t *>(p.d);
            const rec35_layout_node &items = nodes[n.first];
            for (std::int64_t i = 0; i < a.count && *st == K01_OK; ++i) {
                const std::size_t di = std::size_t(i) * in_size;
                finish<Delta, Plain>(nodes, items, ei + di, Delta ? ep + di : nullptr, Delta ? eh + di : nullptr,
                                     Plain ? eo + std::size_t(i) * out_size : nullptr, key, st);
            }
        }
        p.count = a.count;
    }
    if constexpr (Plain)
        k01_store(out, 0, p);
}

template <bool Delta, bool Plain>
void finish(const rec35_layout_node *nodes, const rec35_layout_node &n, std::uint8_t *x, std::uint8_t *pred,
            std::uint8_t *hist, std::uint8_t *out, bool key, k01_status *st)
{
    // The shadows only where a delta-coded long is below.
    if constexpr (Delta)
        if (!n.delta)
            return finish<false, Plain>(nodes, n, x, nullptr, nullptr, out, key, st);
    if constexpr (!Delta && !Plain)
        return;
    switch (n.avro) {
    case REC35_LONG: finish_long<Delta, Plain>(n, x, pred, hist, out, key); return;
    case REC35_DOUBLE: if constexpr (Plain) std::memcpy(out, x, 8); return;
    case REC35_FLOAT: if constexpr (Plain) std::memcpy(out, x, 4); return;
    case REC35_BYTES:
    case REC35_ARRAY: finish_array<Delta, Plain>(nodes, n, x, pred, hist, out, key, st); return;
    case REC35_RECORD: {
        const rec35_layout_node *f = nodes + n.first;
        const rec35_layout_node *const last = f + n.fields;
        for (; f != last && *st == K01_OK; ++f) {
            const std::size_t d = f->decoded_offset;
            std::uint8_t *const fo = Plain ? out + f->plain_offset : nullptr;
            // Longs, most of the members, without a call.
            if (f->avro == REC35_LONG)
                finish_long<Delta, Plain>(*f, x + d, Delta ? pred + d : nullptr, Delta ? hist + d : nullptr, fo, key);
            else
                finish<Delta, Plain>(nodes, *f, x + d, Delta ? pred + d : nullptr, Delta ? hist + d : nullptr, fo,
                                     key, st);
        }
        return;
    }
    }
}

// ---- releases -----------------------------------------------------------------

// Frees every array inside a value of the type, laid out plain or decoded.
void release_value(const rec35_type &t, std::uint8_t *p, bool plain)
{
    switch (t.avro) {
    case REC35_BYTES: {
        auto a = k01_fetch<rec35_array_t>(p, 0);
        rec35_array_release(&a);
        k01_store(p, 0, a);
        return;
    }
    case REC35_ARRAY: {
        auto a = k01_fetch<rec35_array_t>(p, 0);
        if (owns_memory(*t.items)) {
            const std::size_t size = size_of(*t.items, plain);
            // Every allocated element, used or not, may own arrays.
            for (std::int64_t i = 0; i < a.capacity; ++i)
                release_value(*t.items, static_cast<std::uint8_t *>(a.d) + i * size, plain);
        }
        rec35_array_release(&a);
        k01_store(p, 0, a);
        return;
    }
    case REC35_RECORD:
        for (std::size_t i = 0; i < t.field_count; ++i) {
            release_value(t.fields[i].type, p, plain);
            p += size_of(t.fields[i].type, plain);
        }
        return;
    default:
        return;
    }
}

void release_structure(const rec35_type &root, std::uint8_t **p, bool plain)
{
    if (!*p)
        return;
    release_value(root, *p + REC35_VERSION_SIZE, plain);
    std::free(*p);
    *p = nullptr;
}

std::uint8_t *new_structure(const rec35_type &root, bool plain)
{
    return static_cast<std::uint8_t *>(std::calloc(1, REC35_VERSION_SIZE + size_of(root, plain)));
}

} // namespace

void rec35_decoder_reset(rec35_decoder_t *dec)
{
    dec->library_version = 0;
    dec->file_version = 0;
    dec->writer_schema.length = 0;
    dec->schema_loaded = 0;
    dec->key_required = 1;
}

void rec35_decoder_release(const rec35_subtype_desc &desc, rec35_decoder_t **dec)
{
    rec35_decoder_t *d = *dec;
    if (!d)
        return;
    rec35_cache_release(&d->reader_cache);
    rec35_buffer_release(&d->writer_schema);
    release_structure(desc.root, &d->history, false);
    release_structure(desc.root, &d->prediction, false);
    release_structure(desc.root, &d->decoded, false);
    release_structure(desc.root, &d->spare, false);
    std::free(d->layout);
    std::free(d);
    *dec = nullptr;
}

void rec35_plain_release(const rec35_subtype_desc &desc, void **plain)
{
    if (!*plain)
        return;
    if (desc.build_plain) {
        if (desc.release_plain)
            desc.release_plain(*plain);
        *plain = nullptr;
        return;
    }
    auto *p = static_cast<std::uint8_t *>(*plain);
    release_structure(desc.root, &p, true);
    *plain = nullptr;
}

k01_status rec35_plain_complete(const rec35_subtype_desc &desc, rec35_decoder_t *dec, void **plain,
                                k01_status *status)
{
    if (!dec || !dec->plain_deferred)
        return *status;
    if (!*plain && !(*plain = new_structure(desc.root, true)))
        return *status = K01_REC35_STORAGE;
    auto *p = static_cast<std::uint8_t *>(*plain);
    std::memcpy(p, dec->decoded, REC35_VERSION_SIZE);
    desc.compiled->plain(dec->decoded + REC35_VERSION_SIZE, nullptr, nullptr, p + REC35_VERSION_SIZE, false, status);
    if (*status != K01_OK)
        return *status;
    dec->plain_deferred = 0;
    if (dec->plain_relabel && desc.relabel)
        desc.relabel(*plain);
    return *status;
}

k01_status rec35_decode_subrecord(const rec35_subtype_desc &desc, const rec35_buffer_t &assembly,
                                  std::int64_t subsubtype, rec35_decoder_t **decoder, void **plain,
                                  rec35_buffer_t *payload, k01_status *status, bool defer_plain, bool relabel)
{
    if (!*decoder) {
        auto *d = static_cast<rec35_decoder_t *>(std::calloc(1, sizeof(rec35_decoder_t)));
        if (!d)
            return *status = K01_REC35_STORAGE;
        d->history = new_structure(desc.root, false);
        d->prediction = new_structure(desc.root, false);
        d->layout = new_layout(desc.root);
        *decoder = d;
        if (!d->history || !d->prediction || !d->layout)
            return *status = K01_REC35_STORAGE;
    }
    rec35_decoder_t *dec = *decoder;
    if (!dec->layout && !(dec->layout = new_layout(desc.root)))
        return *status = K01_REC35_STORAGE;
    if (!dec->history && !(dec->history = new_structure(desc.root, false)))
        return *status = K01_REC35_STORAGE;
    if (!dec->prediction && !(dec->prediction = new_structure(desc.root, false)))
        return *status = K01_REC35_STORAGE;

    if (subsubtype == 0)
        return rec35_take_schema(desc.subtype, assembly, dec, payload, status);
    if (!dec->schema_loaded) {
        k01_diag("Writer schema is not loaded. Cannot decode record.\n");
        return *status = K01_AVRO_FAILED;
    }
    if (!dec->decoded && !(dec->decoded = new_structure(desc.root, false)))
        return *status = K01_REC35_STORAGE;

    // A deferred plain structure is built from `decoded`: the datum is read
    // beside it by the compiled walk (which writes every member), and before
    // any other reading (which may keep members of the structure it reads
    // into) the plain structure is built.
    const bool compiled_walk = desc.compiled && dec->file_version == dec->library_version;
    if (dec->plain_deferred && !compiled_walk && rec35_plain_complete(desc, dec, plain, status) != K01_OK)
        return *status;
    std::uint8_t *into = dec->decoded;
    if (dec->plain_deferred) {
        if (!dec->spare && !(dec->spare = new_structure(desc.root, false)))
            return *status = K01_REC35_STORAGE;
        into = dec->spare;
    }

    // The version, then the datum read straight into the schema's members.
    k01_store(into, 0, dec->file_version);
    if (rec35_read_datum(desc.subtype, desc.root, desc.compiled ? desc.compiled->walk : nullptr, assembly, dec,
                         into + REC35_VERSION_SIZE, status) != K01_OK)
        return *status;

    // Undo the delta coding (subtypes without delta-coded fields take every
    // data sub-record as a full one) and build the plain structure, in one
    // pass unless a hook has to see the values between the two.
    const bool delta = dec->layout[0].delta;
    const bool key = subsubtype == 1;
    if (delta) {
        if (dec->key_required && !key)
            return *status = K01_KEY_REQUIRED;
        if (key)
            dec->key_required = 0;
    }
    if (into != dec->decoded) {
        dec->spare = dec->decoded;
        dec->decoded = into;
    }
    dec->plain_deferred = 0;
    std::uint8_t *members = dec->decoded + REC35_VERSION_SIZE;
    std::uint8_t *const pred = dec->prediction + REC35_VERSION_SIZE, *const hist = dec->history + REC35_VERSION_SIZE;
    const bool fused = !desc.after_delta && !desc.build_plain;
    if (fused && defer_plain && compiled_walk) {
        desc.compiled->undelta(members, pred, hist, nullptr, key, status);
        dec->plain_deferred = 1;
        dec->plain_relabel = relabel;
        return *status;
    }
    if (fused) {
        if (!*plain && !(*plain = new_structure(desc.root, true)))
            return *status = K01_REC35_STORAGE;
        auto *p = static_cast<std::uint8_t *>(*plain);
        std::memcpy(p, dec->decoded, REC35_VERSION_SIZE);
        if (desc.compiled)
            desc.compiled->finish(members, pred, hist, p + REC35_VERSION_SIZE, key, status);
        else
            finish<true, true>(dec->layout, dec->layout[0], members, pred, hist, p + REC35_VERSION_SIZE, key, status);
        return *status;
    }
    if (delta) {
        finish<true, false>(dec->layout, dec->layout[0], members, pred, hist, nullptr, key, status);
        if (*status != K01_OK)
            return *status;
    }
    if (desc.after_delta) {
        desc.after_delta(desc, dec->decoded, status);
        if (*status != K01_OK)
            return *status;
    }

    // The plain structure.
    if (desc.build_plain) {
        desc.build_plain(desc, dec->decoded, plain, status);
        return *status;
    }
    if (!*plain && !(*plain = new_structure(desc.root, true)))
        return *status = K01_REC35_STORAGE;
    auto *p = static_cast<std::uint8_t *>(*plain);
    std::memcpy(p, dec->decoded, REC35_VERSION_SIZE);
    finish<false, true>(dec->layout, dec->layout[0], members, nullptr, nullptr, p + REC35_VERSION_SIZE, key, status);
    return *status;
}
