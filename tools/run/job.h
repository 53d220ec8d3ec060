// One input scaled into one output: a Y4M stream frame by frame, or a picture.
#pragma once

#include <string>

#include "cli/options.h"
#include "files/input_file.h"

namespace kscale {

struct Job {
  std::string input;    // a path or "-"; empty for the test card
  std::string output;   // a path or "-"
  int threads = 1;      // this job's share of the budget
  bool summary = true;  // the closing line with sizes and time (not for a batch's files)
};

// Runs one job, reporting its own failures and warnings; the exit status.
int RunJob(const Options& options, const Job& job);

// RunJob within the run's memory budget, as the job numbered `ticket` (the order of the
// batch): a job the budget cannot hold fails, one that had to give its share back runs
// again once another job has released some, and running out of memory is a failure.
int RunJobInBudget(const Options& options, const Job& job, unsigned long long ticket);

// Sets the run's memory budget from --max-memory or the default.
void SetRunBudget(const Options& options);

// The input as messages name it.
std::string JobInputName(const Job& job);

int ScaleStream(const Options& options, const Job& job, InputFile* input);
int ScalePicture(const Options& options, const Job& job, PictureFormat format, InputFile* input);

// Reports a failure; kExitFailure.
int Fail(const std::string& name, const std::string& problem);

std::string SizeText(int width, int height);

// "is more than N pixels: raise --max-pixels" for an output of width x height past the
// limit, or empty.
std::string OutputTooLarge(const Options& options, int width, int height);

}  // namespace kscale
