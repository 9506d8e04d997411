// Packed K0x record forms and the state that ties them together.
//
// Some record types are stored in packed forms that are only meaningful
// against the records before them. A pre-decoder rebuilds the plain record in
// full form; the dispatcher then checks its end byte and checksum and decodes
// it like a record read as such:
//
//   41          list differences against the last list            -> 40
//   55, 54      key record / nibble-coded differences             -> 11
//   57, 56      key record / nibble-coded differences             -> 29
//   84, 85, 86  SBAS messages stored or referenced through a cache -> 25
//   67/75, 69/77  key records of the two type-17 families          -> 17
//   66/74, 68/76  difference records of the two type-17 families   -> 17
//
// A packed record is: lead byte 0x02, length, type, payload, two trailing
// bytes, no end byte. The trailing bytes are the checksum of the plain record
// that the packed one stands for; the rebuilt record carries them, so the
// dispatcher's checksum test verifies the rebuild. Records of compact blocks
// carry zeros there and are not tested.
//
// Every pre-decoder reads only the framed record and writes only inside the
// 4,096-byte expanded record and its own state tables; a record that would
// make it do otherwise is refused (the dispatcher reports status 7).
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/block_state.h"
#include "k01/k01_status.h"

// ---- type 41 -------------------------------------------------------------
constexpr unsigned K01_LIST40_KINDS = 128;
struct k01_list40_t {
    std::uint16_t week;
    std::uint32_t lastTime;
    struct {
        std::uint8_t kind; // 0: never given
        std::uint16_t value;
    } slot[K01_LIST40_KINDS];
    std::uint32_t predTime;
    // One bit per kind given so far: the rebuild walks the kinds in use, not
    // the 128 places.
    std::uint64_t given[K01_LIST40_KINDS / 64];
};

// ---- types 54, 55 --------------------------------------------------------
// A type-11 record at fixed positions: bytes 0 to 42 as in the record (the
// count n at 42), the first list at 43 and the second at 159 (116 slots
// each), the two extension bytes at 275 and 276, the checksum at 278 (high
// byte first) and the end byte at 280.
enum : unsigned {
    K01_RAW11_N = 42,
    K01_RAW11_LIST1 = 43,
    K01_RAW11_LIST2 = 159,
    K01_RAW11_EXT = 275,
    K01_RAW11_HAS_EXT = 277, // 1 when the record carries the extension bytes
    K01_RAW11_CHECKSUM = 278,
    K01_RAW11_END = 280,
    K01_RAW11_SIZE = 282,
    K01_RAW11_MAX_LIST = 116,
};
struct k01_raw11_t {
    std::uint8_t b[K01_RAW11_SIZE];
};

// ---- types 56, 57 --------------------------------------------------------
// A type-29 record at fixed positions, offsets as in the record: the head
// (0 to 3), block 0 with its length byte (4 to 18), block 1 (19 to 71), the
// mode block (72 to 76), the flag-2 block (94 to 105), the raw clock block
// (106 to 171, 66 bytes), the satellite list's length byte (172) and up to
// 116 entries of 3 bytes (173 to 520), the trailing bytes (521 to 523).
enum : unsigned {
    K01_RAW29_BLOCK0 = 4,
    K01_RAW29_BLOCK1 = 19,
    K01_RAW29_MODE = 72,
    K01_RAW29_FLAG2 = 94,
    K01_RAW29_CLOCK = 106,
    K01_RAW29_LIST = 172,
    K01_RAW29_TRAILER = 521,
    K01_RAW29_SIZE = 524,
    K01_RAW29_MAX_SVS = 116,
};
struct k01_raw29_t {
    std::uint8_t b[K01_RAW29_SIZE];
};

// ---- types 84, 85, 86 ----------------------------------------------------
// One slot per SBAS message type 0 to 63, each a ring of 20 cells.
constexpr unsigned K01_MSG_SLOTS = 64, K01_MSG_CELLS = 20, K01_MSG_CELL_SIZE = 32;
struct k01_msg_cache_t {
    struct {
        std::uint8_t cell[K01_MSG_CELLS][K01_MSG_CELL_SIZE];
        std::uint8_t length[K01_MSG_CELLS];
        std::uint8_t write;
        std::uint8_t oldest;
    } slot[K01_MSG_SLOTS];
    std::uint16_t week;
    std::uint32_t time;
};

