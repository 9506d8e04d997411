// Record 35 sub-records delivered as classic records: a position sub-record
// (subtype 2) as a type-29 position record, a measurement epoch (subtype 9,
// or its flat form subtype 19 rebuilt) as a type-27 epoch.
//
// The conversions read the plain structures of the sub-records and write the
// fields and block lengths of rec29_t and k01_meas_epoch_t; they clear neither
// target first, so a field they do not write keeps its earlier content. They
// never write past either target: satellites beyond 116, signals beyond 6 and
// clock items beyond 8 are dropped.
#pragma once

#include <cstdint>

#include "k01/k01_status.h"
#include "k01/meas_epoch.h"
#include "k01/rec_types.h"
#include "k01/rec35_gnss.h"

struct k01_reader;

// The post-step of the expansion for a delivered key or delta sub-record: the
// subtype's plain structure converted into the reader's type-29 or type-27
// structure, the current header set to that type and its DAT length. They
// write the new type through `type_out` and return the length; a position
// sub-record without a usable entry returns 0 with status 15 and is not
// delivered.
std::uint16_t rec35_deliver_sub2_as_29(k01_reader *reader, const void *plain, std::uint16_t *type_out,
                                       k01_status *status);
std::uint16_t rec35_deliver_sub9_as_27(k01_reader *reader, const void *plain, std::uint16_t *type_out,
                                       k01_status *status);
std::uint16_t rec35_deliver_sub19_as_27(k01_reader *reader, const void *plain, std::uint16_t *type_out,
                                        k01_status *status);

// --- subtype 2 -> type 29
// The first position entry whose flags have bit 0 (a usable position) set, or
// none with status 15 (K01_NO_POSITION) when there is none.
const rec35_sub2_position_t *findValidPosition(const rec35_sub2_t *src, k01_status *status);
// Fills `dst` from the entry findValidPosition picks; status 15 and `dst`
// untouched when there is none. Returns the status.
k01_status convertSub2Position(const rec35_sub2_t *src, rec29_t *dst, k01_status *status);
// The DAT length of a type-29 record, from the block lengths in `rec`.
std::uint16_t rec29_dat_length(const rec29_t &rec);

// --- subtypes 9 and 19 -> type 27
// Every satellite whose first signal is valid (valid flag bit, or with
// `detail` the primary bit) is kept with its valid signals. Both set the
// status to 0. The DAT length is k01_meas_dat_length (expand/meas_expand.h).
void convertSub9Epoch(const rec35_sub9_t *src, k01_meas_epoch_t *dst, bool detail, k01_status *status);
void convertSub19Epoch(const rec35_sub19_t *src, k01_meas_epoch_t *dst, bool detail, k01_status *status);

// The steps of the two above, one satellite and one signal; each returns
// whether the entry was valid and written.
bool convertSatellite(const rec35_sub9_meas_t &sat, k01_meas_sv_t &out, bool detail);
bool convertSatellite(const rec35_sub19_sv_t &sat, k01_meas_sv_t &out, bool detail);
bool convertSignal(const rec35_sub9_meas_data_t &sig, const rec35_sub9_meas_t &sat, k01_meas_data_t &out,
                   bool detail);
bool convertSignal(const rec35_sub19_meas_data_t &sig, const rec35_sub19_sv_t &sat, k01_meas_data_t &out,
                   bool detail);

// Subtype 9 delivered as type 27 straight from its decoded structure (the
// subtype's `convert_decoded`, rec35/subrecord_desc.h): the same epoch as
// rec35_deliver_sub9_as_27 gives for the plain structure built from it and,
// with `relabel`, relabelled.
std::uint16_t rec35_deliver_sub9_decoded_as_27(k01_reader *reader, const std::uint8_t *decoded, bool relabel,
                                               std::uint16_t *type_out, k01_status *status);

// Satellites 1 to 5 of the second BeiDou numbering carry their half-cycle
// flag (0x20) the other way round on signals of band 6, tracking type 26:
// the signal of satellite `svId` relabelled.
void rec35_relabel_sub9_signal(std::int32_t svId, rec35_sub9_meas_data_t &m);
