// One frames scaler driven through a sequence of kaldrix_scale calls decoded from arbitrary
// bytes: planes placed anywhere in two guarded arenas (so that they overlap, interleave or
// stand apart), strides packed, padded, upward, too short or past the address space, any
// channel and plane counts. Each call's status is checked against the rules worked out
// here on their own (the overlap from a map of the bytes each plane describes), a scaled
// frame against the reference model channel by channel, and a refused one for an arena
// left exactly as it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// "" when every call kept the contract, else what went wrong.
std::string RunFramesSequence(const uint8_t* data, size_t size);
