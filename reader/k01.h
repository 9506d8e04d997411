// The K01 library: public interface.
//
// One reader (k01_reader_t) reads one open binary stream record by record.
// k01_read_record delivers the next record decoded into the reader: the
// four-byte current header (sync 116, length low byte, length high byte or
// subtype, type) and the decoded structure of the record's type, which keeps
// its content until the next record of the same type. Failures travel in the
// status byte; a call that sets a status delivers nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "reader/k01_status.h"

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
int k01_library_init(void);
int k01_library_exit(void);

// Writes "8.77 " (with its trailing blank) into `buf`, which holds at least
// 32 bytes.
void k01_library_version_text(char *buf);

// File-type code from the path's extension (.dat .k00 .k01 .k02 .k03 .k04,
// case-insensitive, first four characters from the last '.'); -1 otherwise.
int k01_file_type_from_name(const char *path);

k01_reader_t *k01_reader_create(void);
// Releases the reader (none is allowed) and returns none.
k01_reader_t *k01_reader_destroy(k01_reader_t *reader);

// Reads and decodes the next record. Returns 0 when no record was delivered,
// otherwise the record's length in DAT form, header included. For K0x files
// *type_out receives the delivered type (65535 for a type without decoder);
// for DAT it is not written and the type is header byte 3.
std::uint16_t k01_read_record(k01_reader_t *reader, int file_type, std::FILE *stream,
                              std::uint16_t *type_out, k01_status *status);

// The current four-byte record header.
const std::uint8_t *k01_reader_header(const k01_reader_t *reader);

// The decoded structure of the last record of `type` and its capacity in
// bytes, or none for a type without a decoded structure. For types 22 and 24
// this is the structure the last record of that type was decoded into (the
// DAT body copy or the K0x structure).
void *k01_reader_record(k01_reader_t *reader, unsigned type, std::size_t *capacity);

// The bytes of the last DAT record framed, exactly as they stood in the input,
// and their count (the record's length field, limited to what was read).
const std::uint8_t *k01_reader_dat_record(const k01_reader_t *reader, std::size_t *length);

// The reader's expansion options, for reading and changing.
k01_expand_t *k01_reader_options(k01_reader_t *reader);

// Restricts the decoding of DAT records to the `count` record types listed
// in `types`: records of any other type are still framed and delivered with
// their header and their bytes (k01_reader_dat_record), but their decoded
// structures are left as they were. A program that needs only a few types
// (the repair tool) saves the decoding of all others. A count of 0 restores
// the default, which decodes every type.
void k01_reader_decode_only(k01_reader_t *reader, const std::uint8_t *types, std::size_t count);

// Observation text. A writer turns decoded measurement epochs (record type
// 27, k01_reader_record(reader, 27, ...)) into RINEX observation text:
// mode 1 plain RINEX, mode 3 Compact RINEX (1.0 for version 2, 3.0 for
// version 3); version 211, 212 or 300 to 303; the INTERVAL header line in ms
// (0 omits it); catalogue 0 (for version 3, 1 writes B1 signals as C1I and 2
// adds the IRNSS L5/S codes). The writer writes the header blocks that follow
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
k01_obs_writer_t *k01_obs_writer_create(unsigned mode, unsigned version, std::uint32_t intervalMs,
                                        unsigned catalogue, int *result);
// Releases the writer (none is allowed) and returns none.
k01_obs_writer_t *k01_obs_writer_destroy(k01_obs_writer_t *writer);
// Appends the text of one epoch to out[*len .. cap). Returns 0 and advances
// *len, or 10 when the text does not fit (nothing is written and the writer
// is as before, so the epoch can be written again into a larger buffer).
int k01_obs_write_epoch(k01_obs_writer_t *writer, const struct k01_meas_epoch *epoch, char *out,
                        std::size_t cap, std::size_t *len);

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
    case 35: return 156;
    case 40: return 187;
    case 98: return 1032;
    case 99: return 4103;
    case 101: return 42;
    case 102: return 833;
    default: return 0;
    }
}
