/*
 * Turns a parsed command line into one batch or one job, after setting the run's budget.
 */
#include "run/run.h"

#include "cli/options.h"
#include "run/batch.h"
#include "run/job.h"

namespace kscale {

int Run(int argc, char** argv) {
  Options options;
  const int parsed = ParseCommandLine(argc, argv, &options);
  // Zero or more ends the run here; a negative result means carry on.
  if (parsed >= 0) return parsed;
  SetRunBudget(options);
  if (!options.outputDir.empty()) return RunBatch(options);
  Job job;
  job.input = options.inputs.empty() ? std::string() : options.inputs[0];
  job.output = options.output;
  job.threads = options.threads;
  return RunJobInBudget(options, job, 0);
}

}  // namespace kscale
