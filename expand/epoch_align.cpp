// Epoch alignment of decoded records of types 11, 29, 27 and 17.
#include "expand/epoch_align.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "reader/reader_state.h"

namespace {

constexpr std::uint32_t kNotSeen = 0xFFFFFFFF;
constexpr double kWindowMs = 5.0;

// The slip tables of one satellite system: N satellites, and the number of
// the first (SBAS numbers start at 120).
struct SlipTables {
    // Both pointers lead into the alignment state and share one index, the slot from slip_slot, so
    // what a callback writes there lasts from epoch to epoch.
    std::uint32_t *last;
    std::uint32_t *pending;
    unsigned sats;
    unsigned first;
};

// Fills t only when it returns true; for other system codes t stays unset and the caller must skip
// the satellite.
bool slip_tables(k01_align_state_t &s, std::uint8_t system, SlipTables &t)
{
    switch (system) {
    case 0: t = {s.lastSlipGps, s.pendingSlipGps, 40, 0}; return true;
    case 2: t = {s.lastSlipGlonass, s.pendingSlipGlonass, 30, 0}; return true;
    case 3: t = {s.lastSlipGalileo, s.pendingSlipGalileo, 60, 0}; return true;
    case 1: t = {s.lastSlipSbas, s.pendingSlipSbas, 25, 120}; return true;
    default: return false;
    }
}

// The slot of a signal, or -1 when its satellite or signal kind lies outside
// the tables (such signals take no part).
int slip_slot(const SlipTables &t, const k01_meas_sv_t &sv, const k01_meas_data_t &m)
{
    if (sv.svId < t.first || sv.svId - t.first >= t.sats || m.blockType > 5 || m.trackType > 17)
        return -1;
    // Satellites vary fastest, then track types, then block types. SBAS satellite 122 with block
    // type 1 and track type 2 gets 2 + (1 * 18 + 2) * 25 = 502. A table therefore needs 108
    // entries per satellite.
    return int(sv.svId - t.first + (m.blockType * 18u + m.trackType) * t.sats);
}

// Calls f with the tables, the slot and the signal itself, so f can change both the state and the
// record. Satellite and signal counts are clamped to the array limits before they are used as loop
// bounds.
template <class F>
void for_each_signal(k01_align_state_t &s, k01_meas_epoch_t &e, F &&f)
{
    const unsigned svs = e.numSvs < K01_MEAS_MAX_SVS ? e.numSvs : K01_MEAS_MAX_SVS;
    for (unsigned k = 0; k < svs; ++k) {
        k01_meas_sv_t &sv = e.sv[k];
        SlipTables t;
        if (!slip_tables(s, sv.rt_sattype, t))
            continue;
        const unsigned n = sv.numMeas < K01_MEAS_MAX_SIGNALS ? sv.numMeas : K01_MEAS_MAX_SIGNALS;
        for (unsigned j = 0; j < n; ++j) {
            const int slot = slip_slot(t, sv, sv.meas[j]);
            if (slot >= 0)
                f(t, unsigned(slot), sv.meas[j]);
        }
    }
}

// Bits of flagsA in a type-17 entry, tested and partly rewritten by k01_align_rec17.
constexpr std::uint8_t kFlagsAPhaseValid = 0x10;
constexpr std::uint8_t kFlagsASlip = 0x02;
constexpr std::uint8_t kFlagsAExtra = 0x01;
constexpr std::uint8_t kFlagsAHalfCycle = 0x04;
constexpr std::uint8_t kFlagsAUnlocked = 0x40;

} // namespace

bool k01_align_init(k01_align_state_t *s)
{
    std::memset(s, 0, sizeof *s);
    // As a signed number this is -1, and a remainder by -1 stays below the 5 ms window, so an
    // interval left unset drops nothing.
    s->intervalMs = kNotSeen;
    // kNotSeen has every bit set: one byte fill per table (this runs at every
    // creation and reset of a reader).
    static_assert(kNotSeen == 0xFFFFFFFF);
    std::memset(s->lastSlipGps, 0xFF, sizeof s->lastSlipGps);
    std::memset(s->lastSlipGlonass, 0xFF, sizeof s->lastSlipGlonass);
    std::memset(s->lastSlipGalileo, 0xFF, sizeof s->lastSlipGalileo);
    std::memset(s->lastSlipSbas, 0xFF, sizeof s->lastSlipSbas);
    return true;
}

