#include "speed.h"

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "card_planes.h"
#include "dispatch/cpu_level.h"
#include "images.h"
#include "kaldrix.h"
#include "methods.h"
#include "reductions.h"
#include "row_pass.h"

using namespace kaldrix;

namespace bench {

// The pictures of a workload, made on first use and shared by every method and section, so
// that each method reads the same source from the same addresses.
Pictures& PicturesFor(Mode mode, const Workload& w) {
  static std::map<std::pair<int, std::string>, Pictures> cache;
  Pictures& p = cache[{static_cast<int>(mode), WorkloadName(w)}];
  if (!p.src) {
    p.src = std::make_unique<Picture>(mode, w.src);
    p.dst = std::make_unique<Picture>(mode, w.dst);
    for (int k = 0; k < p.src->planeCount(); ++k) {
      DrawTestCard(p.src->data(k), p.src->size(k).width, p.src->size(k).height, k);
    }
  }
  return p;
}

void SetCounters(benchmark::State& state, Mode mode, const Workload& w) {
  const long samples = static_cast<long>(Layout(mode, w.dst).bytes);
  state.SetItemsProcessed(state.iterations() * samples);
}

namespace {

using Maker = std::unique_ptr<Method> (*)(Mode, const Workload&);

// A method is made once per workload and mode, outside the timed loop, and kept for every
// later round: contexts, filters and generated code are all in place before timing.
void RunMethod(benchmark::State& state, Mode mode, Workload w, std::string key, Maker make) {
  static std::map<std::string, std::unique_ptr<Method>> methods;
  std::unique_ptr<Method>& method = methods[key];
  Pictures& p = PicturesFor(mode, w);
  if (!method) {
    method = make(mode, w);
    method->Run(*p.src, *p.dst);
  }
  for (auto _ : state) {
    method->Run(*p.src, *p.dst);
    benchmark::ClobberMemory();
  }
  SetCounters(state, mode, w);
}

// A geometry's first call, at the level the library picks itself: tables built and the row
// routine generated, then the scaling. Only ScalerResize is timed; making and destroying the
// context are not.
void RunFirstCall(benchmark::State& state, Mode mode, Workload w) {
  Pictures& p = PicturesFor(mode, w);
  const ImageDesc s = Describe(*p.src);
  const ImageDesc d = Describe(*p.dst);
  for (auto _ : state) {
    ScalerContext* context = ScalerCreate();
    const auto start = std::chrono::steady_clock::now();
    const int32_t rows = ScalerResize(context, &s, &d);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rows);
    ScalerDestroy(context);
    if (rows == 0) {
      state.SkipWithError("ScalerResize failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  SetCounters(state, mode, w);
}

}  // namespace

std::string ProcessorName() {
  std::string name = "unknown processor";
  std::string family;
  std::string model;
  FILE* f = fopen("/proc/cpuinfo", "r");
  if (!f) return name;
  char line[512];
  while (fgets(line, sizeof line, f) && line[0] != '\n') {  // the first processor only
    const char* colon = strchr(line, ':');
    if (!colon) continue;
    std::string value = colon + 1 + strspn(colon + 1, " \t");
    value.erase(value.find_last_not_of(" \n") + 1);
    if (strncmp(line, "model name", 10) == 0) {
      name = value;
    } else if (strncmp(line, "cpu family", 10) == 0) {
      family = value;
    } else if (strncmp(line, "model\t", 6) == 0) {
      model = value;
    }
  }
  fclose(f);
  if (!family.empty() && !model.empty()) name += " (family " + family + ", model " + model + ")";
  return name;
}

void RegisterSpeedBenchmarks(int rounds) {
  benchmark::AddCustomContext("processor", ProcessorName());
  benchmark::AddCustomContext("kaldrix_top_level", CpuLevelName(DetectCpuLevel()));
  for (int round = 0; round < rounds; ++round) {
    for (const Workload& w : Workloads()) {
      for (Mode mode : {Mode::kPlane, Mode::kFrame}) {
        const std::string prefix = std::string(ModeName(mode)) + "/" + WorkloadName(w) + "/";
        auto add = [&](const std::string& method, Maker make) {
          benchmark::RegisterBenchmark((prefix + method).c_str(), RunMethod, mode, w,
                                       prefix + method, make)
              ->Unit(benchmark::kMicrosecond);
        };
        for (const MethodInfo& m : KaldrixLevelMethods()) add(m.name, m.make);
        for (const MethodInfo& m : KaldrixWithoutCodeMethods()) add(m.name, m.make);
        benchmark::RegisterBenchmark((prefix + "kaldrix_first").c_str(), RunFirstCall, mode, w)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        add("kaldrix_rows", MakeRowPassOnly);
        for (const MethodInfo& m : PeerMethods()) add(m.name, m.make);
      }
    }
    // The reductions, one GRAY8 plane each, with the area filter and its peers.
    for (const Workload& w : ReductionWorkloads()) {
      const std::string prefix = "reduce/" + WorkloadName(w) + "/";
      for (const MethodInfo& m : ReductionMethods()) {
        benchmark::RegisterBenchmark((prefix + m.name).c_str(), RunMethod, Mode::kPlane, w,
                                     prefix + m.name, m.make)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace bench