// ---- the type-17 families (66 to 69, 74 to 77) ---------------------------
// The state of a family: the fields of a type-17 record as host-order
// numbers, so that the differences, the predictions and the rates are
// integer arithmetic and only the rebuilt record is written in the stored
// byte order. A field of n bytes is kept in a wider number whose bits above
// the n bytes do not count: every operation on it (addition, subtraction,
// multiplication, the sign taken from its top byte) gives the same low n
// bytes as on the stored field, so the rebuilt record stays bit-exact.
constexpr unsigned K01_REC17_MAX_SATS = 116;
struct k01_sat17_t {
    std::uint64_t phase, phase2; // 6 bytes each: the phase, the second frequency's
    // The type-68 family's phase accelerations and previous phases (6 bytes).
    std::uint64_t accel, prev, accel2, prev2;
    std::uint32_t value;   // 4 bytes
    std::uint32_t rate;    // 4 bytes: the type-68 family's range rate
    std::uint32_t doppler; // 3 bytes
    std::uint16_t value2;  // 2 bytes: the second frequency's value
    std::uint8_t sat, flagsA, flagsB;
    std::uint8_t entry[3]; // entry bytes 3 to 5
    std::uint8_t second;   // the second frequency's byte
};
struct k01_image17_t {
    std::uint32_t time;  // 4 bytes at record offset 3
    std::uint32_t value; // 3 bytes at record offset 7
    k01_sat17_t sat[K01_REC17_MAX_SATS];
};
struct k01_family17_t {
    k01_image17_t pred; // the prediction of the next one
    // The last record decoded, image[last], and the place where the next
    // difference record is rebuilt, the other one: a rebuilt record becomes
    // the last by a swap of the two, not by a copy.
    k01_image17_t image[2];
    std::uint8_t last;
    // Satellites from here on are all zero in image[last] and pred, so the
    // work per record follows the satellites a file has, not the 116 places.
    std::uint8_t used;
    // Satellites from here on are all zero in the other image.
    std::uint8_t spare_used;
};

struct k01_packed_state {
    k01_list40_t list40;
    // The last record of each of types 11 and 29, image[last], and the place
    // where the next one is rebuilt, the other: a verified rebuild becomes
    // the last by a swap, not by a copy.
    k01_raw11_t image11[2], pred11;
    k01_raw29_t image29[2], pred29;
    std::uint8_t last11, last29;
    k01_msg_cache_t messages;
    k01_family17_t family66, family68;
    // Set until the first type-30 record of subtype 0: only the later ones
    // start the type-66 family over.
    std::uint8_t type30_reset_pending;
    k01_sat17_t old_last17[K01_REC17_MAX_SATS], old_pred17[K01_REC17_MAX_SATS]; // a family's satellites before an explicit list moved them
};

// Initial state, set once when a reader is created.
void k01_packed_state_init(k01_packed_state *state);
// True for the packed types this file rebuilds.
bool k01_packed_handles(unsigned type);
// Rebuilds the packed record `in` (of type `type`) into the plain record
// `out`. `checksum` is 1 when records carry checksums (not from a compact
// block). Returns 0, or the pre-decoder's own failure code.
std::uint8_t k01_packed_predecode(k01_packed_state *state, unsigned type, const k01_record_image *in,
                                  k01_record_image *out, bool checksum);
// After a delivered type-30 record of subtype 0 the type-66 family starts
// over, except the first time.
void k01_packed_type30_reset(k01_packed_state *state, bool delivered, std::uint8_t subtype);

// The type-17 families (rec17_packed.cpp).
void k01_family17_init(k01_family17_t *family);
std::uint8_t k01_predecode_rec17_family(k01_packed_state *state, unsigned type, const k01_record_image *in,
                                        k01_record_image *out, bool checksum);

// The record checksum (byteSumChecksum) of a rebuilt record: one copy out of
// line for every pre-decoder. Inlined, each rebuild carried its own
// vectorised loop of about a kilobyte, and the code of a packed file's record
// types, which take turns, must share the instruction cache.
[[gnu::noinline]] std::uint16_t k01_packed_sum(const std::uint8_t *bytes, std::size_t count);

// Gives the expanded record `out`, which a rebuild wrote in place, its length:
// what the record before left beyond it is cleared, and so are bytes the
// rebuild wrote there (zeros where it writes fields as wider stores), not
// the whole image before the rebuild.
void k01_packed_settle(k01_record_image *out, unsigned length);

// Nibble-coded field of w bytes (w <= 8) from code k against the reference
// `ref`, which is changed in place: 0 keeps it, bit 3 takes w raw stream
// bytes, else k & 3 bytes of magnitude are subtracted (bit 2) or added.
struct k01_byte_reader;
void applyNibbleCode(std::uint8_t *field, std::uint8_t *ref, unsigned w, unsigned k, k01_byte_reader *stream);
