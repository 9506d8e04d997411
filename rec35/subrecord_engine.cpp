// The sub-record decoder family. Every subtype is a descriptor; this file is
// the only code that walks Avro values, delta shadows and plain structures.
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

// ---- Avro value -> decoded structure -------------------------------------

void convert(const rec35_type &t, const avro_value_t *v, std::uint8_t *out, const char *name, k01_status *st);

void convert_record(const rec35_type &t, const avro_value_t *v, std::uint8_t *out, k01_status *st)
{
    for (std::size_t i = 0; i < t.field_count && *st == K01_OK; ++i) {
        const rec35_field &f = t.fields[i];
        avro_value_t child;
        if (rec35_get_field(v, &child, i, f.name, st) != K01_OK)
            return;
        convert(f.type, &child, out, f.name, st);
        out += rec35_decoded_size(f.type);
    }
}

void convert(const rec35_type &t, const avro_value_t *v, std::uint8_t *out, const char *name, k01_status *st)
{
    switch (t.avro) {
    case REC35_LONG: {
        std::int64_t x;
        if (avro_value_get_long(v, &x) != 0)
            *st = K01_AVRO_FAILED;
        else
            store(out, x);
        return;
    }
    case REC35_DOUBLE: {
        double x;
        if (avro_value_get_double(v, &x) != 0)
            *st = K01_AVRO_FAILED;
        else
            store(out, x);
        return;
    }
    case REC35_FLOAT: {
        float x;
        if (avro_value_get_float(v, &x) != 0)
            *st = K01_AVRO_FAILED;
        else
            store(out, x);
        return;
    }
    case REC35_BYTES: {
        auto a = load<rec35_array_t>(out);
        char label[96];
        std::snprintf(label, sizeof label, "%s[]", name);
        std::size_t n = 0;
        if (rec35_get_bytes_length(v, label, &n, st) == K01_OK) {
            rec35_array_reserve(&a, std::int64_t(n), 1, st);
            if (*st == K01_OK)
                rec35_get_bytes(v, &a, st);
        }
        store(out, a);
        return;
    }
    case REC35_ARRAY: {
        auto a = load<rec35_array_t>(out);
        char label[96];
        std::snprintf(label, sizeof label, "%s[]", name);
        std::size_t n = 0;
        if (rec35_get_array_size(v, label, &n, st) == K01_OK)
            rec35_array_reserve(&a, std::int64_t(n), rec35_decoded_size(*t.items), st);
        if (*st == K01_OK) {
            const std::size_t size = rec35_decoded_size(*t.items);
            auto *elems = static_cast<std::uint8_t *>(a.d);
            std::size_t i = 0;
            for (; i < n && *st == K01_OK; ++i) {
                avro_value_t child;
                if (rec35_get_item(v, &child, i, st) != K01_OK)
                    break;
                convert(*t.items, &child, elems + i * size, label, st);
            }
            a.count = std::int64_t(i);
        }
        store(out, a);
        return;
    }
    case REC35_RECORD:
        convert_record(t, v, out, st);
        return;
    }
}

// ---- delta coding over the decoded structure --------------------------------

void undelta(const rec35_type &t, std::uint8_t *x, std::uint8_t *pred, std::uint8_t *hist, bool key, k01_status *st)
{
    switch (t.avro) {
    case REC35_LONG: {
        if (t.delta == REC35_NO_DELTA)
            return;
        auto vx = load<std::int64_t>(x), vp = load<std::int64_t>(pred), vh = load<std::int64_t>(hist);
        rec35_undelta(&vx, &vp, &vh, key, t.delta);
        store(x, vx);
        store(pred, vp);
        store(hist, vh);
        return;
    }
    case REC35_ARRAY: {
        if (!rec35_has_delta(*t.items))
            return;
        const auto a = load<rec35_array_t>(x);
        auto pa = load<rec35_array_t>(pred), ha = load<rec35_array_t>(hist);
        const std::size_t size = rec35_decoded_size(*t.items);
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
        for (std::int64_t i = 0; i < a.count && *st == K01_OK; ++i)
            undelta(*t.items, ex + i * size, ep + i * size, eh + i * size, key, st);
        return;
    }
    case REC35_RECORD:
        for (std::size_t i = 0; i < t.field_count && *st == K01_OK; ++i) {
            const rec35_type &ft = t.fields[i].type;
            undelta(ft, x, pred, hist, key, st);
            const std::size_t size = rec35_decoded_size(ft);
            x += size;
            pred += size;
            hist += size;
        }
        return;
    default:
        return;
    }
}

