// The Avro decoding frame on libavro. Every libavro reference (schemas, value
// classes, values, the memory reader) is held by a small owner, so every
// path, failed ones included, gives back exactly what it took.
#include "rec35/avro_frame.h"
#include "rec35/avro_cursor.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "reader/k01_bytes.h"
#include "reader/diagnostics.h"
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

namespace {

// ---- the decoded structure as a libavro value --------------------------------
//
// The destination of every datum is the engine's decoded structure itself,
// described by one class per node of the subtype's descriptor (built when the
// reader is opened, after the compiled schema and the descriptor were found
// to agree name by name). A datum of the compiled schema is read by the
// bounds walk below, which follows these classes and stores each value as it
// checks it. A newer writer's datum is read by libavro's resolver, which
// writes through the value interface of its destination (fields by index,
// appends to arrays, one setter per scalar): the classes implement it. libavro's
// generic value is not used: its arrays of records free and reallocate every
// nested array on each datum. The structure's arrays keep their capacity from
// datum to datum, so a stream of sub-records allocates only when an array
// grows past its largest size so far.
struct DestClass {
    avro_value_iface_t iface;     // first member: the interface libavro calls
    const rec35_type *type;       // the descriptor node
    avro_type_t avro;             // its Avro type
    bool has_arrays;              // records: an array or bytes member at any depth
    avro_schema_t schema;         // the compiled schema's node (borrowed)
    const char *name;             // records' fields: the field's name
    std::size_t offset;           // records' fields: offset in the parent record
    std::size_t item_size;        // arrays: decoded size of an element
    const DestClass *children;    // records: one per field; arrays: the element
    std::uint8_t *storage_failed; // set when an array could not grow
};

const DestClass &class_of(const avro_value_iface_t *iface)
{
    return *reinterpret_cast<const DestClass *>(iface);
}


// Empties the arrays of a value (their capacity and elements stay).
void reset_value(const DestClass &c, std::uint8_t *self)
{
    switch (c.type->avro) {
    case REC35_BYTES:
    case REC35_ARRAY: {
        auto a = k01_fetch<rec35_array_t>(self, 0);
        a.count = 0;
        k01_store(self, 0, a);
        return;
    }
    case REC35_RECORD:
        if (c.has_arrays)
            for (std::size_t i = 0; i < c.type->field_count; ++i) {
                const DestClass &f = c.children[i];
                if (f.avro == AVRO_ARRAY || f.avro == AVRO_BYTES || f.has_arrays)
                    reset_value(f, self + f.offset);
            }
        return;
    default:
        return;
    }
}

// `n` new elements at the array's end (none when memory cannot be had),
// as rec35_array_take hands them out.
std::uint8_t *take_elements(const DestClass &c, void *self, std::int64_t n)
{
    auto a = k01_fetch<rec35_array_t>(self, 0);
    std::uint8_t *first = rec35_array_take(&a, n, c.item_size);
    if (!first) {
        *c.storage_failed = 1;
        return nullptr;
    }
    k01_store(self, 0, a);
    return first;
}

// One new element for libavro's resolver, which writes only what the writer
// sends: an element used by an earlier datum is emptied first.
std::uint8_t *append_element(const DestClass &c, void *self)
{
    std::uint8_t *elem = take_elements(c, self, 1);
    if (elem)
        reset_value(*c.children, elem);
    return elem;
}

// Bytes into a bytes member, its capacity grown to fit.
bool store_bytes(const DestClass &c, void *self, const void *bytes, std::size_t size)
{
    auto a = k01_fetch<rec35_array_t>(self, 0);
    if (!rec35_array_put_bytes(&a, static_cast<const std::uint8_t *>(bytes), size)) {
        *c.storage_failed = 1;
        return false;
    }
    k01_store(self, 0, a);
    return true;
}

avro_value_iface_t *class_incref(avro_value_iface_t *iface) { return iface; }
void class_decref(avro_value_iface_t *) {}
void value_ref(avro_value_t *) {}

int value_reset(const avro_value_iface_t *iface, void *self)
{
    reset_value(class_of(iface), static_cast<std::uint8_t *>(self));
    return 0;
}

avro_type_t avro_type_of(const rec35_type &t)
{
    switch (t.avro) {
    case REC35_LONG: return AVRO_INT64;
    case REC35_DOUBLE: return AVRO_DOUBLE;
    case REC35_FLOAT: return AVRO_FLOAT;
    case REC35_BYTES: return AVRO_BYTES;
    case REC35_ARRAY: return AVRO_ARRAY;
    case REC35_RECORD: return AVRO_RECORD;
    }
    return AVRO_NULL;
}

avro_type_t value_type(const avro_value_iface_t *iface, const void *) { return class_of(iface).avro; }

avro_schema_t value_schema(const avro_value_iface_t *iface, const void *) { return class_of(iface).schema; }

template <class T, rec35_avro_type Kind, class In>
int set_scalar(const avro_value_iface_t *iface, void *self, In v)
{
    if (class_of(iface).type->avro != Kind)
        return EINVAL;
    k01_store(self, 0, T(v));
    return 0;
}

int set_bytes(const avro_value_iface_t *iface, void *self, void *buf, std::size_t size)
{
    const DestClass &c = class_of(iface);
    if (c.type->avro != REC35_BYTES)
        return EINVAL;
    return store_bytes(c, self, buf, size) ? 0 : ENOMEM;
}

int give_bytes(const avro_value_iface_t *iface, void *self, avro_wrapped_buffer_t *buf)
{
    const int rc = set_bytes(iface, self, const_cast<void *>(buf->buf), buf->size);
    avro_wrapped_buffer_free(buf);
    return rc;
}

int value_size(const avro_value_iface_t *iface, const void *self, std::size_t *size)
{
    const DestClass &c = class_of(iface);
    if (c.type->avro == REC35_RECORD)
        *size = c.type->field_count;
    else if (c.type->avro == REC35_ARRAY || c.type->avro == REC35_BYTES)
        *size = std::size_t(k01_fetch<rec35_array_t>(self, 0).count);
    else
        return EINVAL;
    return 0;
}

// Fills a child value for libavro. Its resolver keeps child values inside
// its own instances at offsets that are not always 8-byte aligned, so the
// value is copied in rather than assigned member by member.
void hand_out(avro_value_t *child, const DestClass &c, std::uint8_t *self)
{
    const avro_value_t v{const_cast<avro_value_iface_t *>(&c.iface), self};
    std::memcpy(static_cast<void *>(child), &v, sizeof v);
}

int value_by_index(const avro_value_iface_t *iface, const void *self, std::size_t index, avro_value_t *child,
                   const char **name)
{
    const DestClass &c = class_of(iface);
    auto *p = static_cast<std::uint8_t *>(const_cast<void *>(self));
    if (c.type->avro == REC35_RECORD && index < c.type->field_count) {
        const DestClass &f = c.children[index];
        hand_out(child, f, p + f.offset);
        if (name)
            *name = f.name;
        return 0;
    }
    if (c.type->avro == REC35_ARRAY) {
        const auto a = k01_fetch<rec35_array_t>(p, 0);
        if (std::int64_t(index) >= a.count)
            return EINVAL;
        hand_out(child, *c.children, static_cast<std::uint8_t *>(a.d) + index * c.item_size);
        if (name)
            *name = nullptr;
        return 0;
    }
    return EINVAL;
}

int value_by_name(const avro_value_iface_t *iface, const void *self, const char *name, avro_value_t *child,
                  std::size_t *index)
{
    const DestClass &c = class_of(iface);
    if (c.type->avro != REC35_RECORD || !name)
        return EINVAL;
    for (std::size_t i = 0; i < c.type->field_count; ++i)
        if (std::strcmp(c.children[i].name, name) == 0) {
            if (index)
                *index = i;
            return value_by_index(iface, self, i, child, nullptr);
        }
    return EINVAL;
}

int value_append(const avro_value_iface_t *iface, void *self, avro_value_t *child, std::size_t *new_index)
{
    const DestClass &c = class_of(iface);
    if (c.type->avro != REC35_ARRAY)
        return EINVAL;
    std::uint8_t *elem = append_element(c, self);
    if (!elem)
        return ENOMEM;
    if (new_index)
        *new_index = std::size_t(k01_fetch<rec35_array_t>(self, 0).count - 1);
    hand_out(child, *c.children, elem);
    return 0;
}

avro_value_iface_t make_iface()
{
    avro_value_iface_t i{};
    i.incref_iface = class_incref;
    i.decref_iface = class_decref;
    i.incref = value_ref;
    i.decref = value_ref;
    i.reset = value_reset;
    i.get_type = value_type;
    i.get_schema = value_schema;
    i.set_bytes = set_bytes;
    i.give_bytes = give_bytes;
    i.set_double = set_scalar<double, REC35_DOUBLE, double>;
    i.set_float = set_scalar<float, REC35_FLOAT, float>;
    i.set_long = set_scalar<std::int64_t, REC35_LONG, std::int64_t>;
    i.get_size = value_size;
    i.get_by_index = value_by_index;
    i.get_by_name = value_by_name;
    i.append = value_append;
    return i;
}

bool schema_is(avro_schema_t s, const rec35_type &t)
{
    switch (t.avro) {
    case REC35_LONG: return avro_typeof(s) == AVRO_INT64;
    case REC35_DOUBLE: return avro_typeof(s) == AVRO_DOUBLE;
    case REC35_FLOAT: return avro_typeof(s) == AVRO_FLOAT;
    case REC35_BYTES: return avro_typeof(s) == AVRO_BYTES;
    case REC35_ARRAY: return avro_typeof(s) == AVRO_ARRAY;
    case REC35_RECORD: return avro_typeof(s) == AVRO_RECORD;
    }
    return false;
}

// Fills `c` (and, from `*next` on, its descendants) for the descriptor node
// `t` and the compiled schema's node `s`. The descriptor and the schema must
// agree field by field, names included: checked here once, when a reader is
// opened, not on every datum.
bool build_class(DestClass *c, const rec35_type &t, avro_schema_t s, DestClass **next, std::uint8_t *failed)
{
    while (s && avro_typeof(s) == AVRO_LINK)
        s = avro_schema_link_target(s);
    if (!s || !schema_is(s, t))
        return false;
    c->iface = make_iface();
    c->type = &t;
    c->avro = avro_type_of(t);
    c->has_arrays = false;
    c->schema = s;
    c->storage_failed = failed;
    if (t.avro == REC35_ARRAY) {
        DestClass *items = (*next)++;
        c->children = items;
        c->item_size = rec35_decoded_size(*t.items);
        return build_class(items, *t.items, avro_schema_array_items(s), next, failed);
    }
    if (t.avro != REC35_RECORD)
        return true;
    if (avro_schema_record_size(s) != t.field_count) {
        k01_diag("Record %s has %zu fields, %u expected. Fail. \n", avro_schema_name(s),
                 avro_schema_record_size(s), unsigned(t.field_count));
        return false;
    }
    DestClass *fields = *next;
    *next += t.field_count;
    c->children = fields;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < t.field_count; ++i) {
        const char *got = avro_schema_record_field_name(s, int(i));
        if (!got || std::strcmp(got, t.fields[i].name) != 0) {
            k01_diag("Desired name = %s. Obtained name = %s. Fail. \n", t.fields[i].name, got ? got : "");
            return false;
        }
        fields[i].name = t.fields[i].name;
        fields[i].offset = offset;
        offset += rec35_decoded_size(t.fields[i].type);
        if (!build_class(&fields[i], t.fields[i].type, avro_schema_record_field_get_by_index(s, int(i)), next,
                         failed))
            return false;
        c->has_arrays |= fields[i].avro == AVRO_ARRAY || fields[i].avro == AVRO_BYTES || fields[i].has_arrays;
    }
    return true;
}

} // namespace

