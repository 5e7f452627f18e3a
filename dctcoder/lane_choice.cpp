// The lane width that the encoder's kernels run on, chosen once when the library is loaded (see
// frame/lane_choice.h).
#include "frame/lane_choice.h"

RS_LANES_AT_LOAD
