// What the EXIF rewriter promises of any block, for its fuzz target and its test: no read
// outside the block (the sanitizers watch), and a block it writes reads back, rewritten
// again to the same bytes, with the orientation 1 and no next IFD after the first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// "" when the property holds for `data` as an EXIF block, else what broke.
std::string CheckExifRewrite(const uint8_t* data, size_t size);