// Members are destroyed in reverse order: the resolver's value (which holds
// a reference to the destination's classes) before the classes, values
// before their classes.
struct rec35_avro_cache_t {
    std::uint8_t ready = 0;
    std::uint8_t resolved = 0;
    std::uint8_t storage_failed = 0;
    std::int64_t writer_version = 0;
    SchemaOwner reader_schema;
    SchemaOwner writer_schema;
    ReaderOwner reader;
    std::unique_ptr<DestClass[]> classes; // classes[0]: the root record
    bool (*walk)(rec35_cursor &, std::uint8_t *, bool *) = nullptr; // compiled from the descriptor, or none
    IfaceOwner resolver;
    ValueOwner resolved_value;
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

std::uint8_t *rec35_array_take(rec35_array_t *a, std::int64_t n, std::size_t size)
{
    const std::int64_t need = a->count + n;
    if (need > a->capacity) {
        k01_status st = K01_OK;
        rec35_array_reserve(a, std::max(need, a->capacity ? 2 * a->capacity : 4), size, &st);
        if (st != K01_OK)
            return nullptr;
    }
    auto *first = static_cast<std::uint8_t *>(a->d) + std::size_t(a->count) * size;
    a->count = need;
    return first;
}

bool rec35_array_put_bytes(rec35_array_t *a, const std::uint8_t *bytes, std::size_t n)
{
    k01_status st = K01_OK;
    rec35_array_reserve(a, std::int64_t(n), 1, &st);
    if (st != K01_OK)
        return false;
    if (n)
        std::memcpy(a->d, bytes, n);
    a->count = std::int64_t(n);
    return true;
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
        k01_diag("get_avro_schema_version() read past the version field.\n");
        return *status = K01_AVRO_FAILED;
    }
    if (v < 1 || v > 65535) {
        k01_diag("get_avro_schema_version() read an invalid version: %ld.\n", v);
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
        k01_diag("Failed get_avro_schema_version() rec35_sub%u err = %d\n", unsigned(subtype), int(*status));
        return *status;
    }
    dec->schema_loaded = 1;
    std::uint32_t length = 0;
    const char *text = rec35_schema_text(subtype, &length);
    if (!text || get_avro_schema_version(reinterpret_cast<const std::uint8_t *>(text), length, &dec->library_version,
                                         status) != K01_OK) {
        *status = K01_AVRO_FAILED;
        k01_diag("Failed get_avro_schema_version() of library schema = %d\n", int(*status));
        return *status;
    }
    if (dec->file_version > dec->library_version)
        k01_diag("For Record 35 Subtype %u: k01lib schema version = %lld, k04 file schema version = %lld. "
                 "Upgrade your k01 library.\n",
                 unsigned(subtype), static_cast<long long>(dec->library_version),
                 static_cast<long long>(dec->file_version));
    return *status;
}

