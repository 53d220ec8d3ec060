// A Y4M stream: frames read in order, scaled on the job's threads in place by stride
// (fields as every other row), written in order.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>

#include "cli/messages.h"
#include "files/output_file.h"
#include "memory/memory_budget.h"
#include "run/job.h"
#include "run/progress.h"
#include "scale/frame_pipeline.h"
#include "scale/plane_scaler.h"
#include "y4m/y4m.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kscale {

namespace {

// The size of a regular file being read, or -1 (a pipe, a terminal, a device).
long long RegularFileSize(FILE* in) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(in), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) return -1;
#else
  struct stat st;
  if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
#endif
  return static_cast<long long>(st.st_size);
}

// A frame of video is megabytes; a pipe holds 64 KiB by default. A wider pipe (where the
// system allows it) saves most of the wake-ups between the two processes.
void WidenPipe(FILE* stream) {
#if !defined(_WIN32) && defined(F_SETPIPE_SZ)
  struct stat st;
  const int fd = fileno(stream);
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
  (void)stream;
#endif
}

// What the stream is and what it becomes.
struct StreamPlan {
  Y4mHeader in;
  Y4mHeader out;
  PlaneLayout inLayout;
  PlaneLayout outLayout;
  bool interlaced = false;
  int workers = 1;  // frames scaled at once
  int bands = 1;    // threads of each frame's scaler
  int inFlight = 2;
};

bool PlanStream(const Options& options, const Job& job, Y4mReader* reader, StreamPlan* plan,
                std::string* error) {
  if (!reader->ReadHeader(&plan->in, error)) return false;
  const Y4mHeader& header = plan->in;
  if (static_cast<long long>(header.width) * header.height > options.decode.maxPixels) {
    *error = "frame size " + SizeText(header.width, header.height) + " is more than " +
             std::to_string(options.decode.maxPixels) + " pixels: raise --max-pixels (up to " +
             std::to_string(kMaxArea) + ") to read it";
    return false;
  }
  plan->out = header;
  // A side derived from the aspect keeps whole chroma samples (and, interlaced, whole
  // chroma samples in each field).
  SizeRequest request = options.request;
  ChromaSubsampling(header.chroma, &request.widthMultiple, &request.heightMultiple);
  plan->interlaced = header.interlace == 't' || header.interlace == 'b' || header.interlace == 'm';
  if (plan->interlaced) request.heightMultiple *= 2;
  if (!ResolveSize(request, header.width, header.height, &plan->out.width, &plan->out.height,
                   error)) {
    return false;
  }
  *error = OutputTooLarge(options, plan->out.width, plan->out.height);
  if (!error->empty()) return false;
  // A stream is written in its own colour space, so deep samples cannot be rounded to
  // suit the exact filter, which works on bytes only.
  if (header.bits > 8 && FilterFor(options, false) == KALDRIX_FILTER_EXACT) {
    *error = "has " + std::to_string(header.bits) +
             "-bit samples, which --filter exact cannot scale (it works on 8-bit samples "
             "only): use area (the default for streams), cubic or lanczos";
    return false;
  }
  KeepDisplayAspect(header, &plan->out);
  plan->inLayout = Y4mLayout(header.chroma, header.width, header.height, header.bits);
  plan->outLayout = Y4mLayout(header.chroma, plan->out.width, plan->out.height, header.bits);
  for (int p = 0; plan->interlaced && p < plan->inLayout.count; ++p) {
    if (plan->inLayout.height[p] < 2 || plan->outLayout.height[p] < 2) {
      *error = "interlaced frames of " + SizeText(header.width, header.height) + " to " +
               SizeText(plan->out.width, plan->out.height) +
               ": every plane needs two rows, one per field";
      return false;
    }
  }
  // As many frames at once as threads and the run's memory budget allow (one, when two
  // would not fit), the rest of the threads as bands of each frame. In a batch the other
  // jobs share the budget: a frame's buffers wait for their share.
  const size_t frameBytes = plan->inLayout.bytes + plan->outLayout.bytes;
  size_t inFlight = static_cast<size_t>(job.threads) + 2;
  if (inFlight > MemoryBudget() / frameBytes) inFlight = MemoryBudget() / frameBytes;
  if (inFlight < 1) inFlight = 1;
  plan->inFlight = static_cast<int>(inFlight);
  plan->workers = job.threads < plan->inFlight - 1 ? job.threads : plan->inFlight - 1;
  if (plan->workers < 1) plan->workers = 1;
  plan->bands = job.threads / plan->workers;
  return true;
}

