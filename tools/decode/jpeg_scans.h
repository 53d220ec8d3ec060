// Whether a JPEG's entropy-coded data holds every block its frame declares: the Windows
// build's decoder (WIC) fills whatever is missing with grey and reports success, so a file
// cut short and closed with an end marker would pass. Plain C++, fuzzed on Linux too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace kscale {

// Walks the Huffman codes of every scan of a sequential (baseline or extended) JPEG,
// block by block, without decoding a sample. False, with the reason, when a scan ends
// before its last block, a code is not in its table, or a component has no scan.
// Progressive and lossless files, and files that leave out their Huffman tables, are not
// walked (true).
bool CheckJpegScans(const uint8_t* data, size_t size, std::string* error);

}  // namespace kscale
