// libjpeg-turbo's errors turned into a jump back to the caller's setjmp, for the targets that run the
// decoder themselves (libjpeg-turbo's default would print and exit).
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// After the C headers: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace fuzz {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool warnings_jump = false;  // a warning (corrupt data worked around) jumps too
};

// Creates the decompressor with `errors` as its error handler; setjmp(errors.jump) before any other call.
inline void create_decompress(jpeg_decompress_struct& cinfo, JpegErrors& errors, bool warnings_jump) {
  cinfo = {};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.warnings_jump = warnings_jump;
  errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); };
  errors.manager.emit_message = [](j_common_ptr c, int level) {
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(c->err);
    if (level < 0 && errors->warnings_jump) std::longjmp(errors->jump, 1);
  };
  jpeg_create_decompress(&cinfo);
}

}  // namespace fuzz
