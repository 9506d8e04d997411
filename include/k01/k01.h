// The K01 library: public interface.
//
// One reader (k01_reader_t) reads one open binary stream record by record.
// k01_read_record delivers the next record decoded into the reader: the
// four-byte current header (sync 116, length low byte, length high byte or
// subtype, type) and the decoded structure of the record's type, which keeps
// its content until the next record of the same type. Failures travel in the
// status byte; a call that sets a status delivers nothing.
//
// A program includes <k01/k01.h> (and <k01/k01_records.h> for the decoded
// record structures) and links k01::k01 (CMake) or `pkg-config --libs k01`.
// Everything under include/k01/ is the public interface; nothing else in the
// source tree is.
//
// Exporting: the library is compiled with hidden visibility, so a function is
// part of the shared library's interface only when its declaration here
// starts with K01_API (k01_export.h). A new public function gets K01_API and
// its name in tests/exported-symbols.txt (scripts/exported-symbols prints the
// list the built library exports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "k01_export.h"
#include "k01_status.h"

typedef struct k01_reader k01_reader_t;

// File-type codes.
enum k01_file_type : int {
    K01_FILE_UNKNOWN = -1,
    K01_FILE_DAT = 0,
    K01_FILE_K00 = 1,
    K01_FILE_K01 = 2,
    K01_FILE_K02 = 3,
    K01_FILE_K03 = 4, // recognised by name, not readable
    K01_FILE_K04 = 5,
};

// Measurement expansion options. Every reader starts with the defaults noted
// beside each member; a program may change them at any time between reads
// through k01_reader_options(). All members are one unsigned byte.
typedef struct k01_expand {
    std::uint8_t dopplerControl;       // 3: 1 keep, 2 always derive, 3 derive where absent; others fatal
    std::uint8_t sys5ToSys7;           // 1
    std::uint8_t sys7ToSys10;          // 1
    std::uint8_t keepAllSatellites;    // 0
    std::uint8_t convertRec35Sub2;     // 1
    std::uint8_t convertRec35Sub9;     // 1
    std::uint8_t convertRec35Sub19;    // 1
    std::uint8_t rec35MeasFlagsDetail; // 0
} k01_expand_t;

// Library set-up and teardown: builds (and frees) the process-wide static
// Huffman code used by K01/K02/K04 files. Both return 0.
K01_API int k01_library_init(void);
K01_API int k01_library_exit(void);

// Writes "8.77 " (with its trailing blank) into `buf`, which holds at least
// 32 bytes.
K01_API void k01_library_version_text(char *buf);

// File-type code from the path's extension (.dat .k00 .k01 .k02 .k03 .k04,
// case-insensitive, first four characters from the last '.'); -1 otherwise.
K01_API int k01_file_type_from_name(const char *path);

K01_API k01_reader_t *k01_reader_create(void);
// Releases the reader (none is allowed) and returns none.
K01_API k01_reader_t *k01_reader_destroy(k01_reader_t *reader);
// Returns the reader to the state it had just after k01_reader_create, for
// reading another stream from its start: every decoded structure, the current
// header, all K0x working state and the decoding restriction of
// k01_reader_decode_only are cleared and the expansion options take their
// defaults again. Memory the reader allocated on the way is released, the
// reader itself is kept. None is allowed and does nothing.
K01_API void k01_reader_reset(k01_reader_t *reader);

// Reads and decodes the next record. Returns 0 when no record was delivered,
// otherwise the record's length in DAT form, header included. For K0x files
// *type_out receives the delivered type (65535 for a type without decoder);
// for DAT it is not written and the type is header byte 3.
K01_API std::uint16_t k01_read_record(k01_reader_t *reader, int file_type, std::FILE *stream,
                                      std::uint16_t *type_out, k01_status *status);

// The current four-byte record header. The pointer is the same for the
// reader's whole life; the bytes change with every read.
K01_API const std::uint8_t *k01_reader_header(const k01_reader_t *reader);

