#pragma once

#include <string>

namespace bench {

// Registers every timed run: `rounds` passes over all workloads, each pass running every
// method of a workload back to back, so that the machine's drift (clock, other load) falls
// on all methods alike. The tables take the median over the rounds.
void RegisterSpeedBenchmarks(int rounds);

// The processor as the system reports it, for the tables: its name, family and model
// ("AMD EPYC (family 25, model 1)").
std::string ProcessorName();

}  // namespace bench
