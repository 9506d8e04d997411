// The whole-file RINEX header: a survey of every epoch of the file (first
// pass), then the complete header written once from it and the caller's
// station values. The epochs that follow are laid out by the declared lists
// (obsUseDeclaredLists), so a reader finds every observation type of the file
// in its one header and no header block in the data.
//
// Records and their order: the version line (Compact RINEX: after its two
// CRINEX lines), program, comments, marker, observer, receiver, antenna,
// position, antenna offsets, the 2.x wavelength factors, the observation
// types, the signal-strength unit, interval, first and last epoch, the clock
// offset record, phase shifts, the GLONASS slots and biases, leap seconds,
// the optional counts, END OF HEADER. Every line is 80 columns with its label
// in 61-80.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "k01/k01.h"
#include "obstext/obs_text.h"

namespace {

constexpr unsigned kSatKeys = K01_OBS_SYSTEMS * 100; // system index × 100 + satellite number
constexpr unsigned kSpacings = 16;                   // distinct epoch spacings remembered

// The code text of observation index `idx` in the list of system `sys`.
const char *codeText(const k01_obs_writer_t *w, unsigned sys, unsigned idx) { return obsCodeText(w, sys, idx); }

} // namespace

struct k01_obs_survey {
    std::uint16_t version;
    std::uint8_t catalogue;
    std::uint8_t doppler;
    std::uint64_t epochs;
    std::uint16_t firstWeek, lastWeek;
    double firstMs, lastMs;
    bool clock;       // an epoch carries a receiver clock offset
    bool present[K01_OBS_SYSTEMS][K01_OBS_MAX_CODES]; // by list (version 2: list 0)
    bool system[K01_OBS_SYSTEMS];
    std::int8_t gloChannel[100];
    bool gloKnown[100];
    struct Spacing {
        double ms;
        std::uint64_t count;
    } spacing[kSpacings];
    unsigned spacings;
    std::uint32_t (*counts)[K01_OBS_MAX_CODES]; // [kSatKeys], when asked for
    bool seen[kSatKeys];
};

k01_obs_survey_t *k01_obs_survey_create(int counts)
{
    auto *s = static_cast<k01_obs_survey *>(std::calloc(1, sizeof(k01_obs_survey)));
    if (s && counts) {
        s->counts = static_cast<std::uint32_t(*)[K01_OBS_MAX_CODES]>(
            std::calloc(kSatKeys, sizeof(std::uint32_t[K01_OBS_MAX_CODES])));
        if (!s->counts) {
            std::free(s);
            return nullptr;
        }
    }
    return s;
}

k01_obs_survey_t *k01_obs_survey_destroy(k01_obs_survey_t *s)
{
    if (s)
        std::free(s->counts);
    std::free(s);
    return nullptr;
}

int k01_obs_survey_add(k01_obs_survey_t *s, k01_obs_writer_t *w, const k01_meas_epoch_t *epoch)
{
    return obsSurveyAdd(s, w, epoch, true);
}