// The decoded structure of the last record of `type` and its capacity in
// bytes, or none for a type without a decoded structure. For types 22 and 24
// this is the structure the last record of that type was decoded into (the
// DAT body copy or the K0x structure); for every other type the pointer is
// the same for the reader's whole life.
K01_API void *k01_reader_record(k01_reader_t *reader, unsigned type, std::size_t *capacity);

// The bytes of the last DAT record framed, exactly as they stood in the input,
// and their count (the record's length field, limited to what was read).
K01_API const std::uint8_t *k01_reader_dat_record(const k01_reader_t *reader, std::size_t *length);

// The count of bytes the last DAT read took from its stream: the junk before
// the record and the record's bytes, whole or cut short by the end of input.
// A program that reads a DAT stream only through the reader keeps its
// position with it instead of asking the stream.
K01_API std::size_t k01_reader_dat_consumed(const k01_reader_t *reader);

// The length of a DAT record (header included) from its four header bytes:
// byte 1 + 256 x byte 2 for the types 12, 17, 27, 29, 98 and 99, byte 1
// for every other type, whose byte 2 is the subtype.
K01_API std::size_t k01_dat_record_length(const std::uint8_t *header);

// Reads the next DAT record from memory, as k01_read_record does from a DAT
// stream whose next `size` bytes are `data` and which ends there: junk before
// the sync byte gives status 22, a record cut short by the end, a length
// field of 0 or no record at all give status 7, and only a record read
// without a status is delivered (its length is returned). The decoders read
// the record where it stands; k01_reader_dat_record is not changed. *used
// receives the count of bytes taken (junk, then the record, whole or as
// much of it as `size` holds), *framed (may be none) the record's part of
// them, which ends at data + *used. A caller whose buffer ends before the
// input does hands in at least the longest record (65,535 bytes) after any
// junk, so that a record cut by the buffer's end is never taken for one cut
// by the input's.
K01_API std::uint16_t k01_read_dat_memory(k01_reader_t *reader, const std::uint8_t *data, std::size_t size,
                                  std::size_t *used, std::size_t *framed, k01_status *status);

// Record 35: the plain structure of the last decoded sub-record of `subtype`
// (a key or delta sub-record of a subtype with a decoder), or none before the
// first one. A delivered type-35 record names its subtype and sub-subtype in
// the decoded structure of type 35 (rec35_content_t, k01/rec35_types.h);
// the plain structures are declared one header per family (k01/rec35_gnss.h,
// k01/rec35_inertial.h, k01/rec35_sensors.h, k01/rec35_diag.h), start with
// the i64 writer's schema version and keep their content until the next
// sub-record of the same subtype. Ask again after each record rather than
// keeping the pointer's content: a subtype delivered as another record type
// (subtype 9 as type 27) has its plain structure built only when asked for.
K01_API const void *k01_reader_rec35_sub(const k01_reader_t *reader, std::uint64_t subtype);

// The reader's expansion options, for reading and changing.
K01_API k01_expand_t *k01_reader_options(k01_reader_t *reader);

// Epoch alignment of K0x files. With an interval set (in seconds; 0, a
// negative value or NaN switches it off, which is the default), a record of
// the interval's family is delivered only when its time lies within 5 ms of
// a whole multiple of the interval; the others are read and dropped, and
// k01_read_record returns 0 for them without a status. Interval A thins the
// type-11 and type-29 records, interval B the type-17 and type-27
// measurement records. Type 11 and 17 use the whole seconds of the interval,
// types 27 and 29 the interval rounded to the millisecond. A slip (or a
// signal not to be differenced) in a dropped type-27 epoch reaches the next
// delivered epoch holding that signal as bit 3 (0x08) of its measFlags; in
// type 17, phase-unlock and slip events of dropped epochs reach the next
// delivered epoch in flags A. The intervals may be changed between reads.
K01_API void k01_reader_set_alignment(k01_reader_t *reader, float intervalA_seconds, float intervalB_seconds);

// The satellites (number, flags A) that raised an event in the last dropped
// type-17 epoch, with their count; cleared by the next delivered one.
typedef struct k01_align_events k01_align_events_t;
K01_API const k01_align_events_t *k01_reader_align_events(const k01_reader_t *reader);

