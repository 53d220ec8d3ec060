// One frames scaler driven through a sequence of kaldrix_scale calls (one in eight
// kaldrix_scale16's, of 16-bit planes at a depth, now and then one outside 9..16) decoded
// from arbitrary bytes: planes placed anywhere in two guarded arenas (so that they overlap,
// interleave or stand apart), strides packed, padded, upward, too short or past the address space,
// any channel and plane counts. Each call's status is checked against the rules worked out here on
// their own (the overlap from a map of the bytes each plane describes), a scaled frame against the
// reference model channel by channel (the area reference under the area filter, which calls switch
// now and then), and a refused one for an arena left exactly as it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// What a sequence did, for tests that must know their sequences reach a path.
struct SequenceCounts {
  int deepCalls = 0;   // kaldrix_scale16 calls made
  int deepScaled = 0;  // of those, calls that scaled (checked against the reference)
};

// "" when every call kept the contract, else what went wrong. With deepOnly every call is
// kaldrix_scale16's.
std::string RunFramesSequence(const uint8_t* data, size_t size, bool deepOnly = false,
                              SequenceCounts* counts = nullptr);
