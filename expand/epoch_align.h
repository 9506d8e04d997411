// Epoch alignment: thinning position and measurement records to a time grid.
//
// When a reader's alignment interval of a record family is set, a decoded
// record of that family is delivered only when its time lies within 5 ms of a
// whole multiple of the interval. Interval A serves the type-11 and type-29
// records, interval B the type-17 and type-27 measurement records. For the
// two measurement types what happened in a dropped epoch is carried into the
// next delivered one: for type 27 a change of a signal's slip counter (or a
// signal flagged as not to be differenced), for type 17 certain per-satellite
// flag bits. Both intervals are 0 (off) when a reader is created; a program
// sets them with k01_reader_set_alignment (k01/k01.h).
#pragma once

#include <cstdint>

#include "k01/meas_epoch.h"
#include "k01/rec_types.h"

// Tables of the type-27 slip carrying, per satellite system: N satellites of
// 108 signal kinds each (blockType 0 to 5, trackType 0 to 17).
constexpr unsigned K01_ALIGN_SIGNAL_KINDS = 6 * 18;
constexpr unsigned K01_ALIGN_SLOTS_GPS = 40 * K01_ALIGN_SIGNAL_KINDS;
constexpr unsigned K01_ALIGN_SLOTS_GLONASS = 30 * K01_ALIGN_SIGNAL_KINDS;
constexpr unsigned K01_ALIGN_SLOTS_GALILEO = 60 * K01_ALIGN_SIGNAL_KINDS;
constexpr unsigned K01_ALIGN_SLOTS_SBAS = 25 * K01_ALIGN_SIGNAL_KINDS;
// Satellite numbers 0 to 35 take part in the type-17 event carrying.
constexpr unsigned K01_ALIGN_SATS17 = 36;
constexpr unsigned K01_ALIGN_EVENT_PAIRS = 12;

#pragma pack(push, 1)
// The type-17 side buffer: the satellites that raised an event in a
// suppressed epoch, for the reader's caller. Nothing in the reader reads it.
typedef struct k01_align_events {
    std::uint16_t reserved; // 0 at every type-17 call
    double time;            // timeMs of the last type-17 epoch tested
    std::uint16_t count;    // pairs that follow
    struct {
        std::uint8_t sat;
        std::uint8_t flagsA;
    } pairs[K01_ALIGN_EVENT_PAIRS];
} k01_align_events_t;
#pragma pack(pop)
static_assert(sizeof(k01_align_events_t) == 36);

typedef struct k01_align_state {
    std::uint8_t keepEpoch;   // result of the last test: 1 kept, 0 suppressed
    std::uint32_t intervalMs; // interval of the last test
    double epochTime;         // time of the last tested record, ms
    rec17_t *current17;
    rec17_entry_t *currentEntry;
    k01_align_events_t *events;
    std::uint32_t eventCount; // pairs written to the side buffer in this epoch
    std::uint16_t appliedE1[K01_ALIGN_SATS17], appliedE2[K01_ALIGN_SATS17];
    std::uint16_t seenE1[K01_ALIGN_SATS17], seenE2[K01_ALIGN_SATS17];
    std::uint16_t seenE3[K01_ALIGN_SATS17];
    std::uint8_t keptE1[K01_ALIGN_SATS17];
    std::uint32_t lastSlipGps[K01_ALIGN_SLOTS_GPS], pendingSlipGps[K01_ALIGN_SLOTS_GPS];
    std::uint32_t lastSlipGlonass[K01_ALIGN_SLOTS_GLONASS], pendingSlipGlonass[K01_ALIGN_SLOTS_GLONASS];
    std::uint32_t lastSlipGalileo[K01_ALIGN_SLOTS_GALILEO], pendingSlipGalileo[K01_ALIGN_SLOTS_GALILEO];
    std::uint32_t lastSlipSbas[K01_ALIGN_SLOTS_SBAS], pendingSlipSbas[K01_ALIGN_SLOTS_SBAS];
    std::uint8_t pending17[K01_ALIGN_SATS17][3]; // pending E1, E2, E3
} k01_align_state_t;

// Initial values: nothing seen, nothing pending, no interval tested. True.
bool k01_align_init(k01_align_state_t *state);
// The grid test: keeps a time t (ms) within 5 ms of a multiple of
// interval_ms (or when the remainder is not a number, as for 0).
void k01_align_test(k01_align_state_t *state, double t, std::uint32_t interval_ms);
bool k01_align_rec11(k01_align_state_t *state, const rec11_t *rec, std::uint32_t interval_ms);
bool k01_align_rec29(k01_align_state_t *state, const rec29_t *rec, std::uint32_t interval_ms);
// Carries slips of dropped epochs into bit 3 of measFlags of the next kept one.
bool k01_align_rec27(k01_align_state_t *state, k01_meas_epoch_t *epoch, std::uint32_t interval_ms);
// Carries the satellite events of dropped epochs into flags A of the next
// kept one and lists those of a dropped epoch in `events`.
bool k01_align_rec17(k01_align_state_t *state, rec17_t *rec, std::int32_t interval_ms, k01_align_events_t *events);

struct k01_reader;
// The alignment of the decoded record of `type` (11, 17, 27 or 29) in the
// reader; false when the record is not to be delivered.
bool k01_align_record(k01_reader *reader, std::uint16_t type, std::uint32_t interval_ms);
