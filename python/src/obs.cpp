#include "python/src/obs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "dump/program_common.h"
#include "k01/k01_records.h"

namespace k01py {

namespace {

// GPS time 0 (1980-01-06) in seconds since 1970. The RINEX text writes GPS
// time as a calendar date without leap seconds, and so does this.
constexpr std::int64_t kGpsEpochUnix = 315964800;
constexpr std::int64_t kWeekSeconds = 604800;

// The epoch's time as ns since 1970; false for a time that NumPy's
// datetime64[ns] cannot hold (after 2262, or no number: a damaged epoch).
bool gps_ns(unsigned week, double ms_of_week, std::int64_t *ns)
{
    const double t = (double(kGpsEpochUnix) + double(week) * double(kWeekSeconds)) * 1e9 + ms_of_week * 1e6;
    if (!(std::fabs(t) < 9.2e18))
        return false;
    *ns = (kGpsEpochUnix + std::int64_t(week) * kWeekSeconds) * 1000000000 + std::llround(ms_of_week * 1e6);
    return true;
}

// Memory in large anonymous mappings that ask for huge pages: the arrays of
// a long file are hundreds of megabytes, and on a virtual machine a page
// fault per 4 KB of them costs more than filling them. Fresh mappings read
// as zero.
class Mapping {
  public:
    explicit Mapping(std::size_t bytes) : size_(bytes ? bytes : 1)
    {
        void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, size_, MADV_HUGEPAGE);
        data_ = p;
    }
    ~Mapping()
    {
        if (data_)
            munmap(data_, size_);
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    void *data() const { return data_; }
    // Hands the mapping over (to a NumPy array's owner).
    void *release()
    {
        void *p = data_;
        data_ = nullptr;
        return p;
    }
    std::size_t size() const { return size_; }

  private:
    std::size_t size_;
    void *data_ = nullptr;
};

// The values of 4096 consecutive epochs of one column.
constexpr std::size_t kChunk = 4096;
struct Chunk {
    double value[kChunk];
    std::uint8_t lli[kChunk], ssi[kChunk];
};

// Chunks carved out of mappings of 64 chunks, never moved or copied while
// the file is read.
class ChunkPool {
  public:
    Chunk *take()
    {
        if (used_ == kPerMapping) {
            maps_.push_back(std::make_unique<Mapping>(kPerMapping * sizeof(Chunk)));
            used_ = 0;
        }
        return static_cast<Chunk *>(maps_.back()->data()) + used_++;
    }

  private:
    static constexpr std::size_t kPerMapping = 64;
    std::vector<std::unique_ptr<Mapping>> maps_;
    std::size_t used_ = kPerMapping;
};

// The values of one satellite and observation code over the epochs, from
// the first epoch that has one; epochs without a value hold NaN and blank
// digits.
struct Column {
    std::uint32_t first = 0;
    std::size_t count = 0; // epochs from `first`, gaps included
    std::vector<Chunk *> chunks;

    void add(ChunkPool &pool, std::uint32_t epoch, double v, std::uint8_t l, std::uint8_t s)
    {
        if (count == 0)
            first = epoch;
        const std::size_t at = epoch - first;
        if (at == count) {
            // The usual case: the value of the next epoch, no gap to fill.
            if (count % kChunk == 0)
                chunks.push_back(pool.take());
            Chunk &c = *chunks.back();
            c.value[at % kChunk] = v;
            c.lli[at % kChunk] = l;
            c.ssi[at % kChunk] = s;
            ++count;
            return;
        }
        for (; count <= at; ++count) {
            if (count % kChunk == 0)
                chunks.push_back(pool.take());
            chunks.back()->value[count % kChunk] = std::nan("");
        }
        Chunk &c = *chunks[at / kChunk];
        c.value[at % kChunk] = v;
        c.lli[at % kChunk] = l;
        c.ssi[at % kChunk] = s;
    }
};

// A character of a satellite name or observation code as a number below 37:
// 0 for anything but a digit (1 to 10) or a capital letter (11 to 36).
unsigned char_rank(char c)
{
    if (c >= '0' && c <= '9')
        return unsigned(c - '0') + 1;
    if (c >= 'A' && c <= 'Z')
        return unsigned(c - 'A') + 11;
    return 0;
}
constexpr unsigned kRanks = 37;

// Three characters (the third may be the terminating zero) as one key.
unsigned key3(const char *s) { return (char_rank(s[0]) * kRanks + char_rank(s[1])) * kRanks + char_rank(s[1] ? s[2] : 0); }

// Satellites, codes and their columns, as they first appear. Every
// observation finds its column through two direct tables and one row.
class Store {
  public:
    // The column of satellite `sat` ("G05") and `code`, made on first use.
    // Adds value `i` of an epoch. An epoch's values mostly come in the
    // order of the epoch before, so the column of the same place in that
    // epoch is tried first.
    void add(std::size_t i, const k01_obs_value_t &v, std::uint32_t epoch)
    {
        std::uint64_t key;
        static_assert(sizeof v.sat + sizeof v.code == sizeof key);
        std::memcpy(&key, v.sat, sizeof v.sat);
        std::memcpy(reinterpret_cast<char *>(&key) + sizeof v.sat, v.code, sizeof v.code);
        if (i >= recent_.size())
            recent_.resize(i + 1, {~std::uint64_t(0), 0});
        if (recent_[i].first != key) {
            const Column &c = column(v.sat, v.code); // may move the columns: the index after
            recent_[i] = {key, std::size_t(&c - columns_.data())};
        }
        columns_[recent_[i].second].add(pool_, epoch, v.value, v.lli, v.ssi);
    }

