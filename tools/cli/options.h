// The command line: what it asks for, and the one table of options that the help, the
// manual page and the completion are checked against.
#pragma once

#include <string>
#include <vector>

#include "decode/decode.h"
#include "encode/encode.h"
#include "kaldrix.h"
#include "picture/output_size.h"

namespace kscale {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
  std::vector<std::string> inputs;
  std::string output;     // one output; empty in a batch
  std::string outputDir;  // -o: a batch, each input's output in this folder
  std::string name;       // --name: the output name pattern of a batch (%s stem, %e extension)
  std::string size;
  std::string geometry;
  std::string testCard;
  std::string crop;
  std::string format;  // --format: the output format whatever the name
  std::string chroma;  // --chroma 420 | 444
  std::string filter;  // --filter, a name of kFilterNames; empty: the default of the input
  SizeRequest request;
  CropRequest cropRect;
  bool haveCrop = false;
  DecodeOptions decode;
  EncodeOptions encode;
  PictureFormat forcedFormat = PictureFormat::kNone;
  std::string background;  // RRGGBB to flatten alpha onto, empty for none
  int threads = 0;         // the whole budget: files, frames and bands
  std::string maxMemory;   // --max-memory, as given; empty: the default budget
  bool quiet = false;
  bool strict = false;
  bool shrinkOnLoad = true;
  bool noShrinkOnLoad = false;  // --no-shrink-on-load, as given
  bool to8bit = false;          // --to-8bit: 16-bit samples rounded to 8 bits, without a warning
  bool noJit = false;           // --no-jit: the library runs no generated code
};

// The filters --filter names, in the order the help lists them, and the strongest
// reduction the library takes with each in one direction (source samples per output
// sample; 0: any), past which it refuses with KALDRIX_ERROR_SIZE.
struct FilterName {
  const char* name;
  kaldrix_filter filter;
  int maxReduction;
};
constexpr FilterName kFilterNames[] = {
    {"exact", KALDRIX_FILTER_EXACT, 0},
    {"area", KALDRIX_FILTER_AREA, 0},
    {"cubic", KALDRIX_FILTER_CUBIC, 256},
    {"lanczos", KALDRIX_FILTER_LANCZOS, 256},
};
int MaxReduction(kaldrix_filter filter);

// The library's filter for a picture (Lanczos unless --filter says otherwise: people
// expect a photograph's thumbnail sharp and free of aliasing) or a Y4M stream (area: as
// good as a blend where frames are enlarged or slightly reduced, a box where they shrink,
// and the cheapest of the filters that keep flat colours flat).
kaldrix_filter FilterFor(const Options& options, bool picture);

// Why a scaler refused the filter: the loaded module is older than the filter.
std::string MissingFilterText(kaldrix_filter filter);

// Parses and checks the command line. Returns -1 to go on, or the exit status when the
// run ends here (help, version, a usage error already reported).
int ParseCommandLine(int argc, char** argv, Options* options);

// A single-dash word that spells a long option or another tool's name for one
// ("-quality", "-resize"): the option meant, or empty.
std::string MeantOption(const std::string& arg);

}  // namespace kscale
