// Record 35 diagnostic, spectrum and configuration sub-records: the descriptors of their fields, in schema
// order, with each long's prediction method and scale.
#include "rec35/subtypes.h"

namespace {

// Describes five subtypes purely as constant data: field tables are wrapped into records, records
// are nested into larger tables, and each outermost table becomes a descriptor at the end. The
// shared decoder walks those descriptors, so a wrong order, method or scale here shows up as wrong
// values there and not as an error in this code. Inner records must be defined before the tables
// that use them. A size check after each descriptor ties it to its public structure.
constexpr rec35_type kLong = rec35_long(REC35_NO_DELTA);
constexpr rec35_type kLongPrevious = rec35_long(REC35_PREVIOUS);

// ------------------------------------------------------------ subtype 7
constexpr rec35_field sub7_err_entry_fields[] = {
    {"error", rec35_long(REC35_NO_DELTA)},
    {"validPC", rec35_long(REC35_NO_DELTA)},
    {"PC", rec35_long(REC35_NO_DELTA)},
    {"dataAddress", rec35_long(REC35_NO_DELTA)},
    {"errorType", rec35_long(REC35_NO_DELTA)},
    {"fwVersion", rec35_long(REC35_NO_DELTA)},
    {"fwYear", rec35_long(REC35_NO_DELTA)},
    {"fwMonth", rec35_long(REC35_NO_DELTA)},
    {"fwDay", rec35_long(REC35_NO_DELTA)},
    {"taskId", rec35_long(REC35_NO_DELTA)},
    {"msecs", rec35_long(REC35_NO_DELTA)},
    {"weeks", rec35_long(REC35_NO_DELTA)},
    {"uptime", rec35_long(REC35_NO_DELTA)},
    {"stack_pointer", rec35_long(REC35_NO_DELTA)},
    {"callback_trace", rec35_array(kLong)},
    {"misc_data", rec35_bytes()},
    {"is_misc_little_endian", rec35_long(REC35_NO_DELTA)},
    {"misc_trace", rec35_array(kLong)},
};
// None of the longs in a log entry, nor the elements of its two traces, is predicted, so each
// value stands by itself and does not depend on an earlier record.
constexpr rec35_type sub7_err_entry = rec35_record(sub7_err_entry_fields);
// n_errlog is an ordinary field. The length of log is the array's own count, and nothing in the
// descriptor ties the two together.
constexpr rec35_field sub7_fields[] = {
    {"n_errlog", rec35_long(REC35_NO_DELTA)},
    {"is_current_err", rec35_long(REC35_NO_DELTA)},
    {"log", rec35_array(sub7_err_entry)},
};

// ------------------------------------------------------------ subtype 24
constexpr rec35_field sub24_fields[] = {
    {"gps_msecs", rec35_long(REC35_LINEAR)},
    {"center_freq", rec35_double()},
    {"bin_size", rec35_float()},
    {"peak_freq", rec35_double()},
    {"peak_snr", rec35_float()},
    {"mean_val", rec35_long(REC35_PREVIOUS)},
    {"FreqData", rec35_array(kLong)},
};

// ------------------------------------------------------------ subtype 25
constexpr rec35_field sub25_fields[] = {
    {"secs", rec35_long(REC35_LINEAR)},
    {"center_freq", rec35_long(REC35_PREVIOUS)},
    {"bin_size", rec35_float()},
    {"ave_period", rec35_long(REC35_PREVIOUS)},
    {"FreqData", rec35_array(kLong)},
};

// ------------------------------------------------------------ subtype 128
constexpr rec35_field sub128_fields[] = {
    {"HeadingCalibration", rec35_float()},
    {"RequiredSolutionType", rec35_long(REC35_NO_DELTA)},
    {"SlopeCalibration", rec35_float()},
    {"SlopeDeltaHeight", rec35_double()},
    {"SlopeOrientation", rec35_long(REC35_NO_DELTA)},
    {"flags", rec35_long(REC35_NO_DELTA)},
};

// ------------------------------------------------------------ subtype 132
constexpr rec35_field sub132_RF_cal_single_pseudorange_fields[] = {
    {"value", rec35_double()},
    {"slot", rec35_long(REC35_PREVIOUS)},
    {"cal_qual", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub132_RF_cal_single_pseudorange = rec35_record(sub132_RF_cal_single_pseudorange_fields);
constexpr rec35_field sub132_signal_type_fields[] = {
    {"freqBand", rec35_long(REC35_PREVIOUS)},
    {"signalType", rec35_long(REC35_PREVIOUS)},
};
// Used in place, not as an array, by both the pseudorange and the GLONASS phase records, so adding
// a field here lengthens the elements of both.
constexpr rec35_type sub132_signal_type = rec35_record(sub132_signal_type_fields);
constexpr rec35_field sub132_RF_cal_pseudorange_fields[] = {
    {"cal", rec35_array(sub132_RF_cal_single_pseudorange)},
    {"ant_num", rec35_long(REC35_PREVIOUS)},
    {"sig", sub132_signal_type},
    {"rt_sattype", rec35_long(REC35_PREVIOUS)},
    {"gln_slot_is_fdma", rec35_long(REC35_PREVIOUS)},
};
// The array comes first and fixed fields follow it. That works because an array takes up the same
// room in the structure whatever its length, its elements being stored elsewhere.
constexpr rec35_type sub132_RF_cal_pseudorange = rec35_record(sub132_RF_cal_pseudorange_fields);
constexpr rec35_field sub132_RF_cal_GLONASS_phase_fields[] = {
    {"value", rec35_double()},
    {"ant_num", rec35_long(REC35_PREVIOUS)},
    {"sig", sub132_signal_type},
};
constexpr rec35_type sub132_RF_cal_GLONASS_phase = rec35_record(sub132_RF_cal_GLONASS_phase_fields);
constexpr rec35_field sub132_RF_cal_fields[] = {
    {"range", rec35_array(sub132_RF_cal_pseudorange)},
    {"gln_phase", rec35_array(sub132_RF_cal_GLONASS_phase)},
    {"gln_fdma", rec35_array(kLongPrevious)},
    {"RT_trkloop_mode", rec35_long(REC35_PREVIOUS)},
    {"rf_switch_idx", rec35_long(REC35_PREVIOUS)},
    {"pseudorange_bias", rec35_double()},
};
// The middle level of the deepest path in this subtype: table holds these records, each holds
// range entries, and each of those holds cal entries. The elements of gln_fdma are bare longs with
// no record around them.
constexpr rec35_type sub132_RF_cal = rec35_record(sub132_RF_cal_fields);
constexpr rec35_field sub132_setup_fields[] = {
    {"RT_RF_plan", rec35_long(REC35_PREVIOUS)},
    {"RT_antenna_config", rec35_long(REC35_PREVIOUS)},
    {"RT_RF_resolution", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub132_setup = rec35_record(sub132_setup_fields);
constexpr rec35_field sub132_RF_switch_fields[] = {
    {"idx", rec35_long(REC35_PREVIOUS)},
    {"freqBand", rec35_long(REC35_PREVIOUS)},
};
constexpr rec35_type sub132_RF_switch = rec35_record(sub132_RF_switch_fields);
// RT_trkloop_mode and RF_switch each follow a field whose name starts with valid. Both are read
// whatever that field holds, since the schema has no conditional fields.
constexpr rec35_field sub132_config_fields[] = {
    {"week", rec35_long(REC35_PREVIOUS)},
    {"msecs", rec35_long(REC35_PREVIOUS)},
    {"valid_RT_trkloop_mode", rec35_long(REC35_PREVIOUS)},
    {"RT_trkloop_mode", rec35_long(REC35_PREVIOUS)},
    {"valid_RF_switch", rec35_long(REC35_PREVIOUS)},
    {"RF_switch", rec35_array(sub132_RF_switch)},
};
constexpr rec35_type sub132_config = rec35_record(sub132_config_fields);
// All three members are arrays, so a record may carry no elements in one or more of them, and a
// reader has to go by the counts.
constexpr rec35_field sub132_fields[] = {
    {"table", rec35_array(sub132_RF_cal)},
    {"setup", rec35_array(sub132_setup)},
    {"config", rec35_array(sub132_config)},
};

} // namespace

// The extern declaration in rec35/subtypes.h gives this constant external linkage. A constexpr
// variable without it would be local to this file, and the subtype table could not link to it.
constexpr rec35_subtype_desc rec35_sub7_desc = {7, rec35_record(sub7_fields)};
static_assert(rec35_lays_out<rec35_sub7_t>(rec35_sub7_desc));
constexpr rec35_subtype_desc rec35_sub24_desc = {24, rec35_record(sub24_fields)};
static_assert(rec35_lays_out<rec35_sub24_t>(rec35_sub24_desc));
// Not interchangeable with subtype 24 despite the similar names: center_freq is a long here and a
// double there. In both, the FreqData elements carry no prediction although other fields do.
constexpr rec35_subtype_desc rec35_sub25_desc = {25, rec35_record(sub25_fields)};
static_assert(rec35_lays_out<rec35_sub25_t>(rec35_sub25_desc));
// Just the number and the root are given; the remaining members keep their defaults, so this
// subtype has no builder, relabelling or conversion of its own.
constexpr rec35_subtype_desc rec35_sub128_desc = {128, rec35_record(sub128_fields)};
static_assert(rec35_lays_out<rec35_sub128_t>(rec35_sub128_desc));
// The number must match the slot that holds the descriptor: rec35_desc_for compares it with the
// subtype asked for and returns null when they differ.
constexpr rec35_subtype_desc rec35_sub132_desc = {132, rec35_record(sub132_fields)};
// The root is three arrays, whose elements lie outside the structure, so this compares little more
// than the array headers. A field changed in a nested record has to be matched in the public
// header by hand.
static_assert(rec35_lays_out<rec35_sub132_t>(rec35_sub132_desc));