// The run's state shared by the stages.
struct StreamRun {
  StreamRun(const Options& o, const StreamPlan& p, Y4mReader& r, FILE* f, long long size,
            bool showProgress)
      : options(o), plan(p), reader(r), out(f), inSize(size), progress(showProgress, "frames") {}
  const Options& options;
  const StreamPlan& plan;
  Y4mReader& reader;
  FILE* out;
  long long inSize;
  Progress progress;
  std::string readError;
  std::string damage;  // why the stream ended early, when it did
  int writeErrno = 0;
  bool headerWritten = false;
  std::atomic<int> failure{KALDRIX_OK};  // the library's status for a frame it refused
};

FrameStages Stages(StreamRun& run) {
  FrameStages stages;
  stages.read = [&run](Frame& frame) {
    if (frame.in.size() != run.plan.inLayout.bytes) frame.in.Reserve(run.plan.inLayout.bytes);
    const long long before = run.reader.bytesRead();
    Bytes& in = frame.in;
    switch (run.reader.ReadFrame(in.data(), in.size(), &frame.params, &run.readError,
                                 [&in](size_t upTo) { in.Commit(0, upTo); })) {
      case Y4mReader::Result::kFrame:
        if (frame.out.size() != run.plan.outLayout.bytes) {
          frame.out.assign(run.plan.outLayout.bytes, 0);
        }
        // The count from the file's size, assuming frame lines like the first one's.
        if (run.reader.framesRead() == 1 && run.inSize > 0) {
          run.progress.SetTotal(
              static_cast<long>((run.inSize - before) / (run.reader.bytesRead() - before)));
        }
        return 1;
      case Y4mReader::Result::kEnd:
        return 0;
      case Y4mReader::Result::kDamaged:
        if (run.options.strict) break;
        run.damage = run.readError;
        return 0;
      case Y4mReader::Result::kError:
        break;
    }
    return -1;
  };
  stages.scale = [&run](kaldrix_scaler* scaler, Frame& frame) {
    const StreamPlan& plan = run.plan;
    // Each worker's scaler takes the filter at its first frame (a store, every frame). An
    // older module refuses a filter it does not have.
    const kaldrix_status set = kaldrix_scaler_set_filter(scaler, FilterFor(run.options, false));
    if (set != KALDRIX_OK) {
      run.failure = set;
      return false;
    }
    const kaldrix_status status =
        plan.interlaced && FrameHasFields(plan.in, frame.params)
            ? ScaleFields(scaler, plan.inLayout, frame.in.data(), plan.outLayout, frame.out.data())
            : ScalePlanes(scaler, plan.inLayout, frame.in.data(), plan.outLayout, frame.out.data());
    if (status != KALDRIX_OK) run.failure = status;
    return status == KALDRIX_OK;
  };
  // The header goes out with the first frame, so a stream without one writes nothing.
  stages.write = [&run](const Frame& frame) {
    if (!run.headerWritten) {
      const std::string line = FormatY4mHeader(run.plan.out);
      if (fwrite(line.data(), 1, line.size(), run.out) != line.size()) {
        run.writeErrno = errno;
        return false;
      }
      run.headerWritten = true;
    }
    if (WriteY4mFrame(run.out, frame.params, frame.out.data(), frame.out.size())) return true;
    run.writeErrno = errno;
    return false;
  };
  stages.progress = [&run](long frames) { run.progress.Update(frames); };
  return stages;
}

