/*
 * Turns the library's C structures into NumPy dtypes and Python objects, along two routes.
 * Structures with named members get a dtype built from the compiler's own offsets and sizes, with
 * the smaller dtypes nested inside the larger. Record 35 sub-records are walked by their
 * descriptor instead, a pointer moving through the bytes in step with the fields while the values
 * are copied out. Separately, the week of a record is read through the structure that belongs to
 * its type.
 */
#include "python/src/records.h"

#include <cstddef>
#include <cstring>
#include <tuple>
#include <vector>

#include "k01/k01_records.h"
#include "k01/rec35_plain.h"
// The subtype descriptors say how a plain structure is laid out; k01dump
// walks the structures with the same descriptors, so "sub" has the same
// content in both.
#include "rec35/subrecord_desc.h"
#include "reader/k01_bytes.h"

namespace k01py {

namespace {

// A structured dtype from (name, format, offset) members and the size.
struct Member {
    const char *name;
    // A format string such as "u1", a nested dtype, or an (item, count) tuple from array_of().
    py::object format;
    std::size_t offset;
};

// Uses NumPy's dict form of a dtype, in which offsets are explicit. A u1 at offset 0 followed by
// an f8 at offset 8 leaves bytes 1 to 7 unnamed, so padding needs no dummy members.
py::dtype structured(const std::vector<Member> &members, std::size_t itemsize)
{
    py::list names, formats, offsets;
    for (const Member &m : members) {
        names.append(m.name);
        formats.append(m.format);
        offsets.append(m.offset);
    }
    py::dict d;
    d["names"] = names;
    d["formats"] = formats;
    d["offsets"] = offsets;
    // Without an explicit size NumPy would end the item after its last member; padding at the end
    // of the structure would be lost and the second element of an array would be read from the
    // wrong place.
    d["itemsize"] = itemsize;
    return py::dtype::from_args(d);
}

py::object fmt(const char *f) { return py::str(f); }
// NumPy takes an (item, n) tuple as a subarray: ("u4", 3) becomes one field holding three values.
py::object array_of(py::object item, std::size_t n) { return py::make_tuple(item, n); }

// Name and offset follow the structure when it changes, but the format is written by hand: it must
// match the member's width and signedness, and nothing here checks that.
#define K01PY_MEMBER(T, m, f) Member{#m, f, offsetof(T, m)}

py::dtype clock_dtype()
{
    using T = k01_meas_clock_t;
    return structured({K01PY_MEMBER(T, blockLen, fmt("u1")), K01PY_MEMBER(T, referenceSystem, fmt("u1")),
                       K01PY_MEMBER(T, count, fmt("u1")),
                       K01PY_MEMBER(T, rt_clktype, array_of(fmt("u1"), K01_MEAS_MAX_CLOCK_ITEMS)),
                       K01PY_MEMBER(T, systemClockOffset, array_of(fmt("f8"), K01_MEAS_MAX_CLOCK_ITEMS))},
                      sizeof(T));
}

py::dtype meas_dtype()
{
    using T = k01_meas_data_t;
    return structured({K01PY_MEMBER(T, measLen, fmt("u1")), K01PY_MEMBER(T, blockType, fmt("u1")),
                       K01PY_MEMBER(T, trackType, fmt("u1")), K01PY_MEMBER(T, snr, fmt("u2")),
                       K01PY_MEMBER(T, range, fmt("f8")), K01PY_MEMBER(T, phase, fmt("f8")),
                       K01PY_MEMBER(T, doppler, fmt("f4")), K01PY_MEMBER(T, slipCount, fmt("u1")),
                       K01PY_MEMBER(T, measFlags, fmt("u1")), K01PY_MEMBER(T, measFlags2, fmt("u1")),
                       K01PY_MEMBER(T, measFlags3, fmt("u1"))},
                      sizeof(T));
}

py::dtype sv_dtype()
{
    using T = k01_meas_sv_t;
    return structured({K01PY_MEMBER(T, svLen, fmt("u1")), K01PY_MEMBER(T, svId, fmt("u1")),
                       K01PY_MEMBER(T, rt_sattype, fmt("u1")), K01PY_MEMBER(T, antennaNumber, fmt("u1")),
                       K01PY_MEMBER(T, fdmaChannel, fmt("u1")), K01PY_MEMBER(T, numMeas, fmt("u1")),
                       K01PY_MEMBER(T, elevation, fmt("i2")), K01PY_MEMBER(T, azimuth, fmt("u2")),
                       K01PY_MEMBER(T, svFlags, fmt("u1")), K01PY_MEMBER(T, svFlags2, fmt("u1")),
                       K01PY_MEMBER(T, geomSlipCount, fmt("u1")), K01PY_MEMBER(T, ionoSlipCount, fmt("u1")),
                       K01PY_MEMBER(T, spare, fmt("u1")),
                       K01PY_MEMBER(T, meas, array_of(meas_dtype(), K01_MEAS_MAX_SIGNALS))},
                      sizeof(T));
}

} // namespace

// A dtype has a fixed size, so sv spans all K01_MEAS_MAX_SVS entries, each with all
// K01_MEAS_MAX_SIGNALS measurements, however many of them an epoch fills.
py::dtype epoch_dtype()
{
    using T = k01_meas_epoch_t;
    return structured({K01PY_MEMBER(T, hdrLen, fmt("u1")), K01PY_MEMBER(T, weekNum, fmt("u2")),
                       K01PY_MEMBER(T, receiveTime, fmt("f8")), K01PY_MEMBER(T, clkOffset, fmt("f4")),
                       K01PY_MEMBER(T, numSvs, fmt("u1")), K01PY_MEMBER(T, epochFlags, fmt("u1")),
                       K01PY_MEMBER(T, clkDrift, fmt("f4")), K01PY_MEMBER(T, raimFault, fmt("u1")),
                       K01PY_MEMBER(T, clock, clock_dtype()),
                       K01PY_MEMBER(T, sv, array_of(sv_dtype(), K01_MEAS_MAX_SVS))},
                      sizeof(T));
}

py::dtype position_dtype()
{
    using T = rec29_t;
    using S = rec29_sv_t;
    const py::dtype sv = structured({K01PY_MEMBER(S, svId, fmt("u1")), K01PY_MEMBER(S, rt_sattype, fmt("u1")),
                                     K01PY_MEMBER(S, flags, fmt("u1"))},
                                    sizeof(S));
    std::vector<Member> m = {
        K01PY_MEMBER(T, hdrLen, fmt("u1")), K01PY_MEMBER(T, week, fmt("u2")), K01PY_MEMBER(T, time, fmt("u4")),
        K01PY_MEMBER(T, misc, fmt("u1")), K01PY_MEMBER(T, numSvEntries, fmt("u1")),
        K01PY_MEMBER(T, numSVsUsed, fmt("u1")), K01PY_MEMBER(T, raimInfo, fmt("u1")),
        K01PY_MEMBER(T, blockFlags, fmt("u1")), K01PY_MEMBER(T, fixMode, fmt("u1")),
        K01PY_MEMBER(T, fixType, fmt("u1")), K01PY_MEMBER(T, fixInfo, fmt("u1")), K01PY_MEMBER(T, posLen, fmt("u1")),
    };
    // The order of this list only sets the order of the field names; each member is found by its
    // offset.
    for (const Member &d : {K01PY_MEMBER(T, latPos, fmt("f8")), K01PY_MEMBER(T, lonPos, fmt("f8")),
                            K01PY_MEMBER(T, hgtPos, fmt("f8")), K01PY_MEMBER(T, latVel, fmt("f8")),
                            K01PY_MEMBER(T, lonVel, fmt("f8")), K01PY_MEMBER(T, hgtVel, fmt("f8")),
                            K01PY_MEMBER(T, clkOffset, fmt("f4")), K01PY_MEMBER(T, clkDrift, fmt("f4")),
                            K01PY_MEMBER(T, pdop, fmt("f4")), K01PY_MEMBER(T, hdop, fmt("f4")),
                            K01PY_MEMBER(T, vdop, fmt("f4")), K01PY_MEMBER(T, tdop, fmt("f4")),
                            K01PY_MEMBER(T, sigmaN, fmt("f4")), K01PY_MEMBER(T, sigmaE, fmt("f4")),
                            K01PY_MEMBER(T, sigmaU, fmt("f4")), K01PY_MEMBER(T, rms, fmt("f4")),
                            K01PY_MEMBER(T, unitVariance, fmt("f4")), K01PY_MEMBER(T, corrLen, fmt("u1")),
                            K01PY_MEMBER(T, corrMisc, fmt("u1")), K01PY_MEMBER(T, corrAge, fmt("f4")),
                            K01PY_MEMBER(T, corrFlags, fmt("u1")), K01PY_MEMBER(T, corrByte, fmt("u1")),
                            K01PY_MEMBER(T, spare0, fmt("u1")), K01PY_MEMBER(T, corrWord, array_of(fmt("u4"), 3)),
                            K01PY_MEMBER(T, corrLast, fmt("u4")), K01PY_MEMBER(T, extraLen, fmt("u1")),
                            K01PY_MEMBER(T, extraValue, array_of(fmt("u4"), 2)),
                            K01PY_MEMBER(T, extraByte, fmt("u1")), K01PY_MEMBER(T, spare1, array_of(fmt("u1"), 4)),
                            K01PY_MEMBER(T, clock, clock_dtype()), K01PY_MEMBER(T, svListLen, fmt("u1")),
                            K01PY_MEMBER(T, sv, array_of(sv, K01_REC29_MAX_SVS))})
        m.push_back(d);
    return structured(m, sizeof(T));
}

#undef K01PY_MEMBER

namespace {

// The NumPy element type of an array of scalars, or none for arrays of
// records, arrays and bytes (those become lists).
const char *scalar_items(const rec35_type &items)
{
    // The type returned must be as wide as rec35_plain_size() says the element is, because
    // plain_value() copies the count times that size straight into an array of this type. An
    // integer with a scale is held as a double, hence f8.
    switch (items.avro) {
    case REC35_LONG: return items.scale ? "f8" : "i4";
    case REC35_DOUBLE: return "f8";
    case REC35_FLOAT: return "f4";
    default: return nullptr;
    }
}

// One member of a plain structure, laid out as its descriptor says (the
// same walk as k01dump's "sub").
py::object plain_value(const rec35_type &t, const std::uint8_t *p)
{
    switch (t.avro) {
    case REC35_LONG:
        // The scale is only tested, not applied: its presence means the member is stored as a
        // double, while an unscaled integer is read as 4 bytes.
        if (t.scale)
            return py::float_(k01_fetch<double>(p, 0));
        return py::int_(k01_fetch<std::int32_t>(p, 0));
    case REC35_DOUBLE: return py::float_(k01_fetch<double>(p, 0));
    case REC35_FLOAT: return py::float_(double(k01_fetch<float>(p, 0)));
    case REC35_BYTES: {
        const auto a = k01_fetch<rec35_array_t>(p, 0);
        // The structure holds a pointer and a count, and the bytes lie elsewhere; they are copied
        // into the Python object. A count of zero or less gives empty bytes without using the
        // pointer.
        const std::int64_t n = rec35_count(a);
        return py::bytes(n > 0 ? static_cast<const char *>(a.d) : "", std::size_t(n > 0 ? n : 0));
    }
    case REC35_ARRAY: {
        const auto a = k01_fetch<rec35_array_t>(p, 0);
        const std::int64_t n = rec35_count(a);
        // The distance between elements: with a size of 8, element 3 starts at byte 24.
        const std::size_t size = rec35_plain_size(*t.items);
        if (const char *dtype = scalar_items(*t.items)) {
            // Packed elements of exactly the dtype's size: one copy.
            py::array out(py::dtype(dtype), std::vector<py::ssize_t>{py::ssize_t(n > 0 ? n : 0)});
            // A negative count would become a huge size_t, and memcpy must not get a null pointer
            // even for zero bytes.
            if (n > 0)
                std::memcpy(out.mutable_data(), a.d, std::size_t(n) * size);
            return out;
        }
        py::list out;
        for (std::int64_t i = 0; i < n; ++i)
            out.append(plain_value(*t.items, static_cast<const std::uint8_t *>(a.d) + std::size_t(i) * size));
        return out;
    }
    case REC35_RECORD: {
        py::dict out;
        for (std::size_t i = 0; i < t.field_count; ++i) {
            // Offsets are not stored, so p has to pass every field in descriptor order; one wrong
            // size shifts all later fields. After an unscaled integer and a double, p has moved 4
            // and then 8 bytes.
            out[t.fields[i].name] = plain_value(t.fields[i].type, p);
            p += rec35_plain_size(t.fields[i].type);
        }
        return out;
    }
    }
    return py::none();
}

} // namespace

bool sub_decoded(std::uint64_t subtype)
{
    // A descriptor alone is not enough, it must also have a plain shape. sub_dict() asks for the
    // same two things, so a subtype refused here gives None there.
    const rec35_subtype_desc *desc = rec35_desc_for(subtype);
    return desc && rec35_plain_shape(*desc);
}

py::object sub_dict(const k01_reader_t *reader, std::uint64_t subtype)
{
    const rec35_subtype_desc *desc = rec35_desc_for(subtype);
    const auto *plain = static_cast<const std::uint8_t *>(k01_reader_rec35_sub(reader, subtype));
    const rec35_type *shape = desc ? rec35_plain_shape(*desc) : nullptr;
    if (!plain || !shape)
        return py::none();
    py::dict out;
    out["version"] = py::int_(k01_fetch<std::int64_t>(plain, 0));
    // The version is not a schema field, so the walk starts behind it; from here the steps are
    // those of the record case in plain_value().
    plain += REC35_VERSION_SIZE;
    for (std::size_t i = 0; i < shape->field_count; ++i) {
        out[shape->fields[i].name] = plain_value(shape->fields[i].type, plain);
        plain += rec35_plain_size(shape->fields[i].type);
    }
    return out;
}

bool record_week(k01_reader_t *reader, unsigned type, std::uint8_t subtype, int *week)
{
    void *rec = k01_reader_record(reader, type, nullptr);
    if (!rec)
        return false;
    // The type alone selects the structure to cast to. For types 5, 19 and 25 the subtype is
    // tested before the week is read, so type 25 gives a week for subtype 2 but false for subtype
    // 1; for the other types it is ignored. *week is written only on the paths that return true.
    switch (type) {
    case 5:
        if (subtype != 1)
            return false;
        *week = static_cast<const rec5_t *>(rec)->sub1.week;
        return true;
    case 12: *week = static_cast<const rec12_t *>(rec)->week; return true;
    case 19:
        if (subtype != 5)
            return false;
        *week = static_cast<const rec19_t *>(rec)->week;
        return true;
    case 21: *week = static_cast<const rec21_t *>(rec)->week; return true;
    case 25:
        if (subtype != 0 && subtype != 2)
            return false;
        *week = static_cast<const rec25_t *>(rec)->week;
        return true;
    case 26: *week = static_cast<const rec26_t *>(rec)->week; return true;
    case 27: *week = static_cast<const k01_meas_epoch_t *>(rec)->weekNum; return true;
    case 29: *week = static_cast<const rec29_t *>(rec)->week; return true;
    case 40: *week = static_cast<const rec40_t *>(rec)->week; return true;
    default: return false;
    }
}

} // namespace k01py