// Keeps an epoch that lies close to a multiple of the interval, on either side. With 1000 ms, the
// remainder must be below 5 or at least 995: a time of 2996 is kept, 2500 is dropped.
void k01_align_test(k01_align_state_t *s, double t, std::uint32_t interval_ms)
{
    s->epochTime = t;
    s->intervalMs = interval_ms;
    // The interval is read as a signed 32-bit number (all bits set is -1), and
    // the window's upper edge is computed in 32 bits alike.
    const std::int32_t interval = std::int32_t(interval_ms);
    const double r = std::fmod(t, double(interval));
    // For intervals below 5 ms the unsigned difference wraps and the cast makes it negative (3
    // gives -2), so the upper test then passes for every non-negative remainder.
    const double upper = double(std::int32_t(interval_ms - 5u));
    // fmod gives NaN for an interval of 0, which therefore keeps every epoch.
    s->keepEpoch = (std::isnan(r) || r < kWindowMs || r >= upper) ? 1 : 0;
}

bool k01_align_rec11(k01_align_state_t *s, const rec11_t *rec, std::uint32_t interval_ms)
{
    k01_align_test(s, double(std::int32_t(rec->timeMs)), interval_ms);
    return s->keepEpoch;
}

bool k01_align_rec29(k01_align_state_t *s, const rec29_t *rec, std::uint32_t interval_ms)
{
    k01_align_test(s, double(rec->time), interval_ms);
    return s->keepEpoch;
}

// Works in two passes around the interval test: the first records slips in the state, the second
// hands them to the signals of a kept epoch by changing the record in place.
bool k01_align_rec27(k01_align_state_t *s, k01_meas_epoch_t *e, std::uint32_t interval_ms)
{
    // Slips and not-to-be-differenced signals are noted in every epoch, kept
    // or dropped; a signal seen for the first time brings no slip.
    for_each_signal(*s, *e, [](SlipTables &t, unsigned slot, k01_meas_data_t &m) {
        // Storing the current count first makes the comparison below find no change for a new
        // signal; its own flag can still raise a pending mark.
        if (t.last[slot] == kNotSeen)
            t.last[slot] = m.slipCount;
        // Any difference counts as a slip, so a count that goes down or restarts is noted as well.
        if (m.slipCount != t.last[slot] || (m.measFlags & K01_MEAS_NO_PHASE_DIFF))
            t.pending[slot] = 1;
        t.last[slot] = m.slipCount;
    });
    k01_align_test(s, e->receiveTime, interval_ms);
    // Leaving here keeps the pending marks for a later epoch. If the count goes from 4 to 5 in a
    // dropped epoch, the next kept one still gets the flag, although its own count stays at 5.
    if (!s->keepEpoch)
        return false;
    for_each_signal(*s, *e, [](SlipTables &t, unsigned slot, k01_meas_data_t &m) {
        // A mark is cleared only when its signal is present in a kept epoch; a signal missing from
        // that epoch keeps its mark until it returns.
        if (t.pending[slot] == 1) {
            t.pending[slot] = 0;
            m.measFlags |= K01_MEAS_NO_PHASE_DIFF;
        }
    });
    return true;
}

