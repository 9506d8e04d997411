// The Avro decoding frame on libavro. Every libavro reference (schemas, value
// classes, values, the memory reader) is held by a small owner, so every
// path, failed ones included, gives back exactly what it took.
#include "rec35/avro_frame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "rec35/subrecord_desc.h"

namespace {

void free_schema(avro_schema_t s) { avro_schema_decref(s); }
void free_iface(avro_value_iface_t *i) { avro_value_iface_decref(i); }
void free_reader(avro_reader_t r) { avro_reader_free(r); }

// Owner of one libavro reference released by `Free`.
template <class T, void (*Free)(T)>
struct Owned {
    T p = nullptr;
    Owned() = default;
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned()
    {
        if (p)
            Free(p);
    }
};
using SchemaOwner = Owned<avro_schema_t, free_schema>;
using IfaceOwner = Owned<avro_value_iface_t *, free_iface>;
using ReaderOwner = Owned<avro_reader_t, free_reader>;

// Owner of a value made by a class.
struct ValueOwner {
    avro_value_t v{};
    bool live = false;
    ValueOwner() = default;
    ValueOwner(const ValueOwner &) = delete;
    ValueOwner &operator=(const ValueOwner &) = delete;
    ~ValueOwner()
    {
        if (live)
            avro_value_decref(&v);
    }
};

} // namespace

// Members are destroyed in reverse order: the resolver's value (whose
// destination is `value`) before the value, values before their classes.
struct rec35_avro_cache_t {
    std::uint8_t ready = 0;
    std::uint8_t resolved = 0;
    std::int64_t writer_version = 0;
    SchemaOwner reader_schema;
    SchemaOwner writer_schema;
    ReaderOwner reader;
    IfaceOwner value_class;
    ValueOwner value;
    IfaceOwner resolver;
    ValueOwner resolved_value;
    avro_value_t *target = nullptr;
};

// ---- buffers and arrays ---------------------------------------------------

namespace {

bool buffer_fit(rec35_buffer_t *b, std::size_t n)
{
    if (n <= b->capacity)
        return true;
    if (n > UINT32_MAX)
        return false;
    void *p = std::realloc(b->bytes, n);
    if (!p)
        return false;
    b->bytes = static_cast<std::uint8_t *>(p);
    b->capacity = std::uint32_t(n);
    return true;
}

} // namespace

bool rec35_buffer_assign(rec35_buffer_t *b, const std::uint8_t *bytes, std::size_t n)
{
    if (!buffer_fit(b, n))
        return false;
    if (n)
        std::memcpy(b->bytes, bytes, n);
    b->length = std::uint32_t(n);
    return true;
}

bool rec35_buffer_append(rec35_buffer_t *b, const std::uint8_t *bytes, std::size_t n)
{
    const std::size_t total = std::size_t(b->length) + n;
    if (!buffer_fit(b, total))
        return false;
    if (n)
        std::memcpy(b->bytes + b->length, bytes, n);
    b->length = std::uint32_t(total);
    return true;
}

void rec35_buffer_release(rec35_buffer_t *b)
{
    std::free(b->bytes);
    *b = rec35_buffer_t{};
}

void rec35_array_reserve(rec35_array_t *a, std::int64_t count, std::size_t size, k01_status *status)
{
    if (*status != K01_OK || count <= a->capacity)
        return;
    // Counts come from data already checked against the sub-record's length,
    // so the product cannot overflow; the test keeps that true regardless.
    if (size && std::uint64_t(count) > SIZE_MAX / size) {
        *status = K01_REC35_STORAGE;
        return;
    }
    void *p = std::realloc(a->d, std::size_t(count) * size);
    if (!p) {
        // The old elements stay as they were, still owned by the array (they
        // may own arrays of their own), so nothing leaks.
        *status = K01_REC35_STORAGE;
        return;
    }
    std::memset(static_cast<std::uint8_t *>(p) + std::size_t(a->capacity) * size, 0,
                std::size_t(count - a->capacity) * size);
    a->d = p;
    a->capacity = count;
}

void rec35_array_release(rec35_array_t *a)
{
    std::free(a->d);
    *a = rec35_array_t{};
}

// ---- schema versions --------------------------------------------------------

