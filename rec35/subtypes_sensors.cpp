// Record 35 magnetometer, barometer and sensor sub-records: the descriptors of their fields, in schema
// order, with each long's prediction method and scale.
#include "rec35/subtypes.h"

namespace {

// Describes subtypes 8, 14, 15 and 129 to 131 as compile-time tables, built from the inside out:
// element types, then the record repeated in an array, then the subtype's field list and its
// numbered descriptor. Subtypes 8, 129 and 130 hold just one array of records, with the week and
// time inside each element, while 14, 15 and 131 keep the week at the top level. Each descriptor
// is checked at compile time against its structure.
constexpr rec35_type kLongLinear = rec35_long(REC35_LINEAR);
constexpr rec35_type kDouble = rec35_double();
// Element type of SoftIron, which makes that field an array of arrays. Each inner array carries
// its own length, so the table itself doesn't fix a matrix size.
constexpr rec35_type kDoubleArray = rec35_array(kDouble);

// ------------------------------------------------------------ subtype 8
constexpr rec35_field sub8_barometer_fields[] = {
    {"week_number", rec35_long(REC35_PREVIOUS)},
    {"msecs", rec35_long(REC35_LINEAR)},
    {"time_status", rec35_long(REC35_PREVIOUS)},
    {"pressure", rec35_long_scaled(REC35_PREVIOUS, 14)},
    {"temperature", rec35_long_scaled(REC35_PREVIOUS, 7)},
};
// The two scales differ: pressure is in units of 2^-14, so 16384000 stands for 1000, and
// temperature in units of 2^-7, so 3200 stands for 25.
constexpr rec35_type sub8_barometer = rec35_record(sub8_barometer_fields);
constexpr rec35_field sub8_fields[] = {
    {"baro_meas", rec35_array(sub8_barometer)},
};

// ------------------------------------------------------------ subtype 14
constexpr rec35_field sub14_raw_data_fields[] = {
    {"msecs", rec35_long(REC35_LINEAR)},
    {"status", rec35_long(REC35_PREVIOUS)},
    {"meas", rec35_array(kLongLinear)},
    {"corr", rec35_array(kLongLinear)},
    {"tempX", rec35_long(REC35_LINEAR)},
    {"tempY", rec35_long(REC35_LINEAR)},
    {"tempZ", rec35_long(REC35_LINEAR)},
};
constexpr rec35_type sub14_raw_data = rec35_record(sub14_raw_data_fields);
// mag_id comes after the array, whose encoded size varies, so it can be reached only once every
// raw_data element has been read.
constexpr rec35_field sub14_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"raw_data", rec35_array(sub14_raw_data)},
    {"mag_id", rec35_long(REC35_PREVIOUS)},
};

// ------------------------------------------------------------ subtype 15
constexpr rec35_field sub15_att_fields[] = {
    {"msecs", rec35_long(REC35_LINEAR)},
    {"Attitude", rec35_array(kDouble)},
    {"AttSigma", rec35_array(kDouble)},
    {"Status", rec35_long(REC35_PREVIOUS)},
    {"FiltAttitude", rec35_array(kDouble)},
    {"FiltAttSigma", rec35_array(kDouble)},
};
// Both att and filteratt of subtype 15 use this record, so an edit here changes the two arrays at
// once. Only msecs and Status are predicted; the four arrays hold plain doubles.
constexpr rec35_type sub15_att = rec35_record(sub15_att_fields);
constexpr rec35_field sub15_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"att", rec35_array(sub15_att)},
    {"filteratt", rec35_array(sub15_att)},
};