bool k01_align_rec17(k01_align_state_t *s, rec17_t *rec, std::int32_t interval_ms, k01_align_events_t *events)
{
    // Returns before anything is touched: the flags, the pending marks and the events of an
    // earlier call all stay as they were.
    if (interval_ms == -1)
        return true;
    // The state holds on to these pointers after the return, as it does to currentEntry below, so
    // they are good only while the record and the event buffer exist.
    s->current17 = rec;
    s->events = events;
    k01_align_test(s, rec->timeMs, std::uint32_t(interval_ms));
    events->reserved = 0;
    events->time = rec->timeMs;
    // Only the count is reset here, so only the first count pairs belong to this call.
    events->count = 0;
    s->eventCount = 0;

    const unsigned n = rec->n < K01_REC17_MAX_ENTRIES ? rec->n : K01_REC17_MAX_ENTRIES;
    for (unsigned i = 0; i < n; ++i) {
        rec17_entry_t &e = rec->entry[i];
        s->currentEntry = &e;
        const std::uint8_t a = e.flagsA;
        // The first two conditions below count only while bit 0 of misc is clear or bit 0x40 of
        // flagsA is set; the third does not depend on it.
        const bool unlocked = !(e.misc & 0x01) || (a & kFlagsAUnlocked);
        const bool e1 = !(a & kFlagsAPhaseValid) && unlocked;
        const bool e2 = (a & kFlagsASlip) && unlocked;
        const bool e3 = (a & kFlagsAExtra) && (a & kFlagsAHalfCycle);
        const unsigned sat = e.svId;
        // Satellite numbers beyond the tables raise no state; a dropped
        // epoch still lists them.
        const bool tracked = sat < K01_ALIGN_SATS17;
        if (tracked) {
            std::uint8_t *pending = s->pending17[sat];
            if (e1) {
                // In a kept epoch, missing valid phase also raises the slip mark, so this same
                // entry leaves with its slip flag set. In a dropped epoch only pending[0] is set.
                if (s->keepEpoch) {
                    s->keptE1[sat] = 1;
                    pending[1] = 1;
                    ++s->seenE2[sat];
                }
                pending[0] = 1;
                ++s->seenE1[sat];
            }
            if (e2) {
                pending[1] = 1;
                ++s->seenE2[sat];
            }
            if (e3) {
                pending[2] = 1;
                ++s->seenE3[sat];
            }
        }
        // The side buffer holds 12 pairs; further satellites are not listed.
        if (!s->keepEpoch && (e1 || e2 || e3) && s->eventCount < K01_ALIGN_EVENT_PAIRS) {
            events->pairs[s->eventCount].sat = e.svId;
            events->pairs[s->eventCount].flagsA = e.flagsA;
            ++s->eventCount;
            ++events->count;
        }
        if (s->keepEpoch && tracked) {
            std::uint8_t *pending = s->pending17[sat];
            // keptE1 is set only by this entry in this kept epoch, so a pending[0] left from
            // dropped epochs does not clear the phase bit by itself.
            if (pending[0] && s->keptE1[sat] == 1) {
                e.flagsA &= std::uint8_t(~kFlagsAPhaseValid);
                ++s->appliedE1[sat];
            }
            // Carries a slip across dropped epochs: bit 0x02 seen while unlocked in a dropped
            // epoch is set on the satellite's next kept entry, even if that entry came without it.
            if (pending[1]) {
                e.flagsA |= kFlagsASlip;
                ++s->appliedE2[sat];
            }
            if (pending[2])
                e.flagsA |= kFlagsAHalfCycle;
            s->keptE1[sat] = 0;
            // The marks are used up by the satellite's first entry in a kept epoch. A satellite
            // absent from the epoch keeps its marks for a later one.
            pending[0] = pending[1] = pending[2] = 0;
            std::memset(events->pairs, 0, sizeof events->pairs);
        }
    }
    return s->keepEpoch;
}

// Returns whether the decoded record is to be kept. Types 27 and 17 may have flags changed in the
// reader's own buffer, so this must run before the record is used; other types pass without
// touching the state.
bool k01_align_record(k01_reader *reader, std::uint16_t type, std::uint32_t interval_ms)
{
    k01_align_state_t *s = &reader->align;
    k01_record_buffers &b = reader->rec;
    switch (type) {
    case 11: return k01_align_rec11(s, k01_rec<rec11_t>(b.rec11), interval_ms);
    case 29: return k01_align_rec29(s, k01_rec<rec29_t>(b.rec29), interval_ms);
    case 27: return k01_align_rec27(s, k01_rec<k01_meas_epoch_t>(b.rec27), interval_ms);
    case 17: return k01_align_rec17(s, k01_rec<rec17_t>(b.rec17), std::int32_t(interval_ms), &reader->align_events);
    default: return true;
    }
}

// Only stores the two values, in seconds, whereas the alignment functions above take milliseconds.
void k01_reader_set_alignment(k01_reader_t *reader, float intervalA_seconds, float intervalB_seconds)
{
    reader->expand.alignIntervalA = intervalA_seconds;
    reader->expand.alignIntervalB = intervalB_seconds;
}

// The buffer belongs to the reader and is rewritten by the next type-17 alignment with an interval
// other than -1, so copy what must outlast that.
const k01_align_events_t *k01_reader_align_events(const k01_reader_t *reader)
{
    return &reader->align_events;
}
