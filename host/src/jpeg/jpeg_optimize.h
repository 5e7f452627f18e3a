// Huffman tables fitted to one of the encoder's own baseline streams, in bounded memory.
//
// The tables that fit an image best are a property of the symbols its scan codes, so the stream itself is
// all that is needed: it is read back from its spool twice (baseline_scan.h), once to count the symbols of
// each table and once to code the same symbols again, with the tables made from those counts (T.81 Annex
// K.2), into the sink. No coefficient is kept beyond the block in hand, so the memory is the spool's and a
// few tables, whatever the image's size.
//
// The coefficients are untouched, so the stream decodes to exactly the same pixels. Every segment but
// the Huffman tables is copied byte for byte (APP0, COM, DQT, SOF0, DRI, SOS and any other), and the one
// DHT segment that takes the place of the first holds the new tables of the scan. Zero runs are coded as
// a decoder needs them and no more: a ZRL code that only zeros follow becomes part of the block's EOB.
// Restart intervals stay as they are, each ended with one-bits to a whole byte before its marker, as is
// the last byte before the end-of-image marker.
#pragma once

#include "jpeg/stream_spool.h"
#include "rsimage/byte_sink.h"
#include "rsimage/progress.h"

namespace rsimage::detail {

// Writes the stream held in `stream` with fitted Huffman tables to `sink`. `progress` hears of the bytes
// of coded data read, over both readings. Throws rsimage::Error for a stream not of the encoder's form.
void optimize_huffman_tables(StreamSpool& stream, ByteSink& sink, const Progress& progress = {});

}  // namespace rsimage::detail