int obsSurveyAdd(k01_obs_survey_t *s, k01_obs_writer_t *w, const k01_meas_epoch_t *epoch, bool keep)
{
    k01_obs_table_t *t = k01_obs_writer_table(w);
    if (!t)
        return K01_OBS_NO_TABLE;
    k01_obs_fill_table(w, epoch, t);
    if (keep)
        obsKeepFill(w, epoch); // writing this epoch next with `w` needs no second fill
    if (t->numSats == 0)
        return K01_OBS_OK; // the writer leaves such an epoch out
    const bool v2 = w->version < 300;
    if (s->epochs == 0) {
        s->version = w->version;
        s->catalogue = w->catalogue;
        s->doppler = w->doppler;
        s->firstWeek = t->weekNum;
        s->firstMs = t->receiveTime;
    } else {
        const double d = (double(t->weekNum) - s->lastWeek) * 604800000.0 + (t->receiveTime - s->lastMs);
        const double ms = std::round(d);
        unsigned k = 0;
        while (k < s->spacings && s->spacing[k].ms != ms)
            ++k;
        if (k == s->spacings && s->spacings < kSpacings)
            s->spacing[s->spacings++] = {ms, 0};
        if (k < s->spacings)
            ++s->spacing[k].count;
    }
    ++s->epochs;
    s->lastWeek = t->weekNum;
    s->lastMs = t->receiveTime;
    if (t->clkOffset != 0.0f)
        s->clock = true;
    for (unsigned l = 0; l < (v2 ? 1u : K01_OBS_SYSTEMS); ++l)
        for (unsigned k = 0; k < t->obsCount[l]; ++k)
            s->present[l][t->obsList[l][k]] = true;
    for (unsigned i = 0; i < t->numSats; ++i) {
        const unsigned sys = t->sysIndex[i], num = t->satNum[i];
        s->system[sys] = true;
        s->seen[sys * 100 + num] = true;
        if (s->counts) {
            const unsigned list = v2 ? 0 : sys;
            for (unsigned k = 0; k < t->obsCount[list]; ++k) {
                const unsigned idx = t->obsList[list][k];
                if (t->entry[i][idx].filled)
                    ++s->counts[sys * 100 + num][idx];
            }
        }
    }
    // GLONASS frequency channels: the epoch carries each satellite's channel.
    if (s->system[2]) {
        const unsigned nsv = epoch->numSvs < K01_MEAS_MAX_SVS ? epoch->numSvs : K01_MEAS_MAX_SVS;
        for (unsigned i = 0; i < nsv; ++i) {
            const k01_meas_sv_t &sv = epoch->sv[i];
            const int k = std::int8_t(sv.fdmaChannel);
            // The first channel of each satellite counts: a known one is
            // not looked for among the written satellites again.
            if (obsSystemIndex(sv.rt_sattype) != 2 || sv.svId == 0 || sv.svId > 99 || k < -7 || k > 13 ||
                s->gloKnown[sv.svId])
                continue;
            for (unsigned j = 0; j < t->numSats; ++j)
                if (t->sysIndex[j] == 2 && t->satNum[j] == sv.svId) {
                    s->gloKnown[sv.svId] = true;
                    s->gloChannel[sv.svId] = std::int8_t(k);
                    break;
                }
        }
    }
    return K01_OBS_OK;
}

namespace {

double mostCommonSpacing(const k01_obs_survey *s)
{
    double best = 0;
    std::uint64_t bestCount = 0;
    for (unsigned k = 0; k < s->spacings; ++k)
        if (s->spacing[k].ms > 0 &&
            (s->spacing[k].count > bestCount || (s->spacing[k].count == bestCount && s->spacing[k].ms < best))) {
            best = s->spacing[k].ms;
            bestCount = s->spacing[k].count;
        }
    return best;
}

char fileSystem(const k01_obs_survey *s)
{
    char letter = 0;
    for (unsigned sys = 0; sys < K01_OBS_SYSTEMS; ++sys)
        if (s->system[sys]) {
            if (letter)
                return 'M';
            letter = obsSystemLetter(sys);
        }
    return letter ? letter : 'M';
}

// The reference signal of each band (its phase defines the band's alignment;
// SYS / PHASE SHIFT lists it with a blank correction), by system letter and
// band digit + attribute. BeiDou's B1I reference is 1I in 3.02 and 2I later;
// the other entries do not depend on the version.
const char *const kReference[] = {
    "G1C", "G2P", "G5I", "R1C", "R2C", "R3I", "R4A", "R6A", "E1B", "E5I", "E7I", "E8I", "E6B", "J1C", "J2S",
    "J5I", "J5D", "J6S", "C1I", "C2I", "C1D", "C1S", "C5D", "C7I", "C7D", "C8D", "C6I", "C6D", "I5A", "I9A",
    "S1C", "S5I",
};

bool isReference(char sys, const char *code)
{
    for (const char *r : kReference)
        if (r[0] == sys && r[1] == code[1] && r[2] == code[2])
            return true;
    return false;
}

// GPS - UTC in seconds at a calendar date (GPS time), 0 before 1999.
int leapSeconds(int year, int month)
{
    static const struct { int year, month, seconds; } steps[] = {
        {2017, 1, 18}, {2015, 7, 17}, {2012, 7, 16}, {2009, 1, 15}, {2006, 1, 14}, {1999, 1, 13},
    };
    for (const auto &st : steps)
        if (year > st.year || (year == st.year && month >= st.month))
            return st.seconds;
    return 0;
}

struct Lines {
    std::string text;
    // One header line: data (at most 60 columns) and label.
    void add(const char *data, const char *label)
    {
        char b[96];
        std::snprintf(b, sizeof b, "%-60.60s%-20s", data, label);
        std::string l = b;
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        text += l;
        text += '\n';
    }
    void addf(const char *label, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        char b[128];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        add(b, label);
    }
};

const char *orBlank(const char *s) { return s ? s : ""; }

bool fits(const char *s, std::size_t cols) { return !s || std::strlen(s) <= cols; }

void timeRecord(Lines &h, const char *label, unsigned week, double ms)
{
    const k01_obs_time tm = obsCalendarTime(week, ms);
    h.addf(label, "%6d%6d%6d%6d%6d%13.7f     GPS", tm.year, tm.month, tm.day, tm.hour, tm.minute, tm.seconds);
}

} // namespace

