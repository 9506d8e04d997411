// Brotli block payloads.
#include <brotli/decode.h>

#include "blocks/block_codecs.h"
#include "blocks/codec_memory.h"

namespace {

void *brotli_alloc(void *, std::size_t size)
{
    return k01_codec_alloc(size);
}

void brotli_free(void *, void *p)
{
    k01_codec_free(p);
}

} // namespace

int k01_brotli_decode(std::uint8_t *dest, std::size_t *dest_length, const std::uint8_t *src, std::size_t src_length)
{
    constexpr std::size_t kMagic = 3; // 01 00 00, the kind-7 magic
    const std::size_t capacity = *dest_length;
    *dest_length = 0;
    if (src_length < kMagic)
        return 1;
    BrotliDecoderState *state = BrotliDecoderCreateInstance(brotli_alloc, brotli_free, nullptr);
    if (!state)
        return 1;
    std::size_t available_in = src_length - kMagic;
    const std::uint8_t *next_in = src + kMagic;
    std::size_t available_out = capacity;
    std::uint8_t *next_out = dest;
    std::size_t total_out = 0;
    // One pass over the whole input into the whole output area: anything but
    // a finished stream (more input or more room wanted, an error) fails.
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, &total_out);
    BrotliDecoderDestroyInstance(state);
    *dest_length = capacity - available_out;
    return r == BROTLI_DECODER_RESULT_SUCCESS ? 0 : 1;
}