// Read-ahead of K0x block files (K00 to K04), off by default. Read one
// record per call, the reader takes from the stream only the block whose
// records it delivers. With read-ahead on (`on` != 0), once a block has been
// decoded the reader also reads the whole next block, and a second thread
// decompresses a zlib block while the records of the current one are
// delivered: records, statuses and decoded structures stay the same, but the
// stream's position runs up to one block ahead of the records delivered
// (k01_reader_position gives the position they reached), so a program that
// switches streams leaves it off. Returns
// 1 when read-ahead is on as asked (or off), 0 when the thread or its 1 MB of
// buffers could not be had (the reader then reads as by default). A reset
// switches it off.
K01_API int k01_reader_set_read_ahead(k01_reader_t *reader, int on);

// The position `stream` would have without read-ahead: its position
// (std::ftell) less the bytes the reader took from it ahead of the records
// it delivered. After a delivered record of a K0x block file that is the
// offset just past the block holding the record, whether read-ahead is on or
// off; for DAT files and with read-ahead off it is std::ftell(stream). A
// program that reports where in the input the readable data ended asks this
// after each record it takes. -1 when the stream's position is not known.
K01_API long k01_reader_position(const k01_reader_t *reader, std::FILE *stream);

// Restricts the decoding of DAT records to the `count` record types listed
// in `types`: records of any other type are still framed and delivered with
// their header and their bytes (k01_reader_dat_record), but their decoded
// structures are left as they were. A program that needs only a few types
// (the repair tool) saves the decoding of all others. A count of 0 restores
// the default, which decodes every type.
K01_API void k01_reader_decode_only(k01_reader_t *reader, const std::uint8_t *types, std::size_t count);

// Diagnostics. The library reports a few conditions as lines of text: a
// Record 35 sub-record left incomplete ("Incomplete record 35. Dump partial
// record.") or failing to decode ("readRec35BufferContent error: ..."), a
// writer's schema the library cannot use or that is newer than its own, and
// an invalid dopplerControl option, after whose line the process ends with
// exit code 2. Every line goes to one sink, by default standard error and
// never standard output, so that a program's data output stays pure. A sink
// is a function with a context pointer of the program's; it receives one
// line at a time, NUL-terminated, without its end of line (at most 1,023
// characters), valid only during the call. A silenced sink does not hide
// the line of the fatal condition, which then goes to standard error: the
// process does not end without saying why.
typedef void (*k01_diag_fn)(void *ctx, const char *line);
// The default sink: writes the line and an end of line to standard error.
// A program may pass it to the two functions below to go back to it.
K01_API void k01_diagnostics_stderr(void *ctx, const char *line);
// The library-wide sink, for the lines of every reader without a sink of its
// own. A null function silences them. Its calls are serialised; once this
// returns, the previous sink is not called again. The sink must not call
// this function.
K01_API void k01_set_diagnostics(k01_diag_fn fn, void *ctx);
// The reader's own sink, for the lines of its reads (k01_read_record); it is
// called on the reading thread, so readers on several threads may each have
// their own. A null function silences the reader. The sink is kept by
// k01_reader_reset.
K01_API void k01_reader_set_diagnostics(k01_reader_t *reader, k01_diag_fn fn, void *ctx);

// Observation text. A writer turns decoded measurement epochs (record type
// 27, k01_reader_record(reader, 27, ...)) into RINEX observation text:
// mode 1 plain RINEX, mode 3 Compact RINEX (1.0 for version 2, 3.0 for
// version 3); version 211, 212 or 300 to 305; the INTERVAL header line in ms
// (0 omits it); catalogue 0 (for version 3, 1 writes the BeiDou B1I signal as
// C1I whatever the version; 2 is 0). Each system gets the observation codes
// its version defines for it; under version 2, where several signals of a
// satellite fill one observation, a fixed priority decides (C1 and L1 from
// C/A before P; P1 from P before P(Y); L2 from P(Y) before L2C; on the CDMA
// bands I+Q before Q before I). What a version cannot represent is counted
// (k01_obs_writer_report). The writer writes the header blocks that follow
// the set of observation types (the first one ending with END OF HEADER) and
// the epochs; the file's opening header lines (RINEX VERSION / TYPE and the
// station lines, and Compact RINEX's two CRINEX lines) are the caller's.
// The compressed measurement records reach the same writer in the text
// modes, so an epoch gives the same text whichever form it was stored in.
typedef struct k01_obs_writer k01_obs_writer_t;
struct k01_meas_epoch;

