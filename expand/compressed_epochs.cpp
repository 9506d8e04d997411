// Compressed measurement records rebuilt into plain type-27 records.
#include "expand/compressed_epochs.h"

#include <cstring>

void decodeClockBlockDelta(std::uint8_t *clock, const std::uint8_t *refClock, k01_byte_reader *stream,
                           unsigned *recordLength)
{
    const std::uint8_t first = stream->u8();
    if (first & 0x80) {
        clock[K01_RAW_CLK_LEN] = stream->u8();
        clock[K01_RAW_CLK_REF_COUNT] = stream->u8();
    } else {
        clock[K01_RAW_CLK_LEN] = refClock[K01_RAW_CLK_LEN];
        clock[K01_RAW_CLK_REF_COUNT] = refClock[K01_RAW_CLK_REF_COUNT];
    }
    *recordLength += clock[K01_RAW_CLK_LEN];
    const unsigned count = (clock[K01_RAW_CLK_REF_COUNT] >> 4) & 7;
    // Items come in pairs under one control byte: the first pair under the
    // block's own, every later pair under a new one.
    std::uint8_t control = first;
    for (unsigned k = 0; k < count; ++k) {
        if (k % 2 == 0 && k > 0)
            control = stream->u8();
        const std::uint8_t header = control & 0x80 ? stream->u8() : refClock[K01_RAW_CLK_HEADERS + k];
        const unsigned code = k % 2 == 0 ? (control >> 4) & 7 : (control >> 1) & 7;
        const std::size_t slot = K01_RAW_CLK_SLOTS + K01_RAW_CLK_SLOT_SIZE * k;
        // Codes are 3 bits wide and the slot 7 bytes, so every code fits:
        // nothing here can fail.
        k01_status ignored = 0;
        applyDelta(clock + slot, K01_RAW_CLK_SLOT_SIZE, code, 7, refClock + slot, stream, &ignored);
        // The value is stored in as few bytes as hold it: leading bytes that
        // only repeat the sign are dropped, at most 6.
        unsigned redundant = 0;
        const std::uint8_t *v = clock + slot;
        while (redundant < 6 && ((v[redundant] == 0x00 && !(v[redundant + 1] & 0x80)) ||
                                 (v[redundant] == 0xFF && (v[redundant + 1] & 0x80))))
            ++redundant;
        clock[K01_RAW_CLK_HEADERS + k] = std::uint8_t((header & 0x8F) | (7 - redundant) << 4);
    }
}