// ---- bounds of untrusted data ----------------------------------------------

namespace {

// libavro allocates what a datum's lengths and counts announce before it
// reads the bytes they stand for, and the decoded structure's arrays grow to
// the counts read. So every datum is walked with the schema it is read with
// (the compiled one, or the writer's for a resolved reader), reading lengths
// and counts exactly as libavro does: every bytes or string length must fit
// in the bytes left, and all arrays and maps together may not hold more
// elements than the datum has bytes (each element of any schema we read takes
// at least one byte); an element is added only after that check. The nesting
// depth is bounded, so a recursive writer's schema cannot take the walk, or
// libavro's own, arbitrarily deep.
constexpr int kMaxDepth = kRec35MaxDepth;

// The walk reads a schema through a view: libavro's schema objects (a
// writer's schema, which may be recursive through named links; the walk only
// checks the datum, libavro's resolver reads it afterwards) or the classes
// built from the compiled schema (a tree, resolved once: the walk checks the
// datum and stores every value into the decoded structure as it goes, so a
// matched datum is read in one pass without schema look-ups).
struct SchemaView {
    using Node = avro_schema_t;
    static constexpr bool stores = false;
    static avro_type_t type(Node s) { return avro_typeof(s); }
    static std::size_t fields(Node s) { return avro_schema_record_size(s); }
    static Node field(Node s, std::size_t i) { return avro_schema_record_field_get_by_index(s, int(i)); }
    static std::size_t offset(Node) { return 0; }
    static Node items(Node s) { return avro_schema_array_items(s); }
    static Node values(Node s) { return avro_schema_map_values(s); }
    static std::size_t branches(Node s) { return avro_schema_union_size(s); }
    static Node branch(Node s, std::size_t i) { return avro_schema_union_branch(s, int(i)); }
    static Node target(Node s) { return avro_schema_link_target(s); }
    static std::int64_t fixed_size(Node s) { return avro_schema_fixed_size(s); }
};
struct ClassView {
    using Node = const DestClass *;
    static constexpr bool stores = true;
    static avro_type_t type(Node c) { return c->avro; }
    static std::size_t fields(Node c) { return c->type->field_count; }
    static Node field(Node c, std::size_t i) { return &c->children[i]; }
    static std::size_t offset(Node c) { return c->offset; }
    static Node items(Node c) { return c->children; }
    // The compiled schemas hold no maps, unions, links or fixed types.
    static Node values(Node) { return nullptr; }
    static std::size_t branches(Node) { return 0; }
    static Node branch(Node, std::size_t) { return nullptr; }
    static Node target(Node) { return nullptr; }
    static std::int64_t fixed_size(Node) { return 0; }
};

// `to` is where the value goes (ClassView), none otherwise.
template <class View>
struct Scan : rec35_cursor {
    using Node = typename View::Node;

