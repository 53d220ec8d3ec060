// kaldrix-bench: the library's speed and output quality against libswscale and libyuv.
//
//   kaldrix-bench [--rounds=N] [Google Benchmark flags]   timed runs
//   kaldrix-bench --frames [--rounds=N] [flags]           the frames section instead
//   kaldrix-bench --cliffs [--rounds=N] [flags]           the cliffs section instead
//   kaldrix-bench --filters [--rounds=N] [flags]          the filters section instead
//   kaldrix-bench --filter-levels [flags]                 the filters at every level instead
//   kaldrix-bench --deep [--rounds=N] [flags]             16-bit samples beside the peers instead
//   kaldrix-bench --threads [--rounds=N] [flags]          the thread section instead
//   kaldrix-bench --threads --rule-shifts=19,20,21 [...]  the thread rule's calibration
//   kaldrix-bench --quality=OUT.json [--photo=PATH]        quality comparison only
//   kaldrix-bench --reduction-quality=OUT.json [--photo=PATH]
//                                                          the reductions' quality only
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cliffs.h"
#include "deep.h"
#include "filter_speed.h"
#include "filters.h"
#include "frames.h"
#include "quality.h"
#include "reductions.h"
#include "speed.h"
#include "threads.h"

namespace {

bool TakeFlag(const char* arg, const char* name, std::string* value) {
  const size_t n = strlen(name);
  if (strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rounds = "3";
  std::string quality;
  std::string reductionQuality;
  std::string photo;
  std::string ruleShifts;
  std::vector<char*> rest;
  bool frames = false;
  bool cliffs = false;
  bool filters = false;
  bool filterLevels = false;
  bool deep = false;
  bool threads = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && strcmp(argv[i], "--frames") == 0) {
      frames = true;
      continue;
    }
    if (i > 0 && strcmp(argv[i], "--cliffs") == 0) {
      cliffs = true;
      continue;
    }
    if (i > 0 && strcmp(argv[i], "--filters") == 0) {
      filters = true;
      continue;
    }
    if (i > 0 && strcmp(argv[i], "--filter-levels") == 0) {
      filterLevels = true;
      continue;
    }
    if (i > 0 && strcmp(argv[i], "--deep") == 0) {
      deep = true;
      continue;
    }
    if (i > 0 && strcmp(argv[i], "--threads") == 0) {
      threads = true;
      continue;
    }
    if (i > 0 &&
        (TakeFlag(argv[i], "--rounds", &rounds) || TakeFlag(argv[i], "--quality", &quality) ||
         TakeFlag(argv[i], "--reduction-quality", &reductionQuality) ||
         TakeFlag(argv[i], "--photo", &photo) || TakeFlag(argv[i], "--rule-shifts", &ruleShifts))) {
      continue;
    }
    rest.push_back(argv[i]);
  }

  if (!quality.empty()) return bench::RunQuality(quality, photo) ? 0 : 1;
  if (!reductionQuality.empty()) {
    return bench::RunReductionQuality(reductionQuality, photo) ? 0 : 1;
  }

  const int roundCount = atoi(rounds.c_str());
  if (roundCount < 1) {
    fprintf(stderr, "kaldrix-bench: --rounds must be at least 1\n");
    return 2;
  }
  int restCount = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
  if (frames) {
    bench::RegisterFramesBenchmarks(roundCount);
  } else if (cliffs) {
    bench::RegisterCliffBenchmarks(roundCount);
  } else if (filters) {
    bench::RegisterFilterBenchmarks(roundCount);
  } else if (filterLevels) {
    bench::RegisterFilterLevelBenchmarks();
  } else if (deep) {
    bench::RegisterDeepBenchmarks(roundCount);
  } else if (threads) {
    std::vector<int> shifts;
    for (const char* p = ruleShifts.c_str(); *p;) {
      char* end = nullptr;
      shifts.push_back(static_cast<int>(strtol(p, &end, 10)));
      p = *end == ',' ? end + 1 : end;
      if (end == p && *p) break;
    }
    bench::RegisterThreadBenchmarks(roundCount, shifts);
  } else {
    bench::RegisterSpeedBenchmarks(roundCount);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
