// k01._k01: the compiled layer of the Python package. It owns the library's
// handles and fills bytes and NumPy arrays in bulk; everything Pythonic
// (keyword arguments, frames, datasets, documentation) is in k01/__init__.py.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "k01/k01.h"
#include "k01/k01_records.h"
#include "k01/rec35_types.h"
#include "python/src/obs.h"
#include "python/src/records.h"
#include "python/src/source.h"

namespace py = pybind11;
using namespace k01py;

namespace {

// The types whose third header byte is the high byte of their length, not
// a subtype.
bool length_high_byte(unsigned type)
{
    // In these types a nonzero third byte only means a record of 256 bytes or more: a length of
    // 600 (0x258) puts 2 there, which must not be reported as subtype 2.
    return type == 12 || type == 17 || type == 27 || type == 29 || type == 98 || type == 99;
}

// open(): one read call per next().
class Reader {
  public:
    Reader(const std::string &path, int kind, const OptionList &options) : source_(path, kind, options) {}

    // (pos, type, length, status, header, week, subtype, subsubtype, data,
    // sub) of the next read call, or None when reading is over.
    py::object next()
    {
        Step s;
        if (!source_.next(s))
            return py::none();
        k01_reader_t *r = source_.reader();
        const std::uint8_t *h = k01_reader_header(r);
        // What does not apply to a record stays None, so the tuple has ten places whatever the
        // read call gave.
        py::object week = py::none(), subtype = py::none(), subsubtype = py::none(), data = py::none(),
                   sub = py::none();
        // A call that delivered nothing still returns its position, status and header; the record
        // is asked for only after a delivery.
        if (s.delivered) {
            int w = 0;
            if (record_week(r, s.type, h[2], &w))
                week = py::int_(w);
            // From a K01_FILE_DAT source, Record 35 takes the other branch: it goes out as raw
            // bytes with the subtype from the header, and subsubtype and sub stay None.
            if (s.type == 35 && source_.kind() != K01_FILE_DAT) {
                const auto *c = static_cast<const rec35_content_t *>(k01_reader_record(r, 35, nullptr));
                subtype = py::int_(c->subtype);
                subsubtype = py::int_(c->subsubtype);
                sub = sub_dict(r, std::uint64_t(c->subtype));
            } else {
                if (s.type < 256 && !length_high_byte(s.type))
                    subtype = py::int_(h[2]);
                // The reader reports the size of the bytes object here, and it is this size, not
                // s.length, that bounds the copy. Without a record, data stays None.
                std::size_t cap = 0;
                if (const void *rec = k01_reader_record(r, s.type, &cap))
                    data = py::bytes(static_cast<const char *>(rec), cap);
            }
        }
        // The header is copied into a bytes object, so the tuple does not depend on the reader's
        // buffer after the next call.
        return py::make_tuple(s.pos, s.type, s.length, s.status, py::bytes(reinterpret_cast<const char *>(h), 4), week,
                              subtype, subsubtype, data, sub);
    }

    void close() { source_.close(); }
    bool closed() const { return source_.closed(); }

  private:
    Source source_;
};

// The type-29 records of a file (Record 35 subtype 2 arrives converted to
// type 29 with the default options): their structures end to end.
py::bytes positions(const std::string &path, int kind, const OptionList &options)
{
    Source source(path, kind, options);
    std::string out;
    {
        // Other Python threads run during the whole loop, so nothing in it may touch a Python
        // object. That is why the records gather in a std::string and become bytes only after this
        // scope has taken the lock back.
        py::gil_scoped_release unlocked;
        Step s;
        while (source.next(s))
            if (s.delivered && s.type == 29)
                out.append(static_cast<const char *>(k01_reader_record(source.reader(), 29, nullptr)), sizeof(rec29_t));
    }
    return py::bytes(out);
}

// The sub-records of one Record 35 subtype: (subsubtype, plain dict) each.
py::list subrecords(const std::string &path, int kind, const OptionList &options, std::uint64_t subtype)
{
    // Tested before the file is opened, so an unsupported subtype raises ValueError in Python even
    // when the path is bad too.
    if (!sub_decoded(subtype))
        throw std::invalid_argument("Record 35 subtype " + std::to_string(subtype) + " has no decoder");
    Source source(path, kind, options);
    // The loop appends Python objects to this list, so unlike positions() it keeps the interpreter
    // lock throughout.
    py::list out;
    Step s;
    while (source.next(s)) {
        if (!s.delivered || s.type != 35)
            continue;
        const auto *c = static_cast<const rec35_content_t *>(k01_reader_record(source.reader(), 35, nullptr));
        // Compared at 64 bits, so a large requested subtype is not cut down to match a small one.
        // Sub-records with subsubtype 0 are left out.
        if (std::uint64_t(c->subtype) != subtype || c->subsubtype == 0)
            continue;
        out.append(py::make_tuple(c->subsubtype, sub_dict(source.reader(), subtype)));
    }
    return out;
}

} // namespace