    bool blocks(Node array, Node items, bool map, int depth, std::uint8_t *to)
    {
        for (;;) {
            std::int64_t count;
            if (!block(&count))
                return false;
            if (count == 0)
                return true;
            if constexpr (View::stores) {
                // The compiled schemas hold no maps.
                std::uint8_t *elem = take_elements(*array, to, count);
                if (!elem)
                    return fail("out of memory");
                for (std::int64_t i = 0; i < count; ++i, elem += array->item_size)
                    if (!value(items, depth + 1, elem))
                        return false;
                continue;
            }
            for (std::int64_t i = 0; i < count; ++i) {
                std::int64_t n;
                if (map && !(varint(&n) && skip(n)))
                    return false;
                if (!value(items, depth + 1, nullptr))
                    return false;
            }
        }
    }
    bool value(Node s, int depth, std::uint8_t *to)
    {
        if (depth > kMaxDepth)
            return fail("schema nested too deep");
        std::int64_t n;
        switch (View::type(s)) {
        case AVRO_NULL: return true;
        case AVRO_BOOLEAN: return skip(1);
        case AVRO_INT32: return varint(&n, 5);
        case AVRO_INT64:
            if (!varint(&n))
                return false;
            if constexpr (View::stores)
                k01_store(to, 0, n);
            return true;
        case AVRO_ENUM: return varint(&n);
        case AVRO_FLOAT: return number<float>(View::stores ? to : nullptr);
        case AVRO_DOUBLE: return number<double>(View::stores ? to : nullptr);
        case AVRO_STRING: return varint(&n) && skip(n);
        case AVRO_BYTES:
            if (!(varint(&n) && skip(n)))
                return false;
            if constexpr (View::stores)
                if (!store_bytes(*s, to, p - n, std::size_t(n)))
                    return fail("out of memory");
            return true;
        case AVRO_FIXED: return skip(View::fixed_size(s));
        case AVRO_RECORD: {
            // Longs, most of the members, are read here without a call.
            const std::size_t fields = View::fields(s);
            for (std::size_t i = 0; i < fields; ++i) {
                const Node f = View::field(s, i);
                std::uint8_t *at = View::stores ? to + View::offset(f) : nullptr;
                if (View::type(f) == AVRO_INT64 && depth < kMaxDepth) {
                    if (!varint(&n))
                        return false;
                    if constexpr (View::stores)
                        k01_store(at, 0, n);
                } else if (!value(f, depth + 1, at)) {
                    return false;
                }
            }
            return true;
        }
        case AVRO_ARRAY:
            if constexpr (View::stores)
                k01_store(to, offsetof(rec35_array_t, count), std::int64_t(0)); // elements follow from the first
            return blocks(s, View::items(s), false, depth, to);
        case AVRO_MAP: return blocks(s, View::values(s), true, depth, to);
        case AVRO_UNION: {
            if (!varint(&n))
                return false;
            if (n < 0 || std::uint64_t(n) >= View::branches(s))
                return fail("bad union branch");
            return value(View::branch(s, std::size_t(n)), depth + 1, to);
        }
        case AVRO_LINK: return value(View::target(s), depth + 1, to);
        default: return fail("unknown schema type");
        }
    }
};

// Reads one datum of the assembled sub-record into the decoded structure's
// members at `members`: a matched datum by the walk over the classes, a
// resolved one by libavro's resolver once the walk over the writer's schema
// has checked it.
bool read_into(rec35_avro_cache_t *c, const rec35_buffer_t &assembly, std::uint8_t *members, const char *message)
{
    reset_value(c->classes[0], members);
    c->storage_failed = 0;
    const char *why = nullptr;
    if (!c->resolved && c->walk) {
        rec35_cursor cursor{assembly.bytes, assembly.bytes + assembly.length, assembly.length};
        bool storage_failed = false;
        if (c->walk(cursor, members, &storage_failed))
            return true;
        c->storage_failed = storage_failed;
        why = cursor.why;
    } else if (!c->resolved) {
        Scan<ClassView> walk{{assembly.bytes, assembly.bytes + assembly.length, assembly.length}};
        if (walk.value(&c->classes[0], 0, members))
            return true;
        why = walk.why;
    } else {
        Scan<SchemaView> walk{{assembly.bytes, assembly.bytes + assembly.length, assembly.length}};
        if (walk.value(c->writer_schema.p, 0, nullptr)) {
            avro_reader_memory_set_source(c->reader.p, reinterpret_cast<const char *>(assembly.bytes),
                                          std::int64_t(assembly.length));
            avro_value_t dest{&c->classes[0].iface, members};
            avro_resolved_writer_set_dest(&c->resolved_value.v, &dest);
            if (avro_value_read(c->reader.p, &c->resolved_value.v) == 0)
                return true;
            why = avro_strerror();
        } else {
            why = walk.why;
        }
    }
    k01_diag(message, why);
    return false;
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
    k01_diag("%s", message);
    return false;
}

// The destination's classes for the compiled schema.
bool make_classes(rec35_avro_cache_t *c, const rec35_type &root)
{
    const std::size_t n = rec35_node_count(root);
    c->classes.reset(new (std::nothrow) DestClass[n]());
    if (!c->classes)
        return false;
    DestClass *next = &c->classes[1];
    return build_class(&c->classes[0], root, c->reader_schema.p, &next, &c->storage_failed);
}

bool open_matched(rec35_avro_cache_t *c, const rec35_type &root, const char *schema, std::uint32_t schema_length,
                  const rec35_buffer_t &assembly, std::uint8_t *members)
{
    if (!parse_schema(schema, schema_length, &c->reader_schema))
        return fail_open("Unable to parse schema\n");
    if (!make_classes(c, root))
        return fail_open("Could not create reader class\n");
    c->resolved = 0;
    return read_into(c, assembly, members, "Error reading matched record. Error = %s\n");
}

bool open_resolved(rec35_avro_cache_t *c, const rec35_type &root, const char *schema, std::uint32_t schema_length,
                   const rec35_buffer_t &writer, const rec35_buffer_t &assembly, std::uint8_t *members)
{
    if (!parse_schema(schema, schema_length, &c->reader_schema))
        return fail_open("Unable to parse reader schema\n");
    if (!parse_schema(reinterpret_cast<const char *>(writer.bytes), writer.length, &c->writer_schema))
        return fail_open("Unable to parse writer schema\n");
    if (!resolves(c->writer_schema.p, c->reader_schema.p, 0) ||
        !(c->resolver.p = avro_resolved_writer_new(c->writer_schema.p, c->reader_schema.p)))
        return fail_open("Could not create resolver\n");
    if (!make_classes(c, root))
        return fail_open("Could not create reader class\n");
    if (avro_resolved_writer_new_value(c->resolver.p, &c->resolved_value.v) != 0)
        return fail_open("Could not create resolved record.\n");
    c->resolved_value.live = true;
    if (!(c->reader.p = avro_reader_memory(reinterpret_cast<const char *>(assembly.bytes), assembly.length)))
        return fail_open("Error creating avro reader\n");
    c->resolved = 1;
    return read_into(c, assembly, members, "Error reading resolved record. Error = %s\n");
}

} // namespace

