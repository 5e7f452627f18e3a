// The whole host API, every layer: an application can include just this.
//
// Applications call the operations: read and write image files with their metadata (files/), encode and
// rewrite JPEGs (jpeg/), blur, grade, fade, flatten, cube files and Hald tables (operations/). The typed
// library classes (libraries/) and rs:: are for code that drives the libraries itself, as on the device.
// The core types that every layer shares lie at the top: images, errors, progress, byte sinks, the cube
// layout and printable text.
#pragma once

// Core types.
#include "rsimage/byte_sink.h"
#include "rsimage/cube_layout.h"
#include "rsimage/error.h"
#include "rsimage/image.h"
#include "rsimage/image_view.h"
#include "rsimage/printable.h"
#include "rsimage/progress.h"

// Image files and their metadata.
#include "rsimage/files/format_options.h"
#include "rsimage/files/image_io.h"
#include "rsimage/files/metadata.h"
#include "rsimage/files/orient.h"
#include "rsimage/files/output_file.h"
#include "rsimage/files/png_write.h"
#include "rsimage/files/row_source.h"
#include "rsimage/files/same_file_check.h"
#include "rsimage/files/srgb.h"
#include "rsimage/files/stored_form.h"

// Batches: one operation over many files.
#include "rsimage/batch.h"

// The JPEG pipeline.
#include "rsimage/jpeg/encode.h"

// The operations built on the libraries.
#include "rsimage/operations/blur.h"
#include "rsimage/operations/colour_table.h"
#include "rsimage/operations/cube.h"
#include "rsimage/operations/cube_file.h"
#include "rsimage/operations/fade.h"
#include "rsimage/operations/hald.h"
#include "rsimage/operations/smooth_grade.h"

// The typed library classes, for driving the libraries as on the device.
#include "rsimage/libraries/cross_fade.h"
#include "rsimage/libraries/cube_flatten.h"
#include "rsimage/libraries/cube_grade.h"
#include "rsimage/libraries/dct_coder.h"
#include "rsimage/libraries/script_path.h"
#include "rsimage/libraries/stack_smooth.h"
