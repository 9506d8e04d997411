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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reader/diagnostics.h"

namespace {

template <class T>
T load(const std::uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store(std::uint8_t *p, const T &v)
{
    std::memcpy(p, &v, sizeof v);
}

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
    bool delta;                   // a delta-coded long at any depth
    double factor;                // scaled longs: 2^-scale
};

namespace {

void fill_layout(rec35_layout_node *nodes, std::size_t at, const rec35_type &t, std::size_t *next)
{
    rec35_layout_node &n = nodes[at];
    n.type = &t;
    n.delta = rec35_has_delta(t);
    n.factor = t.avro == REC35_LONG && t.scale ? std::ldexp(1.0, -int(t.scale)) : 1.0;
    if (t.avro == REC35_ARRAY) {
        n.first = std::uint32_t((*next)++);
        n.item_decoded = std::uint32_t(rec35_decoded_size(*t.items));
        n.item_plain = std::uint32_t(rec35_plain_size(*t.items));
        fill_layout(nodes, n.first, *t.items, next);
    } else if (t.avro == REC35_RECORD) {
        n.first = std::uint32_t(*next);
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

// ---- delta coding over the decoded structure --------------------------------

inline void undelta_long(const rec35_layout_node &n, std::uint8_t *x, std::uint8_t *pred, std::uint8_t *hist, bool key)
{
    if (n.type->delta == REC35_NO_DELTA)
        return;
    auto vx = load<std::int64_t>(x), vp = load<std::int64_t>(pred), vh = load<std::int64_t>(hist);
    rec35_undelta(&vx, &vp, &vh, key, n.type->delta);
    store(x, vx);
    store(pred, vp);
    store(hist, vh);
}

void undelta(const rec35_layout_node *nodes, const rec35_layout_node &n, std::uint8_t *x, std::uint8_t *pred,
             std::uint8_t *hist, bool key, k01_status *st)
{
    switch (n.type->avro) {
    case REC35_LONG:
        undelta_long(n, x, pred, hist, key);
        return;
    case REC35_ARRAY: {
        if (!n.delta)
            return;
        const auto a = load<rec35_array_t>(x);
        auto pa = load<rec35_array_t>(pred), ha = load<rec35_array_t>(hist);
        const std::size_t size = n.item_decoded;
        rec35_array_reserve(&pa, a.count, size, st);
        rec35_array_reserve(&ha, a.count, size, st);
        pa.count = pa.capacity;
        ha.count = ha.capacity;
        store(pred, pa);
        store(hist, ha);
        if (*st != K01_OK)
            return;
        auto *ex = static_cast<std::uint8_t *>(a.d);
        auto *ep = static_cast<std::uint8_t *>(pa.d);
        auto *eh = static_cast<std::uint8_t *>(ha.d);
        const rec35_layout_node &items = nodes[n.first];
        for (std::int64_t i = 0; i < a.count && *st == K01_OK; ++i)
            undelta(nodes, items, ex + i * size, ep + i * size, eh + i * size, key, st);
        return;
    }
    case REC35_RECORD:
        for (std::size_t i = 0; i < n.type->field_count && *st == K01_OK; ++i) {
            // Longs are done in place: most members are longs.
            const rec35_layout_node &f = nodes[n.first + i];
            if (!f.delta)
                continue;
            if (f.type->avro == REC35_LONG)
                undelta_long(f, x + f.decoded_offset, pred + f.decoded_offset, hist + f.decoded_offset, key);
            else
                undelta(nodes, f, x + f.decoded_offset, pred + f.decoded_offset, hist + f.decoded_offset, key, st);
        }
        return;
    default:
        return;
    }
}

// ---- decoded structure -> plain structure -------------------------------------

inline void scalar_to_plain(const rec35_layout_node &n, const std::uint8_t *in, std::uint8_t *out)
{
    switch (n.type->avro) {
    case REC35_LONG: {
        const auto x = load<std::int64_t>(in);
        // x * 2^-scale: exact, as ldexp gives it (no result is subnormal).
        if (n.type->scale)
            store(out, double(x) * n.factor);
        else
            store(out, std::int32_t(std::uint32_t(std::uint64_t(x))));
        return;
    }
    case REC35_DOUBLE: std::memcpy(out, in, 8); return;
    case REC35_FLOAT: std::memcpy(out, in, 4); return;
    default: return;
    }
}

void to_plain(const rec35_layout_node *nodes, const rec35_layout_node &n, const std::uint8_t *in, std::uint8_t *out,
              k01_status *st)
{
    switch (n.type->avro) {
    case REC35_LONG:
    case REC35_DOUBLE:
    case REC35_FLOAT:
        scalar_to_plain(n, in, out);
        return;
    case REC35_BYTES:
    case REC35_ARRAY: {
        const auto a = load<rec35_array_t>(in);
        auto p = load<rec35_array_t>(out);
        const bool bytes = n.type->avro == REC35_BYTES;
        rec35_array_reserve(&p, a.count, bytes ? 1 : n.item_plain, st);
        if (*st == K01_OK) {
            if (bytes) {
                if (a.count)
                    std::memcpy(p.d, a.d, std::size_t(a.count));
            } else {
                const std::size_t in_size = n.item_decoded, out_size = n.item_plain;
                const auto *ei = static_cast<const std::uint8_t *>(a.d);
                auto *eo = static_cast<std::uint8_t *>(p.d);
                const rec35_layout_node &items = nodes[n.first];
                for (std::int64_t i = 0; i < a.count && *st == K01_OK; ++i)
                    to_plain(nodes, items, ei + i * in_size, eo + i * out_size, st);
            }
            p.count = a.count;
        }
        store(out, p);
        return;
    }
    case REC35_RECORD:
        for (std::size_t i = 0; i < n.type->field_count && *st == K01_OK; ++i) {
            const rec35_layout_node &f = nodes[n.first + i];
            if (f.type->avro <= REC35_FLOAT)
                scalar_to_plain(f, in + f.decoded_offset, out + f.plain_offset);
            else
                to_plain(nodes, f, in + f.decoded_offset, out + f.plain_offset, st);
        }
        return;
    }
}

// ---- releases -----------------------------------------------------------------

// Frees every array inside a value of the type, laid out plain or decoded.
void release_value(const rec35_type &t, std::uint8_t *p, bool plain)
{
    switch (t.avro) {
    case REC35_BYTES: {
        auto a = load<rec35_array_t>(p);
        rec35_array_release(&a);
        store(p, a);
        return;
    }
    case REC35_ARRAY: {
        auto a = load<rec35_array_t>(p);
        if (owns_memory(*t.items)) {
            const std::size_t size = size_of(*t.items, plain);
            // Every allocated element, used or not, may own arrays.
            for (std::int64_t i = 0; i < a.capacity; ++i)
                release_value(*t.items, static_cast<std::uint8_t *>(a.d) + i * size, plain);
        }
        rec35_array_release(&a);
        store(p, a);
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

k01_status rec35_decode_subrecord(const rec35_subtype_desc &desc, const rec35_buffer_t &assembly,
                                  std::int64_t subsubtype, rec35_decoder_t **decoder, void **plain,
                                  rec35_buffer_t *payload, k01_status *status)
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

    // The version, then the datum read straight into the schema's members.
    store(dec->decoded, dec->file_version);
    if (rec35_read_datum(desc.subtype, desc.root, assembly, dec, dec->decoded + REC35_VERSION_SIZE, status) !=
        K01_OK)
        return *status;

    // Undo the delta coding; subtypes without delta-coded fields take every
    // data sub-record as a full one.
    if (dec->layout[0].delta) {
        const bool key = subsubtype == 1;
        if (dec->key_required && !key)
            return *status = K01_KEY_REQUIRED;
        if (key)
            dec->key_required = 0;
        undelta(dec->layout, dec->layout[0], dec->decoded + REC35_VERSION_SIZE, dec->prediction + REC35_VERSION_SIZE,
                dec->history + REC35_VERSION_SIZE, key, status);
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
    to_plain(dec->layout, dec->layout[0], dec->decoded + REC35_VERSION_SIZE, p + REC35_VERSION_SIZE, status);
    return *status;
}
