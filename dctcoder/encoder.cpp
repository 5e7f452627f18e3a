// The encoder's exported variables, its metadata and destructor, and the invokables that start a stream
// (setup) and hand the written bytes to the host (flushBuffer). The other invokables and the two kernels
// live in the files named after their jobs.
#include "dctcoder/encoder_state.h"
#include "frame/exports.h"
#include "frame/info_texts.h"

RS_INFO(RS_INFO_DCTCODER);

RS_EXPORT int32_t quality = 80;  // stored by setup, unclamped; nothing reads it
RS_EXPORT int32_t imageHeight = 0;
RS_EXPORT int32_t imageWidth = 0;
RS_EXPORT rs_allocation rsAllocationInfoStore = {};
RS_EXPORT const char* ENCODER_COMMENT = "Framewright-SDK TeraTiles Encoder";
RS_EXPORT rs_allocation rsAllocationWriteBuffer = {};
RS_EXPORT rs_allocation rsAllocationYUV = {};
RS_EXPORT rs_allocation rsAllocationQ = {};

int32_t byteCount = 0;
uint32_t bufferPutBuffer = 0;
int32_t bufferPutBits = 0;
int32_t lastDCvalue[4] = {};

void publishByteCount() {
  const int32_t count = byteCount;
  __builtin_memcpy(rsAllocationBase(rsAllocationInfoStore), &count, sizeof count);
}

// Publishes the bytes written since the last restart and restarts at index 0. The pending bits and the DC
// predictors carry on, so the next stripe continues the same scan.
RS_INVOKABLE(flushBuffer) {
  publishByteCount();
  byteCount = 0;
}

struct SetupArgs {
  int32_t quality;
  int32_t width;
  int32_t height;
};

// Starts a stream: tables built, accumulator empty, DC predictors 0, write position 0.
RS_HELPER(setup, SetupArgs) {
  quality = args->quality;
  imageWidth = args->width;
  imageHeight = args->height;
  runInitMatrix(args->quality);
  bufferPutBuffer = 0;
  bufferPutBits = 0;
  lastDCvalue[0] = 0;
  lastDCvalue[1] = 0;
  lastDCvalue[2] = 0;
  runInitHuf();
}

// Releases the four handles in the order of the object slots; ENCODER_COMMENT is no object.
RS_DTOR {
  rsClearObject(&rsAllocationInfoStore);
  rsClearObject(&rsAllocationWriteBuffer);
  rsClearObject(&rsAllocationYUV);
  rsClearObject(&rsAllocationQ);
}
