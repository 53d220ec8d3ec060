#include "run/run.h"

#include <new>

#include "cli/options.h"
#include "run/batch.h"
#include "run/job.h"

namespace kscale {

int Run(int argc, char** argv) {
  Options options;
  const int parsed = ParseCommandLine(argc, argv, &options);
  if (parsed >= 0) return parsed;
  if (!options.outputDir.empty()) return RunBatch(options);
  Job job;
  job.input = options.inputs.empty() ? std::string() : options.inputs[0];
  job.output = options.output;
  job.threads = options.threads;
  try {
    return RunJob(options, job);
  } catch (const std::bad_alloc&) {
    return Fail(JobInputName(job), "out of memory");
  }
}

}  // namespace kscale