// Creates a writer; none on failure, with the reason in *result (11 mode
// not supported (2, BINEX, is not written), 12 version not supported, 9 out
// of memory). result may be none.
K01_API k01_obs_writer_t *k01_obs_writer_create(unsigned mode, unsigned version, std::uint32_t intervalMs,
                                        unsigned catalogue, int *result);
// Releases the writer (none is allowed) and returns none.
K01_API k01_obs_writer_t *k01_obs_writer_destroy(k01_obs_writer_t *writer);
// Appends the text of one epoch to out[*len .. cap). Returns 0 and advances
// *len, or 10 when the text does not fit (nothing is written and the writer
// is as before, so the epoch can be written again into a larger buffer).
K01_API int k01_obs_write_epoch(k01_obs_writer_t *writer, const struct k01_meas_epoch *epoch, char *out,
                        std::size_t cap, std::size_t *len);

// The RINEX name of a satellite ("G05", "R12", "S20", "J01", "C07", "I02"):
// writes it NUL-terminated into name[0..4) and returns 1, or returns 0 for a
// satellite that has no RINEX name (its system has no letter, or its number
// needs more than two digits).
K01_API int k01_obs_satellite_name(unsigned rt_sattype, unsigned svId, char *name);

// A whole-file header. A file is written in two passes over the same
// (selected) epochs: the first hands every epoch to k01_obs_survey_add,
// which fills the writer's epoch table exactly as writing it would and keeps
// what the header must say about the whole file (the observation types of
// every system, the GLONASS slots and their frequency channels, the first
// and last epoch, the most common spacing of epochs, whether clock offsets
// occur and, when asked, the observations per satellite and type); then
// k01_obs_write_header writes the complete header once, with the caller's
// station values (k01_obs_header_t). From then on the writer's epochs are
// laid out by the declared lists, so no header block ever follows in the
// data (a type an epoch lacks is left blank).
typedef struct k01_obs_survey k01_obs_survey_t;

// Creates an empty survey (none when out of memory); with `counts` non-zero
// it also counts the observations per satellite and type for the
// # OF SATELLITES and PRN / # OF OBS records.
K01_API k01_obs_survey_t *k01_obs_survey_create(int counts);
// Releases the survey (none is allowed) and returns none.
K01_API k01_obs_survey_t *k01_obs_survey_destroy(k01_obs_survey_t *survey);
// Adds one epoch as `writer` (its version and catalogue) would write it.
// The writer's text memory is not changed. Returns 0, or 9 when the
// writer's working memory cannot be allocated.
K01_API int k01_obs_survey_add(k01_obs_survey_t *survey, k01_obs_writer_t *writer,
                               const struct k01_meas_epoch *epoch);

// What a survey found, for a caller that names or splits files.
typedef struct k01_obs_survey_info {
    std::uint64_t epochs;     // epochs with at least one satellite the version writes
    std::uint16_t firstWeek;  // first and last epoch: GPS week and ms of the week
    double firstMs;
    std::uint16_t lastWeek;
    double lastMs;
    double intervalMs;        // most common spacing of consecutive epochs; 0 with fewer than two
    char system;              // RINEX system letter of the file: one system's letter, or 'M'
} k01_obs_survey_info_t;
K01_API void k01_obs_survey_info(const k01_obs_survey_t *survey, k01_obs_survey_info_t *info);