k01_status get_avro_schema_version(const std::uint8_t *bytes, std::size_t length, std::int64_t *version,
                                   k01_status *status)
{
    static const char kKey[] = "\"version\"";
    const char *text = reinterpret_cast<const char *>(bytes);
    if (length <= 8)
        return *status = K01_AVRO_FAILED;
    const char *end = text + length;
    const void *key = memmem(text, length, kKey, sizeof kKey - 1);
    if (!key)
        return *status = K01_AVRO_FAILED;
    const char *p = static_cast<const char *>(key) + (sizeof kKey - 1);
    const char *colon = static_cast<const char *>(std::memchr(p, ':', std::size_t(end - p)));
    if (!colon)
        return *status = K01_AVRO_FAILED;
    const char *comma = static_cast<const char *>(std::memchr(colon, ',', std::size_t(end - colon)));
    if (!comma || comma - (colon + 1) < 2)
        return *status = K01_AVRO_FAILED;
    // The number is converted from a copy ended at the ',': strtol never
    // reads past the received bytes, and a conversion that would have run
    // on past the ',' is what the copy cuts short.
    char digits[32];
    const std::size_t n = std::size_t(comma - (colon + 1));
    if (n >= sizeof digits) {
        // Longer than any version could be written: only blanks before a
        // number this long would be valid, and they are not worth reading.
        return *status = K01_AVRO_FAILED;
    }
    std::memcpy(digits, colon + 1, n);
    digits[n] = '\0';
    char *stop = nullptr;
    errno = 0;
    const long v = std::strtol(digits, &stop, 10);
    if (stop > digits + n) {
        std::printf("get_avro_schema_version() read past the version field.\n");
        return *status = K01_AVRO_FAILED;
    }
    if (v < 1 || v > 65535) {
        std::printf("get_avro_schema_version() read an invalid version: %ld.\n", v);
        return *status = K01_AVRO_FAILED;
    }
    *version = std::int64_t(v);
    return *status;
}

k01_status rec35_take_schema(std::uint32_t subtype, const rec35_buffer_t &assembly, rec35_decoder_t *dec,
                             rec35_buffer_t *payload, k01_status *status)
{
    if (!rec35_buffer_assign(payload, assembly.bytes, assembly.length) ||
        !rec35_buffer_assign(&dec->writer_schema, assembly.bytes, assembly.length))
        return *status = K01_REC35_STORAGE;
    if (get_avro_schema_version(dec->writer_schema.bytes, dec->writer_schema.length, &dec->file_version, status) !=
        K01_OK) {
        std::printf("Failed get_avro_schema_version() rec35_sub%u err = %d\n", unsigned(subtype), int(*status));
        return *status;
    }
    dec->schema_loaded = 1;
    std::uint32_t length = 0;
    const char *text = rec35_schema_text(subtype, &length);
    if (!text || get_avro_schema_version(reinterpret_cast<const std::uint8_t *>(text), length, &dec->library_version,
                                         status) != K01_OK) {
        *status = K01_AVRO_FAILED;
        std::printf("Failed get_avro_schema_version() of library schema = %d\n", int(*status));
        return *status;
    }
    if (dec->file_version > dec->library_version)
        std::printf("For Record 35 Subtype %u: k01lib schema version = %lld, k04 file schema version = %lld. "
                    "Upgrade your k01 library.\n",
                    unsigned(subtype), static_cast<long long>(dec->library_version),
                    static_cast<long long>(dec->file_version));
    return *status;
}

// ---- bounds of untrusted data ----------------------------------------------

namespace {

// libavro allocates what a datum's lengths and counts announce before it
// reads the bytes they stand for. Before a datum is handed to it, the datum
// is walked with the schema it will be read with (the compiled one, or the
// writer's for a resolved reader), reading lengths and counts exactly as
// libavro does: every bytes or string length must fit in the bytes left, and
// all arrays and maps together may not hold more elements than the datum has
// bytes (each element of any schema we read takes at least one byte). The
// nesting depth is bounded, so a recursive writer's schema cannot take the
// walk, or libavro's own, arbitrarily deep.
constexpr int kMaxDepth = 64;

struct Scan {
    const std::uint8_t *p;
    const std::uint8_t *end;
    std::uint64_t elements_left;
    const char *why = nullptr;