void rec35_cache_release(rec35_avro_cache_t **cache)
{
    delete *cache;
    *cache = nullptr;
}

k01_status rec35_read_datum(std::uint32_t subtype, const rec35_type &root,
                            bool (*walk)(rec35_cursor &, std::uint8_t *, bool *), const rec35_buffer_t &assembly,
                            rec35_decoder_t *dec, std::uint8_t *members, k01_status *status)
{
    if (!dec->reader_cache && !(dec->reader_cache = new (std::nothrow) rec35_avro_cache_t()))
        return *status = K01_REC35_STORAGE;
    rec35_avro_cache_t *c = dec->reader_cache;
    c->walk = walk;
    if (c->ready) {
        if (c->writer_version != dec->file_version) {
            // The cache is opened once, for the writer's version then current.
            k01_diag("Reading to multiple schema versions with the same cached reader."
                     "This mode of operation has not been tested.\n");
            return *status = K01_AVRO_FAILED;
        }
        if (!read_into(c, assembly, members, "Error reading resolved record. Error = %s\n"))
            return *status = c->storage_failed ? K01_REC35_STORAGE : K01_AVRO_FAILED;
        return *status;
    }
    std::uint32_t length = 0;
    const char *schema = rec35_schema_text(subtype, &length);
    const bool opened =
        schema && (dec->file_version == dec->library_version
                       ? open_matched(c, root, schema, length, assembly, members)
                       : open_resolved(c, root, schema, length, dec->writer_schema, assembly, members));
    if (!opened) {
        // Whatever was made is given back; the next data sub-record tries again.
        const bool storage = c->storage_failed;
        rec35_cache_release(&dec->reader_cache);
        return *status = storage ? K01_REC35_STORAGE : K01_AVRO_FAILED;
    }
    c->writer_version = dec->file_version;
    c->ready = 1;
    return *status;
}