    Column &column(const char *sat, const char *code)
    {
        const std::size_t s = index(sat, sat_of_key_, sats_);
        const std::size_t c = index(code, code_of_key_, codes_);
        if (s == pairs_.size())
            pairs_.emplace_back();
        std::vector<std::int32_t> &row = pairs_[s];
        if (row.size() <= c)
            row.resize(c + 1, -1);
        if (row[c] < 0) {
            row[c] = std::int32_t(columns_.size());
            columns_.push_back({});
            column_sat_.push_back(s);
            column_code_.push_back(c);
        }
        return columns_[std::size_t(row[c])];
    }

    const std::vector<std::string> &sats() const { return sats_; }
    const std::vector<std::string> &codes() const { return codes_; }
    std::vector<Column> &columns() { return columns_; }
    std::size_t column_sat(std::size_t i) const { return column_sat_[i]; }
    std::size_t column_code(std::size_t i) const { return column_code_[i]; }

  private:
    static std::size_t index(const char *name, std::vector<std::int32_t> &of_key, std::vector<std::string> &names)
    {
        std::int32_t &i = of_key[key3(name)];
        if (i < 0) {
            i = std::int32_t(names.size());
            names.push_back(std::string(name, strnlen(name, 3)));
        }
        return std::size_t(i);
    }

