/*
 * Turns a list of inputs into one job per input and runs them on a pool of worker threads.
 * RunBatch checks the output names first, then makes the folder, splits the threads, plans the
 * jobs, runs them and sums up the failures. One index ties a run together: input i is job i,
 * refusal i, ticket i and status i. The workers share a counter that hands out indexes, and a
 * mutex guards the results they leave for the main thread, which draws the progress.
 */
#include "run/batch.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/messages.h"
#include "files/batch_names.h"
#include "files/native_path.h"
#include "files/output_file.h"
#include "run/job.h"
#include "run/progress.h"
#include "run/source_extension.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace kscale {

namespace {

// Without a separator the whole path is the name, and a path that ends in one gives an empty name.
// On Windows the colon counts too, so "C:a.png" gives "a.png".
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of(
#ifdef _WIN32
      "/\\:"
#else
      "/"
#endif
  );
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool MakeFolder(const std::string& path, std::string* error) {
#ifdef _WIN32
  struct _stat64 st;
  const bool exists = _wstat64(Widen(path).c_str(), &st) == 0;
  const bool folder = exists && (st.st_mode & S_IFMT) == S_IFDIR;
  const bool made = !exists && _wmkdir(Widen(path).c_str()) == 0;
#else
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  // errno still belongs to the stat above, so this test has to come before the lstat below, which
  // may change it.
  if (!exists && errno == ELOOP) {
    *error = "is a loop of symbolic links, not a folder";
    return false;
  }
  struct stat link;
  // stat follows a link and lstat looks at the link itself, so failing the first and passing the
  // second means the target is missing. mkdir would only answer that the name exists.
  if (!exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    *error = "is a symbolic link to nothing (dangling), not a folder";
    return false;
  }
  const bool folder = exists && S_ISDIR(st.st_mode);
  const bool made = !exists && mkdir(path.c_str(), 0777) == 0;
#endif
  // A folder that is already there is accepted as it is. Only the last level is made, so a missing
  // parent is a failure.
  if (folder || made) return true;
  *error = exists ? std::string("is not a folder") : "cannot make the folder: " + ErrnoText(errno);
  return false;
}

// The jobs of the batch, or a failure's message for an input that cannot be one.
struct BatchPlan {
  std::vector<Job> jobs;
  std::vector<std::string> refusals;  // per job: why it cannot run, or empty
};

std::string NamePattern(const Options& options) {
  if (!options.name.empty()) return options.name;
  return options.forcedFormat != PictureFormat::kNone
             ? std::string("%s") + FormatExtension(options.forcedFormat)
             : std::string("%s.%e");
}

// A name that would leave the output folder, or is no file name at all, is a fault of the
// command line: the run stops before anything is written.
bool CheckNames(const Options& options) {
  const std::string pattern = NamePattern(options);
  for (const std::string& input : options.inputs) {
    // Standard input gets its refusal in Plan, as a failed job, so it does not stop the other
    // inputs.
    if (input == "-") continue;
    const std::string name = BatchOutputName(pattern, WithSourceExtension(input));
    const std::string problem = OutputNameProblem(name);
    if (problem.empty()) continue;
    Report("", "--name '" + pattern + "' gives '" + name + "' for " + input + ", which " + problem);
    return false;
  }
  return true;
}

BatchPlan Plan(const Options& options, int threadsEach) {
  const std::string pattern = NamePattern(options);
  const std::string folder = options.outputDir;
  const bool slash = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  BatchPlan plan;
  std::vector<std::string> outputs;
  for (const std::string& input : options.inputs) {
    Job job;
    job.input = input;
    job.threads = threadsEach;
    job.summary = false;
    job.output = folder + (slash ? "" : "/") + BatchOutputName(pattern, WithSourceExtension(input));
    outputs.push_back(job.output);
    plan.jobs.push_back(job);
  }
  // Every job's fate is decided here, before any job writes: one job's output must not
  // replace a file another job has yet to read.
  plan.refusals = OutputConflicts(options.inputs, outputs, folder);
  // Runs after OutputConflicts, so for "-" this reason replaces whatever that call gave.
  for (size_t i = 0; i < plan.jobs.size(); ++i) {
    if (plan.jobs[i].input == "-") plan.refusals[i] = "standard input cannot be part of a batch";
  }
  return plan;
}

// Runs the jobs on `workers` threads, reporting progress on this one.
std::vector<int> RunJobs(const Options& options, const BatchPlan& plan, int workers,
                         Progress* progress) {
  std::vector<int> status(plan.jobs.size(), 0);
  std::atomic<size_t> next(0);
  std::mutex mutex;
  std::condition_variable changed;
  size_t done = 0;
  auto work = [&]() {
    BlockCleanupSignals();  // they are handled on the main thread
    // The atomic increment returns the old value, so no two workers get the same index; a worker
    // ends when its value is past the last job.
    for (size_t i; (i = next++) < plan.jobs.size();) {
      int result = 0;
      if (!plan.refusals[i].empty()) {
        // A refused job still goes through the steps below: the wait for the workers ends only
        // when every job is counted in done.
        result = Fail(plan.jobs[i].input, plan.refusals[i]);
      } else {
        result = RunJobInBudget(options, plan.jobs[i], i);
      }
      // Taken only once the job has finished, so that jobs run side by side and just the
      // bookkeeping is serialised.
      std::lock_guard<std::mutex> lock(mutex);
      status[i] = result;
      ++done;
      changed.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) threads.emplace_back(work);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (done < plan.jobs.size()) {
      // The timeout redraws the progress four times a second even when no job ends. An early
      // wake-up is harmless, since the loop tests done again.
      changed.wait_for(lock, std::chrono::milliseconds(250));
      progress->Update(static_cast<long>(done));
    }
  }
  // The last worker may still be leaving its loop when done reaches the total, and it uses this
  // function's locals by reference, so they must outlive it.
  for (std::thread& t : threads) t.join();
  progress->Clear();
  return status;
}

}  // namespace