// ------------------------------------------------------------ subtype 129
constexpr rec35_field sub129_gnss_altitude_fields[] = {
    {"week_number", rec35_long(REC35_PREVIOUS)},
    {"msecs", rec35_long(REC35_LINEAR)},
    {"time_status", rec35_long(REC35_PREVIOUS)},
    {"fixType", rec35_long(REC35_PREVIOUS)},
    {"numFixSvs", rec35_long(REC35_PREVIOUS)},
    {"DopP", rec35_long_scaled(REC35_PREVIOUS, 8)},
    {"DopV", rec35_long_scaled(REC35_PREVIOUS, 8)},
    {"gnss_altitude", rec35_long_scaled(REC35_PREVIOUS, 8)},
    {"std_altitude", rec35_long_scaled(REC35_PREVIOUS, 8)},
    {"gnss_alt_vel", rec35_long_scaled(REC35_PREVIOUS, 8)},
    {"std_alt_vel", rec35_long_scaled(REC35_PREVIOUS, 8)},
};
// The six fields from DopP to std_alt_vel share the scale 2^-8, a step of 1/256: the integer 384
// stands for 1.5. The five before them are unscaled.
constexpr rec35_type sub129_gnss_altitude = rec35_record(sub129_gnss_altitude_fields);
constexpr rec35_field sub129_fields[] = {
    {"gnss_alt", rec35_array(sub129_gnss_altitude)},
};

// ------------------------------------------------------------ subtype 130
constexpr rec35_field sub130_MKI124_measurement_fields[] = {
    {"week_number", rec35_long(REC35_PREVIOUS)},
    {"msecs", rec35_long(REC35_PREVIOUS)},
    {"scount", rec35_long(REC35_PREVIOUS)},
    {"time_status", rec35_long(REC35_PREVIOUS)},
    {"model", rec35_long(REC35_PREVIOUS)},
    {"meas_status", rec35_long(REC35_PREVIOUS)},
    {"axis_x", rec35_float()},
    {"axis_y", rec35_float()},
    {"axis_z", rec35_float()},
    {"temperature", rec35_float()},
};
// msecs is predicted from the previous value here, while the msecs fields of subtypes 8, 14, 15
// and 129 are linear, so this list can't be swapped for one of theirs. The axes and the
// temperature are 32-bit floats with neither prediction nor scale.
constexpr rec35_type sub130_MKI124_measurement = rec35_record(sub130_MKI124_measurement_fields);
constexpr rec35_field sub130_fields[] = {
    {"mki124_meas", rec35_array(sub130_MKI124_measurement)},
};

// ------------------------------------------------------------ subtype 131
constexpr rec35_field sub131_fields[] = {
    {"gps_week", rec35_long(REC35_PREVIOUS)},
    {"secs", rec35_long(REC35_LINEAR)},
    {"MagId", rec35_long(REC35_PREVIOUS)},
    {"MagSN", rec35_bytes()},
    {"HardIron", rec35_array(kDouble)},
    {"ScaleFactor", rec35_array(kDouble)},
    {"SoftIron", rec35_array(kDoubleArray)},
    {"Position", rec35_array(kDouble)},
};

} // namespace

constexpr rec35_subtype_desc rec35_sub8_desc = {8, rec35_record(sub8_fields)};
// Adding, removing or retyping a field in sub8_fields or in rec35_sub8_t has to get past this
// check before anything compiles.
static_assert(rec35_lays_out<rec35_sub8_t>(rec35_sub8_desc));
constexpr rec35_subtype_desc rec35_sub14_desc = {14, rec35_record(sub14_fields)};
static_assert(rec35_lays_out<rec35_sub14_t>(rec35_sub14_desc));
constexpr rec35_subtype_desc rec35_sub15_desc = {15, rec35_record(sub15_fields)};
static_assert(rec35_lays_out<rec35_sub15_t>(rec35_sub15_desc));
constexpr rec35_subtype_desc rec35_sub129_desc = {129, rec35_record(sub129_fields)};
static_assert(rec35_lays_out<rec35_sub129_t>(rec35_sub129_desc));
constexpr rec35_subtype_desc rec35_sub130_desc = {130, rec35_record(sub130_fields)};
static_assert(rec35_lays_out<rec35_sub130_t>(rec35_sub130_desc));
// Only the three leading longs are predicted; the serial number and the calibration arrays are
// coded in full in each record.
constexpr rec35_subtype_desc rec35_sub131_desc = {131, rec35_record(sub131_fields)};
static_assert(rec35_lays_out<rec35_sub131_t>(rec35_sub131_desc));
