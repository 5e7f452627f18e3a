// Implements encode_jpeg() of rsimage/jpeg/encode.h for an image in memory: its rows through a view's row
// source, which the encoder reads in place where the layout allows.
#include "rsimage/files/row_source.h"
#include "rsimage/jpeg/encode.h"

namespace rsimage {

void encode_jpeg(rs::Context& context, ConstImageView image, ByteSink& sink, const EncodeOptions& options) {
  ViewRowSource rows(image);
  encode_jpeg(context, rows, sink, options);
}

}  // namespace rsimage
