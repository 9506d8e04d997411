// Decoded records as Python objects: NumPy dtypes of the structures whose
// members have names (the measurement epoch, the position record), the
// Record 35 plain structures as dicts, and the week of a record.
#pragma once

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "k01/k01.h"

namespace k01py {

namespace py = pybind11;

// The dtype of k01_meas_epoch_t (type 27) and of rec29_t (type 29), each of
// exactly the structure's size, members at their offsets.
py::dtype epoch_dtype();
py::dtype position_dtype();

// The plain structure of the last sub-record of `subtype` as a dict (the
// writer's version first, then the schema fields: integers, floats, bytes,
// arrays of numbers as NumPy arrays, arrays of records as lists of dicts,
// nested records as dicts), or None for a subtype without decoder or before
// its first sub-record.
py::object sub_dict(const k01_reader_t *reader, std::uint64_t subtype);

// Whether Record 35 `subtype` has a decoder (a plain structure).
bool sub_decoded(std::uint64_t subtype);

// The week of the last delivered record of `type` whose third header byte
// is `subtype`: true with *week set for the records that carry one (types
// 5 subtype 1, 12, 19 subtype 5, 21, 25 subtypes 0 and 2, 26, 27, 29, 40).
bool record_week(k01_reader_t *reader, unsigned type, std::uint8_t subtype, int *week);

} // namespace k01py
