/*
 * Decompresses with the Brotli streaming API into a 64 KiB chunk, checking the cap before each
 * append, and turns the decoder's final result into either the output or an error. unique_ptr
 * frees the decoder state on every return.
 */
#include "fw/support/brotli.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace fw {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> data, std::size_t max_output) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return error("cannot create Brotli decoder");

  try {
    std::string out;
    // Output grows one chunk at a time, never by a size the input claims.
    std::array<std::uint8_t, 64 * 1024> chunk{};
    // All of the input is handed over once; the decoder moves next_in and available_in forward
    // itself.
    std::size_t available_in = data.size();
    const std::uint8_t* next_in = data.data();
    while (true) {
      std::size_t available_out = chunk.size();
      std::uint8_t* next_out = chunk.data();
      const BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                       &available_out, &next_out, nullptr);
      const std::size_t produced = chunk.size() - available_out;
      // Written as a subtraction so that nothing can overflow, since out.size() never passes
      // max_output. With max 100, out 90 and produced 20, 20 > 10 gives the error.
      if (produced > max_output - out.size()) return error("Brotli output exceeds {} bytes", max_output);
      out.append(reinterpret_cast<const char*>(chunk.data()), produced);

      switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
          // Input left over after the end of the stream counts as trailing data.
          if (available_in != 0) return error("{} bytes of trailing data after Brotli stream", available_in);
          return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
          // The whole input was already given, so a request for more input means the stream was
          // cut short.
          return error("truncated Brotli stream");
        case BROTLI_DECODER_RESULT_ERROR:
        default:
          return error("corrupt Brotli stream: {}",
                       BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
      }
    }
  } catch (const std::exception& e) {
    return error("Brotli decompression failed: {}", e.what());
  }
}

}  // namespace fw
