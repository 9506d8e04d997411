// load_obs's work in C++: every measurement epoch of a file through the
// library's observation writer (k01_obs_epoch_values, the values of the
// RINEX text without the text) into dense NumPy arrays, in one pass, with no
// Python object per observation.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <pybind11/pybind11.h>

#include "python/src/source.h"

namespace k01py {

namespace py = pybind11;

struct ObsQuery {
    std::string path;
    int kind = K01_FILE_UNKNOWN;
    OptionList options;
    unsigned version = 303;   // RINEX version x 100
    bool doppler = false;
    std::string systems;      // RINEX system letters to keep; empty: all
    std::int64_t start_ns = std::numeric_limits<std::int64_t>::min(); // GPS time as ns since 1970, inclusive
    std::int64_t end_ns = std::numeric_limits<std::int64_t>::max();
    std::int64_t interval_ms = 0; // keep epochs whose time is a whole multiple; 0: all
};

// A dict: "time" (int64 ns since 1970 on the GPS time scale, increasing),
// "sv" (satellite names, sorted), "codes" (observation codes, sorted),
// "values" (float64, codes x sv x time, NaN where there is no value),
// "lli" and "ssi" (uint8, the same shape, 0 where the digit is blank),
// "position" (ECEF x, y, z of the first usable position record, or None),
// "skipped" (epochs left out for not being later than the one before),
// "report" (the writer's line on observations the version cannot name).
py::dict load_obs_arrays(const ObsQuery &q);

} // namespace k01py