int PipelineFailure(PipelineResult result, const StreamRun& run, const std::string& inName,
                    const std::string& outName, long failedFrame) {
  const StreamPlan& plan = run.plan;
  const std::string sizes =
      SizeText(plan.in.width, plan.in.height) + " to " + SizeText(plan.out.width, plan.out.height);
  switch (result) {
    case PipelineResult::kDone:
      break;
    case PipelineResult::kReadFailed:
      return Fail(inName, run.readError);
    case PipelineResult::kScaleFailed:
      if (run.failure.load() == KALDRIX_ERROR_FILTER) {
        return Fail(inName, MissingFilterText(FilterFor(run.options, false)));
      }
      return Fail(inName, "frame " + std::to_string(failedFrame) +
                              ": the library could not scale " + sizes + ": " +
                              kaldrix_status_text(static_cast<kaldrix_status>(run.failure.load())));
    case PipelineResult::kWriteFailed:
      return Fail(outName, std::string("cannot write: ") + strerror(run.writeErrno));
    case PipelineResult::kNoContext:
      return Fail(inName, "out of memory for the scalers");
  }
  return 0;
}

void Summary(const StreamRun& run) {
  const long frames = run.reader.framesRead();
  const double seconds = run.progress.Seconds();
  const StreamPlan& plan = run.plan;
  const int threads = plan.workers * plan.bands;
  fprintf(stderr, "kaldrix-scale: %ld frame%s %s -> %s in %.2f s (%.1f fps, %d thread%s)%s\n",
          frames, frames == 1 ? "" : "s", SizeText(plan.in.width, plan.in.height).c_str(),
          SizeText(plan.out.width, plan.out.height).c_str(), seconds,
          frames / (seconds > 0 ? seconds : 1e-9), threads, threads == 1 ? "" : "s",
          plan.interlaced ? ", field by field" : "");
}

}  // namespace

int ScaleStream(const Options& options, const Job& job, InputFile* input) {
  const std::string inName = JobInputName(job);
  if (job.input == "-") WidenPipe(input->stream());
  std::string error;
  Y4mReader reader(input->stream(), inName, input->start());
  StreamPlan plan;
  if (!PlanStream(options, job, &reader, &plan, &error)) return Fail(inName, error);
  OutputFile out;
  if (!out.Open(job.output, &error)) return Fail(out.name(), error);
  if (!out.note().empty()) Warn(out.name(), out.note());
  if (job.output == "-") WidenPipe(out.stream());
  StreamRun run(options, plan, reader, out.stream(), RegularFileSize(input->stream()),
                !options.quiet && job.summary && isatty(fileno(stderr)));
  const FrameStages stages = Stages(run);
  long failedFrame = 0;
  PipelineResult result;
  try {
    result = RunFramePipeline(plan.workers, plan.bands, plan.inFlight, stages, &failedFrame);
  } catch (const std::bad_alloc&) {
    run.progress.Clear();
    return Fail(inName, "out of memory for frames of " + SizeText(plan.in.width, plan.in.height) +
                            " to " + SizeText(plan.out.width, plan.out.height));
  }
  run.progress.Clear();
  const int failed = PipelineFailure(result, run, inName, out.name(), failedFrame);
  if (failed != 0) return failed;
  if (reader.framesRead() == 0) {
    return Fail(inName, run.damage.empty() ? std::string("has a header but no frames")
                                           : run.damage + ", and no frame before it is whole");
  }
  input->Close();
  if (!out.Commit(&error)) return Fail(out.name(), error);
  if (!run.damage.empty()) {
    const long kept = reader.framesRead();
    Warn(inName, run.damage + "; the " +
                     (kept == 1 ? std::string("frame") : std::to_string(kept) + " frames") +
                     " before it " + (kept == 1 ? "is" : "are") + " kept (--strict refuses)");
  }
  if (!options.quiet && job.summary) Summary(run);
  return 0;
}

}  // namespace kscale