std::string BatchOutputName(const std::string& pattern, const std::string& input) {
  const std::string base = BaseName(input);
  const size_t dot = base.rfind('.');
  // A leading dot does not start an extension: ".profile" is all stem, while "a.tar.gz" splits
  // into "a.tar" and "gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? base.substr(0, dot) : base;
  const std::string extension = hasExtension ? base.substr(dot + 1) : std::string();
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A lone % at the end of the pattern is kept as it is.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      name += pattern[i];
      continue;
    }
    const char c = pattern[++i];
    if (c == 's') {
      name += stem;
    } else if (c == 'e') {
      name += extension;
    } else {
      // An unknown letter keeps its %, so "%d" stays "%d". Both characters of "%%" are consumed,
      // so "%%s" gives a literal "%s".
      name += c == '%' ? std::string("%") : std::string("%") + c;
    }
  }
  return name;
}

int RunBatch(const Options& options) {
  if (!CheckNames(options)) return kExitUsage;
  std::string error;
  if (!MakeFolder(options.outputDir, &error)) return Fail(options.outputDir, error);
  InstallCleanupHandlers();
  const int files = static_cast<int>(options.inputs.size());
  int workers = options.threads < files ? options.threads : files;
  if (workers > kMaxOutputsAtOnce) workers = kMaxOutputsAtOnce;
  // The division rounds down: 8 threads for 3 files make 3 workers with 2 threads each, and 2 go
  // unused. As workers never exceeds options.threads, the share is at least 1.
  const int threadsEach = options.threads / workers;
  const BatchPlan plan = Plan(options, threadsEach);
  const bool showProgress = !options.quiet && isatty(fileno(stderr));
  Progress progress(showProgress, "files");
  progress.SetTotal(files);
  ClearProgressBeforeReports(showProgress);
  const std::vector<int> status = RunJobs(options, plan, workers, &progress);
  ClearProgressBeforeReports(false);
  std::string failed;
  int failures = 0, usage = 0;
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0) continue;
    ++failures;
    if (status[i] == kExitUsage) ++usage;
    failed += (failed.empty() ? "" : ", ") + plan.jobs[i].input;
  }
  if (failures > 0) {
    Report("", std::to_string(failures) + " of " + std::to_string(files) + " file" +
                   (files == 1 ? "" : "s") + " failed: " + failed);
    // The usage status is returned only when every failure was one: with 3 failures, 2 of them
    // usage, the result is kExitFailure.
    return usage == failures ? kExitUsage : kExitFailure;
  }
  if (!options.quiet) {
    fprintf(stderr, "kaldrix-scale: %d file%s -> %s in %.2f s (%d at once, %d thread%s each)\n",
            files, files == 1 ? "" : "s", Printable(options.outputDir).c_str(), progress.Seconds(),
            workers, threadsEach, threadsEach == 1 ? "" : "s");
  }
  return 0;
}

}  // namespace kscale