    std::vector<std::int32_t> sat_of_key_ = std::vector<std::int32_t>(kRanks * kRanks * kRanks, -1);
    std::vector<std::int32_t> code_of_key_ = std::vector<std::int32_t>(kRanks * kRanks * kRanks, -1);
    std::vector<std::string> sats_, codes_;
    std::vector<std::vector<std::int32_t>> pairs_; // per satellite: column of each code, -1 none
    std::vector<Column> columns_;
    std::vector<std::size_t> column_sat_, column_code_;
    ChunkPool pool_;
    std::vector<std::pair<std::uint64_t, std::size_t>> recent_; // per place in an epoch: key, column
};

struct Writer {
    k01_obs_writer_t *w = nullptr;
    ~Writer() { k01_obs_writer_destroy(w); }
};

// Ranks of names in sorted order.
std::vector<std::size_t> ranks(const std::vector<std::string> &names, std::vector<std::string> *sorted)
{
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<std::size_t> rank(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        rank[order[i]] = i;
        sorted->push_back(names[order[i]]);
    }
    return rank;
}

} // namespace

py::dict load_obs_arrays(const ObsQuery &q)
{
    Source source(q.path, q.kind, q.options);
    source.read_ahead(); // the epochs' positions are not used
    Writer writer;
    int result = 0;
    writer.w = k01_obs_writer_create(1, q.version, 0, 0, &result);
    if (!writer.w) {
        if (result == 12)
            throw std::invalid_argument("RINEX version " + std::to_string(q.version / 100) + "." +
                                        std::to_string(q.version % 100 / 10) + std::to_string(q.version % 10) +
                                        " is not written by the library");
        throw Error("the observation writer could not be created (status " + std::to_string(result) + ")");
    }
    k01_obs_writer_set_doppler(writer.w, q.doppler ? 1 : 0);

    bool keep_system[26];
    for (unsigned i = 0; i < 26; ++i)
        keep_system[i] = q.systems.empty() || q.systems.find(char('A' + i)) != std::string::npos;

    Store store;
    std::vector<std::int64_t> times;
    std::vector<k01_obs_value_t> values(1024);
    double xyz[3] = {0, 0, 0};
    bool have_position = false;
    std::size_t skipped = 0;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    {
        py::gil_scoped_release unlocked;
        Step step;
        while (source.next(step)) {
            if (!step.delivered)
                continue;
            if (step.type == 29 && !have_position) {
                const auto *p = static_cast<const rec29_t *>(k01_reader_record(source.reader(), 29, nullptr));
                if (std::isfinite(p->latPos) && std::isfinite(p->lonPos) && std::isfinite(p->hgtPos) &&
                    !(p->latPos == 0 && p->lonPos == 0 && p->hgtPos == 0)) {
                    ecef(p->latPos, p->lonPos, p->hgtPos, xyz);
                    have_position = true;
                }
                continue;
            }
            if (step.type != 27)
                continue;
            const auto *e = static_cast<const k01_meas_epoch_t *>(k01_reader_record(source.reader(), 27, nullptr));
            std::int64_t t = 0;
            // Epochs go out in increasing time: a repeated or earlier epoch
            // (files joined, a receiver clock jump) is left out, as in the
            // RINEX text, and never reaches the writer; so is one whose time
            // the dataset cannot hold.
            if (!gps_ns(e->weekNum, e->receiveTime, &t) || t <= last) {
                ++skipped;
                continue;
            }
            if (t < q.start_ns || t > q.end_ns)
                continue;
            if (q.interval_ms > 0 && std::llround(e->receiveTime) % q.interval_ms != 0)
                continue;
            std::size_t n = 0;
            int r;
            while ((r = k01_obs_epoch_values(writer.w, e, values.data(), values.size(), &n)) == 10)
                values.resize(values.size() * 2);
            if (r != 0)
                throw Error("an epoch could not be converted (status " + std::to_string(r) + ")");
            const std::uint32_t epoch = std::uint32_t(times.size());
            bool kept = false;
            for (std::size_t i = 0; i < n; ++i) {
                const k01_obs_value_t &v = values[i];
                const unsigned letter = unsigned(v.sat[0] - 'A');
                if (letter >= 26 || !keep_system[letter])
                    continue;
                store.add(i, v, epoch);
                kept = true;
            }
            if (kept) {
                times.push_back(t);
                last = t;
            }
        }
    }

    std::vector<std::string> sats, codes;
    const std::vector<std::size_t> sat_rank = ranks(store.sats(), &sats);
    const std::vector<std::size_t> code_rank = ranks(store.codes(), &codes);
    const std::size_t nt = times.size(), ns = sats.size(), nc = codes.size();
    // The arrays, codes x satellites x epochs: each column's values copied
    // into place, NaN around them and where a satellite has no value of a
    // code; the digits of fresh mappings are already blank (0).
    const std::size_t cells = nc * ns * nt;
    Mapping value_map(cells * sizeof(double)), lli_map(cells), ssi_map(cells);
    {
        py::gil_scoped_release unlocked;
        auto *value = static_cast<double *>(value_map.data());
        auto *lli = static_cast<std::uint8_t *>(lli_map.data());
        auto *ssi = static_cast<std::uint8_t *>(ssi_map.data());
        std::vector<std::int64_t> column_at(nc * ns, -1);
        for (std::size_t i = 0; i < store.columns().size(); ++i)
            column_at[code_rank[store.column_code(i)] * ns + sat_rank[store.column_sat(i)]] = std::int64_t(i);
        const double nan = std::nan("");
        for (std::size_t cell = 0; cell < nc * ns; ++cell) {
            double *v = value + cell * nt;
            if (column_at[cell] < 0) {
                std::fill(v, v + nt, nan);
                continue;
            }
            Column &c = store.columns()[std::size_t(column_at[cell])];
            std::fill(v, v + c.first, nan);
            for (std::size_t k = 0; k < c.chunks.size(); ++k) {
                const std::size_t at = c.first + k * kChunk, n = std::min(kChunk, c.count - k * kChunk);
                std::copy(c.chunks[k]->value, c.chunks[k]->value + n, v + at);
                std::copy(c.chunks[k]->lli, c.chunks[k]->lli + n, lli + cell * nt + at);
                std::copy(c.chunks[k]->ssi, c.chunks[k]->ssi + n, ssi + cell * nt + at);
            }
            std::fill(v + c.first + c.count, v + nt, nan);
        }
    }
    const auto as_array = [&](Mapping &m, py::dtype dtype) {
        const std::size_t size = m.size();
        void *p = m.release();
        // The array owns the mapping: its owner unmaps it (address and size).
        py::capsule owner(new std::pair<void *, std::size_t>(p, size), [](void *q) {
            auto *r = static_cast<std::pair<void *, std::size_t> *>(q);
            munmap(r->first, r->second);
            delete r;
        });
        return py::array(dtype, std::vector<py::ssize_t>{py::ssize_t(nc), py::ssize_t(ns), py::ssize_t(nt)}, {}, p,
                         owner);
    };
    py::array value_array = as_array(value_map, py::dtype::of<double>());
    py::array lli_array = as_array(lli_map, py::dtype::of<std::uint8_t>());
    py::array ssi_array = as_array(ssi_map, py::dtype::of<std::uint8_t>());
    py::array_t<std::int64_t> time_array(nt);
    std::copy(times.begin(), times.end(), time_array.mutable_data());

    char report[512] = "";
    k01_obs_writer_report(writer.w, report, sizeof report);

    py::dict out;
    out["time"] = time_array;
    out["sv"] = py::cast(sats);
    out["codes"] = py::cast(codes);
    out["values"] = value_array;
    out["lli"] = lli_array;
    out["ssi"] = ssi_array;
    out["position"] = have_position ? py::object(py::make_tuple(xyz[0], xyz[1], xyz[2])) : py::object(py::none());
    out["skipped"] = skipped;
    out["report"] = std::string(report);
    return out;
}

} // namespace k01py