// Station values of the header, known to the caller; all text is written
// left-justified and must fit its columns (k01_obs_write_header returns 13
// otherwise). Empty text leaves a field blank (an optional record out).
typedef struct k01_obs_header {
    const char *program;          // PGM / RUN BY / DATE columns 1-20
    const char *runBy;            // 21-40
    const char *date;             // 41-60; none or empty: the current UTC time
    const char *markerName;       // 60 columns
    const char *markerNumber;     // 20; record left out when empty
    const char *markerType;       // 20, version 3 only; record left out when empty
    const char *observer;         // 20
    const char *agency;           // 40
    const char *receiver[3];      // number, type, version: 20 each
    const char *antenna[2];       // number, type: 20 each
    double delta[3];              // antenna height, east, north (m)
    int positionKnown;            // 0: APPROX POSITION XYZ written as zeros
    double position[3];           // X, Y, Z (m)
    const char *const *comments;  // COMMENT lines, 60 columns each
    std::size_t commentCount;
    int counts;                   // write # OF SATELLITES and PRN / # OF OBS (the survey counted them)
} k01_obs_header_t;

// Appends the whole header (Compact RINEX: after its two CRINEX lines) to
// out[*len .. cap) and declares the survey's lists to the writer. Returns
// 0; 10 when it does not fit (nothing written, the writer unchanged); 13 a
// header value longer than its columns; 14 the writer already wrote text,
// or the survey is empty, or it was taken with a writer of another version,
// catalogue or Doppler setting.
K01_API int k01_obs_write_header(k01_obs_writer_t *writer, const k01_obs_survey_t *survey,
                                 const k01_obs_header_t *header, char *out, std::size_t cap, std::size_t *len);
// One observation of an epoch as the RINEX text writes it.
typedef struct k01_obs_value {
    char sat[4];       // RINEX satellite, e.g. "G05", "R12", NUL-terminated
    char code[4];      // observation code of the writer's version: "C1C", "L2W", "D1C", "S1C" (3.x) or "C1", "P2", "L2", "D1" (2.x), NUL-terminated
    double value;      // value before rounding to the text's 3 decimals: m, cycles, Hz or dB-Hz
    std::uint8_t lli;  // loss-of-lock digit as written (0 = blank)
    std::uint8_t ssi;  // signal-strength digit as written (0 = blank)
} k01_obs_value_t;
// The observations of one epoch exactly as k01_obs_write_epoch would write
// them, without the text: out[0 .. *count) in the text's order. Moves the
// writer's memory on as writing the epoch would. Returns 0, or 10 when cap is
// too small (the writer is then unchanged).
K01_API int k01_obs_epoch_values(k01_obs_writer_t *writer, const struct k01_meas_epoch *epoch,
                                 k01_obs_value_t *out, std::size_t cap, std::size_t *count);
// Doppler observations (D..) are written when on (off by default): the
// signal's Doppler value, where the epoch marks it valid.
K01_API void k01_obs_writer_set_doppler(k01_obs_writer_t *writer, int on);
// Writes the one-line report of the observations the writer could not
// represent in its version (no code for the signal there, a system the
// version lacks, a satellite number beyond two digits, a 2.x observation
// taken by a signal of higher priority, a value beyond the field), e.g.
// "12,345 observations of 3 signals not representable in RINEX 2.11: ...",
// NUL-terminated and truncated to cap, and returns the number of such
// observations (0: nothing to report, the text empty).
K01_API std::size_t k01_obs_writer_report(const k01_obs_writer_t *writer, char *text, std::size_t cap);

// Capacities of the decoded-record structures; every rec<N>_t is exactly this size.
constexpr std::size_t k01_record_capacity(unsigned type, bool k0x = false)
{
    switch (type) {
    case 0: return 78;
    case 5: return 106;
    case 11: return 142;
    case 12: return 832;
    case 14: case 23: return 252;
    case 22: return k0x ? 213 : 252;
    case 24: return k0x ? 104 : 252;
    case 15: return 120;
    case 16: return 250;
    case 17: return 1937;
    case 19: return 259;
    case 20: return 264;
    case 21: return 186;
    case 25: return 204;
    case 26: return 139;
    case 27: return 22021;
    case 28: return 214;
    case 29: return 571;
    case 30: return 343;
    case 31: return 260;
    case 32: return 99;
    case 33: return 464;
    case 34: return 1254;
    case 35: return 288; // rec35_content_t: 64-bit pointers
    case 40: return 187;
    case 98: return 1032;
    case 99: return 4103;
    case 101: return 42;
    case 102: return 833;
    default: return 0;
    }
}