PYBIND11_MODULE(_k01, m)
{
    m.doc() = "The compiled layer of the k01 package (use the functions of k01 itself).";
    k01_library_init();

    // Static, so that the translator below can use it without a capture and it outlives this
    // function.
    static py::exception<Error> error(m, "Error");
    py::register_exception_translator([](std::exception_ptr p) {
        // An exception that neither handler catches leaves the translator and pybind11 tries the
        // next one, which is how std::invalid_argument still becomes ValueError.
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const FileError &e) {
            // PyErr_SetFromErrnoWithFilename reads errno and picks the OSError subclass from it:
            // ENOENT, for instance, arrives as FileNotFoundError.
            errno = e.error;
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.path.c_str());
        } catch (const Error &e) {
            error(e.what());
        }
    });

    py::class_<Reader>(m, "Reader", "One file read record by record; next() gives one read call.")
        .def(py::init<const std::string &, int, const OptionList &>(), py::arg("path"), py::arg("kind"),
             py::arg("options"))
        .def("next", &Reader::next, "The next read call as a tuple, or None when reading is over.")
        .def("close", &Reader::close, "Releases the file and the reader.")
        .def_property_readonly("closed", &Reader::closed, "Whether the file was released.");

    m.def("kind_of_name", &kind_of_name, py::arg("path"), "The file kind from the name's extension, or -1.");
    m.def("status_text", [](int status) { return std::string(k01_status_text(k01_status(status))); },
          py::arg("status"), "The library's text of a status code.");
    m.def("option_names", [] {
        std::vector<std::string> names;
        for (const NamedOption &o : kExpandOptions)
            names.push_back(o.name);
        return names;
    }, "The names of the expansion options.");
    m.def("library_version", [] {
        char buf[32] = "";
        k01_library_version_text(buf);
        return std::string(buf);
    }, "The library's version text.");
    m.attr("epoch_dtype") = epoch_dtype();
    m.attr("position_dtype") = position_dtype();
    m.def("positions", &positions, py::arg("path"), py::arg("kind"), py::arg("options"),
          "The type-29 structures of a file end to end, as bytes.");
    m.def("subrecords", &subrecords, py::arg("path"), py::arg("kind"), py::arg("options"), py::arg("subtype"),
          "The (subsubtype, dict) of every key and delta sub-record of a Record 35 subtype.");
    m.def("load_obs_arrays", [](const std::string &path, int kind, const OptionList &options, unsigned version,
                                bool doppler, const std::string &systems, std::int64_t start_ns, std::int64_t end_ns,
                                std::int64_t interval_ms) {
        ObsQuery q;
        q.path = path;
        q.kind = kind;
        q.options = options;
        // In hundredths: 304 stands for 3.04.
        q.version = version;
        q.doppler = doppler;
        // System letters to keep, such as "GE"; an empty string keeps every system.
        q.systems = systems;
        // Both limits are inclusive, in nanoseconds since 1970 on the GPS time scale, without leap
        // seconds.
        q.start_ns = start_ns;
        q.end_ns = end_ns;
        // Zero or less keeps every epoch. With 30000, an epoch at 60000 ms of the week stays and
        // one at 61000 is dropped.
        q.interval_ms = interval_ms;
        return load_obs_arrays(q);
    }, py::arg("path"), py::arg("kind"), py::arg("options"), py::arg("version"), py::arg("doppler"),
       py::arg("systems"), py::arg("start_ns"), py::arg("end_ns"), py::arg("interval_ms"),
       "The observation arrays of a file (see obs.h).");
}
