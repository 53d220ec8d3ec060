#pragma once

#include <memory>
#include <string>

#include "images.h"

namespace benchmark {
class State;
}

namespace bench {

struct Pictures {
  std::unique_ptr<Picture> src;
  std::unique_ptr<Picture> dst;
};

// The pictures of a workload, a test card in each plane, made on first use and kept.
Pictures& PicturesFor(Mode mode, const Workload& w);
// Items processed: the destination's samples.
void SetCounters(benchmark::State& state, Mode mode, const Workload& w);

// Registers every timed run: `rounds` passes over all workloads, each pass running every
// method of a workload back to back, so that the machine's drift (clock, other load) falls
// on all methods alike. The tables take the median over the rounds.
void RegisterSpeedBenchmarks(int rounds);

// The processor as the system reports it, for the tables: its name, family and model
// ("AMD EPYC (family 25, model 1)").
std::string ProcessorName();

}  // namespace bench