    bool fail(const char *w)
    {
        why = w;
        return false;
    }
    // A zig-zag varint of at most `max` bytes, as libavro reads it.
    bool varint(std::int64_t *out, int max = 10)
    {
        std::uint64_t value = 0;
        int offset = 0;
        std::uint8_t b;
        do {
            if (offset == max)
                return fail("varint too long");
            if (p == end)
                return fail("datum ends early");
            b = *p++;
            value |= std::uint64_t(b & 0x7F) << (7 * offset);
            ++offset;
        } while (b & 0x80);
        *out = std::int64_t((value >> 1) ^ (0 - (value & 1)));
        return true;
    }
    bool skip(std::int64_t n)
    {
        if (n < 0 || std::uint64_t(n) > std::uint64_t(end - p))
            return fail("length beyond the datum");
        p += n;
        return true;
    }
    bool blocks(avro_schema_t items, bool map, int depth)
    {
        for (;;) {
            std::int64_t count;
            if (!varint(&count))
                return false;
            if (count == 0)
                return true;
            if (count < 0) {
                if (count == INT64_MIN)
                    return fail("bad block count");
                count = -count;
                std::int64_t size;
                if (!varint(&size))
                    return false;
            }
            if (std::uint64_t(count) > elements_left)
                return fail("more array elements than the datum has bytes");
            elements_left -= std::uint64_t(count);
            for (std::int64_t i = 0; i < count; ++i) {
                std::int64_t n;
                if (map && !(varint(&n) && skip(n)))
                    return false;
                if (!value(items, depth + 1))
                    return false;
            }
        }
    }
    bool value(avro_schema_t s, int depth)
    {
        if (depth > kMaxDepth)
            return fail("schema nested too deep");
        std::int64_t n;
        switch (avro_typeof(s)) {
        case AVRO_NULL: return true;
        case AVRO_BOOLEAN: return skip(1);
        case AVRO_INT32: return varint(&n, 5);
        case AVRO_INT64: return varint(&n);
        case AVRO_ENUM: return varint(&n);
        case AVRO_FLOAT: return skip(4);
        case AVRO_DOUBLE: return skip(8);
        case AVRO_STRING:
        case AVRO_BYTES: return varint(&n) && skip(n);
        case AVRO_FIXED: return skip(avro_schema_fixed_size(s));
        case AVRO_RECORD: {
            const std::size_t fields = avro_schema_record_size(s);
            for (std::size_t i = 0; i < fields; ++i)
                if (!value(avro_schema_record_field_get_by_index(s, int(i)), depth + 1))
                    return false;
            return true;
        }
        case AVRO_ARRAY: return blocks(avro_schema_array_items(s), false, depth);
        case AVRO_MAP: return blocks(avro_schema_map_values(s), true, depth);
        case AVRO_UNION: {
            if (!varint(&n))
                return false;
            if (n < 0 || std::uint64_t(n) >= avro_schema_union_size(s))
                return fail("bad union branch");
            return value(avro_schema_union_branch(s, int(n)), depth + 1);
        }
        case AVRO_LINK: return value(avro_schema_link_target(s), depth + 1);
        default: return fail("unknown schema type");
        }
    }
};

bool datum_fits(avro_schema_t schema, const rec35_buffer_t &assembly, const char **why)
{
    Scan scan{assembly.bytes, assembly.bytes + assembly.length, assembly.length};
    const bool ok = scan.value(schema, 0);
    *why = scan.why;
    return ok;
}

// Reads one datum of the assembled sub-record into the cache's target.
bool read_into_target(rec35_avro_cache_t *c, const rec35_buffer_t &assembly, const char *message)
{
    const char *why = nullptr;
    if (!datum_fits(c->resolved ? c->writer_schema.p : c->reader_schema.p, assembly, &why)) {
        std::printf(message, why);
        return false;
    }
    avro_reader_memory_set_source(c->reader.p, reinterpret_cast<const char *>(assembly.bytes),
                                  std::int64_t(assembly.length));
    if (avro_value_read(c->reader.p, c->target) != 0) {
        std::printf(message, avro_strerror());
        return false;
    }
    return true;
}

// libavro's resolver gives up on a writer's type it cannot store into the
// reader's by crashing when the pair sits inside an array, so a writer's
// schema is matched against the compiled one here first, and only a schema
// that resolves is handed to it: every reader field must be in the writer's
// record of the same full name, with the same type or one the reader's type
// takes by promotion (int to long, int and long to float, those and float
// to double). Fields only the writer has are skipped by the resolver and
// may be of any type. The compiled schemas use only the types tested here.
bool same_text(const char *a, const char *b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

bool resolves(avro_schema_t w, avro_schema_t r, int depth)
{
    if (depth > kMaxDepth)
        return false;
    while (avro_typeof(w) == AVRO_LINK)
        if (!(w = avro_schema_link_target(w)) || ++depth > kMaxDepth)
            return false;
    const avro_type_t wt = avro_typeof(w);
    switch (avro_typeof(r)) {
    case AVRO_INT64: return wt == AVRO_INT32 || wt == AVRO_INT64;
    case AVRO_FLOAT: return wt == AVRO_INT32 || wt == AVRO_INT64 || wt == AVRO_FLOAT;
    case AVRO_DOUBLE: return wt == AVRO_INT32 || wt == AVRO_INT64 || wt == AVRO_FLOAT || wt == AVRO_DOUBLE;
    case AVRO_BYTES: return wt == AVRO_BYTES;
    case AVRO_ARRAY:
        return wt == AVRO_ARRAY && resolves(avro_schema_array_items(w), avro_schema_array_items(r), depth + 1);
    case AVRO_RECORD: {
        if (wt != AVRO_RECORD || !same_text(avro_schema_name(w), avro_schema_name(r)) ||
            !same_text(avro_schema_namespace(w), avro_schema_namespace(r)))
            return false;
        const std::size_t fields = avro_schema_record_size(r);
        for (std::size_t i = 0; i < fields; ++i) {
            // (By index: libavro's lookup by name returns garbage for a
            // name the record does not have.)
            const char *name = avro_schema_record_field_name(r, int(i));
            const int wi = name ? avro_schema_record_field_get_index(w, name) : -1;
            if (wi < 0 || !resolves(avro_schema_record_field_get_by_index(w, wi),
                                    avro_schema_record_field_get_by_index(r, int(i)), depth + 1))
                return false;
        }
        return true;
    }
    default: return false;
    }
}

// Parses a schema text: up to its first zero byte or its end.
bool parse_schema(const char *text, std::size_t length, SchemaOwner *out)
{
    return avro_schema_from_json_length(text, strnlen(text, length), &out->p) == 0;
}

bool fail_open(const char *message)
{
    std::printf("%s", message);
    return false;
}

bool open_matched(rec35_avro_cache_t *c, const char *schema, std::uint32_t schema_length,
                  const rec35_buffer_t &assembly)
{
    if (!parse_schema(schema, schema_length, &c->reader_schema))
        return fail_open("Unable to parse schema\n");
    if (!(c->value_class.p = avro_generic_class_from_schema(c->reader_schema.p)))
        return fail_open("Could not create reader class\n");
    if (avro_generic_value_new(c->value_class.p, &c->value.v) != 0)
        return fail_open("Error creating instance of record\n");
    c->value.live = true;
    if (!(c->reader.p = avro_reader_memory(reinterpret_cast<const char *>(assembly.bytes), assembly.length)))
        return fail_open("Error creating avro reader\n");
    c->resolved = 0;
    c->target = &c->value.v;
    return read_into_target(c, assembly, "Error reading matched record. Error = %s\n");
}

bool open_resolved(rec35_avro_cache_t *c, const char *schema, std::uint32_t schema_length,
                   const rec35_buffer_t &writer, const rec35_buffer_t &assembly)
{
    if (!parse_schema(schema, schema_length, &c->reader_schema))
        return fail_open("Unable to parse reader schema\n");
    if (!parse_schema(reinterpret_cast<const char *>(writer.bytes), writer.length, &c->writer_schema))
        return fail_open("Unable to parse writer schema\n");
    if (!resolves(c->writer_schema.p, c->reader_schema.p, 0) ||
        !(c->resolver.p = avro_resolved_writer_new(c->writer_schema.p, c->reader_schema.p)))
        return fail_open("Could not create resolver\n");
    if (avro_resolved_writer_new_value(c->resolver.p, &c->resolved_value.v) != 0)
        return fail_open("Could not create resolved record.\n");
    c->resolved_value.live = true;
    if (!(c->value_class.p = avro_generic_class_from_schema(c->reader_schema.p)))
        return fail_open("Could not create reader class\n");
    if (avro_generic_value_new(c->value_class.p, &c->value.v) != 0)
        return fail_open("Error creating instance of record\n");
    c->value.live = true;
    avro_resolved_writer_set_dest(&c->resolved_value.v, &c->value.v);
    if (!(c->reader.p = avro_reader_memory(reinterpret_cast<const char *>(assembly.bytes), assembly.length)))
        return fail_open("Error creating avro reader\n");
    c->resolved = 1;
    c->target = &c->resolved_value.v;
    return read_into_target(c, assembly, "Error reading resolved record. Error = %s\n");
}

} // namespace

void rec35_cache_release(rec35_avro_cache_t **cache)
{
    delete *cache;
    *cache = nullptr;
}

k01_status rec35_read_datum(std::uint32_t subtype, const rec35_buffer_t &assembly, rec35_decoder_t *dec,
                            const avro_value_t **datum, k01_status *status)
{
    if (!dec->reader_cache && !(dec->reader_cache = new (std::nothrow) rec35_avro_cache_t()))
        return *status = K01_REC35_STORAGE;
    rec35_avro_cache_t *c = dec->reader_cache;
    if (c->ready) {
        if (c->writer_version != dec->file_version) {
            // The cache is opened once, for the writer's version then current.
            std::printf("Reading to multiple schema versions with the same cached reader."
                        "This mode of operation has not been tested.\n");
            return *status = K01_AVRO_FAILED;
        }
        if (!read_into_target(c, assembly, "Error reading resolved record. Error = %s\n"))
            return *status = K01_AVRO_FAILED;
        *datum = &c->value.v;
        return *status;
    }
    std::uint32_t length = 0;
    const char *schema = rec35_schema_text(subtype, &length);
    const bool opened = schema && (dec->file_version == dec->library_version
                                       ? open_matched(c, schema, length, assembly)
                                       : open_resolved(c, schema, length, dec->writer_schema, assembly));
    if (!opened) {
        // Whatever was made is given back; the next data sub-record tries again.
        rec35_cache_release(&dec->reader_cache);
        return *status = K01_AVRO_FAILED;
    }
    c->writer_version = dec->file_version;
    c->ready = 1;
    *datum = &c->value.v;
    return *status;
}

// ---- field access -------------------------------------------------------------

k01_status rec35_get_field(const avro_value_t *record, avro_value_t *child, std::size_t index, const char *name,
                           k01_status *status)
{
    const char *got = nullptr;
    if (avro_value_get_by_index(record, index, child, &got) != 0) {
        std::printf("Cannot get field index %lld name %s:\n %s\n", static_cast<long long>(index), name ? name : "",
                    avro_strerror());
        return *status = K01_AVRO_FAILED;
    }
    if (name && (!got || std::strcmp(got, name) != 0)) {
        std::printf("Desired name = %s. Obtained name = %s. Fail. \n", name, got ? got : "");
        return *status = K01_AVRO_FAILED;
    }
    return *status;
}

k01_status rec35_get_item(const avro_value_t *array, avro_value_t *child, std::size_t index, k01_status *status)
{
    return rec35_get_field(array, child, index, nullptr, status);
}

k01_status rec35_get_array_size(const avro_value_t *array, const char *label, std::size_t *size, k01_status *status)
{
    if (avro_value_get_size(array, size) != 0) {
        std::printf("Could not get array %s size: %s\n", label, avro_strerror());
        return *status = K01_AVRO_FAILED;
    }
    return *status;
}

k01_status rec35_get_bytes_length(const avro_value_t *bytes, const char *label, std::size_t *length,
                                  k01_status *status)
{
    const void *buf = nullptr;
    if (avro_value_get_bytes(bytes, &buf, length) != 0) {
        std::printf("Could not get bytes %s length: %s\n", label, avro_strerror());
        return *status = K01_AVRO_FAILED;
    }
    return *status;
}

k01_status rec35_get_bytes(const avro_value_t *bytes, rec35_array_t *out, k01_status *status)
{
    const void *buf = nullptr;
    std::size_t size = 0;
    if (avro_value_get_bytes(bytes, &buf, &size) != 0)
        return *status = K01_AVRO_FAILED;
    if (std::int64_t(size) > out->capacity)
        return *status = K01_REC35_STORAGE;
    if (size)
        std::memcpy(out->d, buf, size);
    out->count = std::int64_t(size);
    return *status;
}