void k01_obs_survey_info(const k01_obs_survey_t *s, k01_obs_survey_info_t *info)
{
    *info = {};
    info->epochs = s->epochs;
    info->firstWeek = s->firstWeek;
    info->firstMs = s->firstMs;
    info->lastWeek = s->lastWeek;
    info->lastMs = s->lastMs;
    info->intervalMs = mostCommonSpacing(s);
    info->system = fileSystem(s);
}

void obsUseDeclaredLists(const k01_obs_writer_t *w, k01_obs_table_t *t)
{
    if (!w->wholeFile)
        return;
    for (unsigned l = 0; l < K01_OBS_SYSTEMS; ++l) {
        t->obsCount[l] = w->headerCount[l];
        std::memcpy(t->obsList[l], w->headerTypes[l], w->headerCount[l]);
    }
}

int k01_obs_write_header(k01_obs_writer_t *w, const k01_obs_survey_t *s, const k01_obs_header_t *hv, char *out,
                         std::size_t cap, std::size_t *len)
{
    if (!w->firstHeader || s->epochs == 0 || s->version != w->version || s->catalogue != w->catalogue ||
        s->doppler != w->doppler)
        return 14;
    const k01_obs_header_t none{};
    const k01_obs_header_t &v = hv ? *hv : none;
    bool ok = fits(v.program, 20) && fits(v.runBy, 20) && fits(v.date, 20) && fits(v.markerName, 60) &&
              fits(v.markerNumber, 20) && fits(v.markerType, 20) && fits(v.observer, 20) && fits(v.agency, 40);
    for (const char *r : v.receiver)
        ok = ok && fits(r, 20);
    for (const char *a : v.antenna)
        ok = ok && fits(a, 20);
    for (std::size_t i = 0; i < v.commentCount; ++i)
        ok = ok && fits(v.comments[i], 60);
    if (!ok)
        return 13;

    const unsigned version = w->version;
    const bool v2 = version < 300;
    const unsigned lists = v2 ? 1 : K01_OBS_SYSTEMS;
    Lines h;
    char b[128];

    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    if (w->mode == K01_OBS_MODE_COMPACT) {
        h.addf("CRINEX VERS   / TYPE", "%-20s%-20s", v2 ? "1.0" : "3.0", "COMPACT RINEX FORMAT");
        std::strftime(b, sizeof b, "%d-%b-%y %H:%M", &utc);
        h.addf("CRINEX PROG / DATE", "%-40.40s%-20s", orBlank(v.program), b);
    }
    const char sys = fileSystem(s);
    h.addf("RINEX VERSION / TYPE", "%9.2f           %-20s%c%-19s", version / 100.0, "OBSERVATION DATA", sys,
           sys == 'M' ? " (MIXED)" : "");
    std::strftime(b, sizeof b, "%Y%m%d %H%M%S UTC", &utc);
    h.addf("PGM / RUN BY / DATE", "%-20s%-20s%-20s", orBlank(v.program), orBlank(v.runBy),
           v.date && *v.date ? v.date : b);
    for (std::size_t i = 0; i < v.commentCount; ++i)
        h.add(orBlank(v.comments[i]), "COMMENT");
    h.add(orBlank(v.markerName), "MARKER NAME");
    if (v.markerNumber && *v.markerNumber)
        h.add(v.markerNumber, "MARKER NUMBER");
    if (!v2 && v.markerType && *v.markerType)
        h.add(v.markerType, "MARKER TYPE");
    h.addf("OBSERVER / AGENCY", "%-20s%-40s", orBlank(v.observer), orBlank(v.agency));
    h.addf("REC # / TYPE / VERS", "%-20s%-20s%-20s", orBlank(v.receiver[0]), orBlank(v.receiver[1]),
           orBlank(v.receiver[2]));
    h.addf("ANT # / TYPE", "%-20s%-20s", orBlank(v.antenna[0]), orBlank(v.antenna[1]));
    const double zero[3] = {0, 0, 0};
    const double *pos = v.positionKnown ? v.position : zero;
    h.addf("APPROX POSITION XYZ", "%14.4f%14.4f%14.4f", pos[0], pos[1], pos[2]);
    h.addf("ANTENNA: DELTA H/E/N", "%14.4f%14.4f%14.4f", v.delta[0], v.delta[1], v.delta[2]);
    if (v2 && s->system[0])
        h.add("     1     1", "WAVELENGTH FACT L1/2");

    // Observation types: the whole file's, per list, in index order (the
    // order the epoch table lists them in).
    std::uint8_t count[K01_OBS_SYSTEMS] = {};
    std::uint8_t types[K01_OBS_SYSTEMS][K01_OBS_MAX_CODES];
    bool snr = false;
    for (unsigned l = 0; l < lists; ++l)
        for (unsigned k = 0; k < K01_OBS_MAX_CODES; ++k)
            if (s->present[l][k]) {
                types[l][count[l]++] = std::uint8_t(k);
                snr = snr || codeText(w, l, k)[0] == 'S';
            }
    for (unsigned l = 0; l < lists; ++l) {
        const unsigned n = count[l];
        if (n == 0)
            continue;
        const unsigned perLine = v2 ? 9 : 13;
        std::string data;
        for (unsigned k = 0; k < n || k == 0; k += perLine) {
            if (v2)
                std::snprintf(b, sizeof b, k == 0 ? "%6u" : "      ", n);
            else
                std::snprintf(b, sizeof b, k == 0 ? "%c  %3u" : "      ", obsSystemLetter(l), n);
            data = b;
            for (unsigned j = k; j < n && j < k + perLine; ++j) {
                std::snprintf(b, sizeof b, v2 ? "    %2s" : " %3s", codeText(w, l, types[l][j]));
                data += b;
            }
            h.add(data.c_str(), v2 ? "# / TYPES OF OBSERV" : "SYS / # / OBS TYPES");
        }
    }
    if (!v2 && snr)
        h.add("DBHZ", "SIGNAL STRENGTH UNIT");
    const double interval = mostCommonSpacing(s);
    if (interval > 0)
        h.addf("INTERVAL", "%10.3f", interval / 1000.0);
    timeRecord(h, "TIME OF FIRST OBS", s->firstWeek, s->firstMs);
    timeRecord(h, "TIME OF LAST OBS", s->lastWeek, s->lastMs);
    if (s->clock)
        h.add("     0", "RCV CLOCK OFFS APPL");

    // Phase shifts: the phases are written as the receiver delivered them and
    // the writer shifts nothing. Each phase code of the file gets its line:
    // a band's reference signal with the correction blank, every other code
    // with 0.00000 (nothing applied here).
    if (version >= 301) {
        for (unsigned l = 0; l < lists; ++l)
            for (unsigned k = 0; k < count[l]; ++k) {
                const char *code = codeText(w, l, types[l][k]);
                if (code[0] != 'L')
                    continue;
                const char letter = obsSystemLetter(l);
                if (isReference(letter, code))
                    h.addf("SYS / PHASE SHIFT", "%c %-3s", letter, code);
                else
                    h.addf("SYS / PHASE SHIFT", "%c %-3s %8.5f", letter, code, 0.0);
            }
    }
    if (version >= 301 && s->system[2]) {
        unsigned n = 0;
        for (unsigned slot = 1; slot < 100; ++slot)
            n += s->gloKnown[slot];
        std::string data;
        std::snprintf(b, sizeof b, "%3u ", n);
        data = b;
        unsigned onLine = 0;
        for (unsigned slot = 1; slot < 100; ++slot) {
            if (!s->gloKnown[slot])
                continue;
            if (onLine == 8) {
                h.add(data.c_str(), "GLONASS SLOT / FRQ #");
                data = "    ";
                onLine = 0;
            }
            std::snprintf(b, sizeof b, "R%02u %2d ", slot, int(s->gloChannel[slot]));
            data += b;
            ++onLine;
        }
        h.add(data.c_str(), "GLONASS SLOT / FRQ #");
    }
    // The receiver's code-phase biases of GLONASS are not known here: the
    // blank form (bias unknown).
    if (version >= 302 && s->system[2])
        h.add("", "GLONASS COD/PHS/BIS");
    {
        const k01_obs_time tm = obsCalendarTime(s->firstWeek, s->firstMs);
        const int leap = leapSeconds(tm.year, tm.month);
        if (leap)
            h.addf("LEAP SECONDS", "%6d", leap);
    }
    if (v.counts && s->counts) {
        unsigned sats = 0;
        for (bool seen : s->seen)
            sats += seen;
        h.addf("# OF SATELLITES", "%6u", sats);
        for (unsigned key = 0; key < kSatKeys; ++key) {
            if (!s->seen[key])
                continue;
            const unsigned sysIdx = key / 100, num = key % 100;
            const unsigned l = v2 ? 0 : sysIdx;
            std::snprintf(b, sizeof b, v2 ? "   %c%2u" : "   %c%02u", obsSystemLetter(sysIdx), num);
            std::string data = b;
            for (unsigned k = 0; k < count[l] || k == 0; ++k) {
                if (k > 0 && k % 9 == 0) {
                    h.add(data.c_str(), "PRN / # OF OBS");
                    data = "      ";
                }
                if (k < count[l]) {
                    std::uint32_t c = s->counts[key][types[l][k]];
                    const std::uint32_t most = v2 ? 999999 : 99999;
                    std::snprintf(b, sizeof b, "%6u", c > most ? most : c);
                    data += b;
                }
            }
            h.add(data.c_str(), "PRN / # OF OBS");
        }
    }
    h.add("", "END OF HEADER");

    if (*len > cap || cap - *len < h.text.size())
        return K01_OBS_OUTPUT_FULL;
    std::memcpy(out + *len, h.text.data(), h.text.size());
    *len += h.text.size();
    // Declare the lists: the epochs are laid out by them from now on.
    w->firstHeader = 0;
    w->wholeFile = 2; // declared; the next epoch starts the compact memory afresh
    w->headerTotal = 0;
    for (unsigned l = 0; l < K01_OBS_SYSTEMS; ++l) {
        w->headerCount[l] = l < lists ? count[l] : 0;
        if (l < lists)
            std::memcpy(w->headerTypes[l], types[l], count[l]);
        w->headerTotal += w->headerCount[l];
    }
    return K01_OBS_OK;
}

int k01_obs_satellite_name(unsigned rt_sattype, unsigned svId, char *name)
{
    const unsigned sys = obsSystemIndex(rt_sattype);
    const char letter = obsSystemLetter(sys);
    const unsigned num = obsSatelliteNumber(sys, svId);
    if (!letter || num > 99)
        return 0;
    std::snprintf(name, 4, "%c%02u", letter, num);
    return 1;
}