// ---- decoded structure -> plain structure -------------------------------------

void to_plain(const rec35_type &t, const std::uint8_t *in, std::uint8_t *out, k01_status *st)
{
    switch (t.avro) {
    case REC35_LONG: {
        const auto x = load<std::int64_t>(in);
        if (t.scale)
            store(out, std::ldexp(double(x), -int(t.scale)));
        else
            store(out, std::int32_t(std::uint32_t(std::uint64_t(x))));
        return;
    }
    case REC35_DOUBLE: std::memcpy(out, in, 8); return;
    case REC35_FLOAT: std::memcpy(out, in, 4); return;
    case REC35_BYTES:
    case REC35_ARRAY: {
        const auto a = load<rec35_array_t>(in);
        auto p = load<rec35_array_t>(out);
        rec35_array_reserve(&p, a.count, t.avro == REC35_BYTES ? 1 : rec35_plain_size(*t.items), st);
        if (*st == K01_OK) {
            if (t.avro == REC35_BYTES) {
                if (a.count)
                    std::memcpy(p.d, a.d, std::size_t(a.count));
            } else {
                const std::size_t in_size = rec35_decoded_size(*t.items), out_size = rec35_plain_size(*t.items);
                const auto *ei = static_cast<const std::uint8_t *>(a.d);
                auto *eo = static_cast<std::uint8_t *>(p.d);
                for (std::int64_t i = 0; i < a.count && *st == K01_OK; ++i)
                    to_plain(*t.items, ei + i * in_size, eo + i * out_size, st);
            }
            p.count = a.count;
        }
        store(out, p);
        return;
    }
    case REC35_RECORD:
        for (std::size_t i = 0; i < t.field_count && *st == K01_OK; ++i) {
            const rec35_type &ft = t.fields[i].type;
            to_plain(ft, in, out, st);
            in += rec35_decoded_size(ft);
            out += rec35_plain_size(ft);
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
        *decoder = d;
        if (!d->history || !d->prediction)
            return *status = K01_REC35_STORAGE;
    }
    rec35_decoder_t *dec = *decoder;
    if (!dec->history && !(dec->history = new_structure(desc.root, false)))
        return *status = K01_REC35_STORAGE;
    if (!dec->prediction && !(dec->prediction = new_structure(desc.root, false)))
        return *status = K01_REC35_STORAGE;

    if (subsubtype == 0)
        return rec35_take_schema(desc.subtype, assembly, dec, payload, status);
    if (!dec->schema_loaded) {
        std::printf("Writer schema is not loaded. Cannot decode record.\n");
        return *status = K01_AVRO_FAILED;
    }
    const avro_value_t *datum = nullptr;
    if (rec35_read_datum(desc.subtype, assembly, dec, &datum, status) != K01_OK)
        return *status;
    if (!dec->decoded && !(dec->decoded = new_structure(desc.root, false)))
        return *status = K01_REC35_STORAGE;

    // Convert: the version, then the fields by position and name.
    store(dec->decoded, dec->file_version);
    convert_record(desc.root, datum, dec->decoded + REC35_VERSION_SIZE, status);
    if (*status != K01_OK)
        return *status;

    // Undo the delta coding; subtypes without delta-coded fields take every
    // data sub-record as a full one.
    if (rec35_has_delta(desc.root)) {
        const bool key = subsubtype == 1;
        if (dec->key_required && !key)
            return *status = K01_KEY_REQUIRED;
        if (key)
            dec->key_required = 0;
        undelta(desc.root, dec->decoded + REC35_VERSION_SIZE, dec->prediction + REC35_VERSION_SIZE,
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
    to_plain(desc.root, dec->decoded + REC35_VERSION_SIZE, p + REC35_VERSION_SIZE, status);
    return *status;
}
