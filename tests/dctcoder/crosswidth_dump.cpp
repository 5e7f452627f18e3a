// Writes the encoder's streams for a fixed picture at several qualities to standard output; the 64-bit
// configuration runs this program in both widths and demands identical bytes, which pins down the float
// and double arithmetic (SSE2 in the 32-bit build, no fused multiply-add anywhere).
#include <cstdio>
#include <exception>

#include "support/encoder_host.h"
#include "support/test_support.h"
#include "synthetic_image.h"

int main() {
  try {
    rs::Context context(2);
    dct_test::Encoder encoder(context, rs_test::library("dctcoder"));
    const dct_test::Image picture = dct_test::synthetic_image(203, 141, 11);
    for (int32_t quality : {1, 50, 80, 100}) {
      dct_test::EncodeOptions options;
      options.quality = quality;
      options.stripe_rows = 16;
      const std::vector<uint8_t> stream = dct_test::encode(encoder, picture, options);
      std::fwrite(stream.data(), 1, stream.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dctcoder_dump: %s\n", e.what());
    return 1;
  }
}
