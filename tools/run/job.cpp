#include "run/job.h"

#include <string.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <new>

#include "cli/messages.h"
#include "decode/decode.h"
#include "files/output_file.h"
#include "memory/memory_budget.h"
#include "y4m/y4m.h"

namespace kscale {

namespace {

bool IsY4mPath(const std::string& path) {
  return path == "-" || FormatForPath(path) == PictureFormat::kY4m;
}

// What the output is written as, or a failure's status after reporting it: the format
// --format names, else the name's extension; a name without one takes a stream (/dev/null,
// a FIFO, out.yuv4mpeg).
int OutputFormat(const Options& options, const Job& job, bool streamIn, PictureFormat* format) {
  *format = options.forcedFormat != PictureFormat::kNone ? options.forcedFormat
                                                         : FormatForPath(job.output);
  const char* pictureNames = "use .png, .jpg, .webp, .bmp or .tga, or --format";
  if (*format == PictureFormat::kNone) {
    if (streamIn) {
      *format = PictureFormat::kY4m;
    } else if (job.output == "-") {
      Report(job.output,
             "a picture on standard output needs --format png, jpg, webp, bmp or tga"
             " (see kaldrix-scale --help)");
      return kExitUsage;
    } else {
      Report(job.output, std::string("unknown picture format: ") + pictureNames +
                             " (see kaldrix-scale --help)");
      return kExitUsage;
    }
  }
  if (streamIn && *format != PictureFormat::kY4m) {
    return Fail(job.output, "a Y4M stream is written as Y4M: use a .y4m name, '-' or --format y4m");
  }
  if (!streamIn && *format == PictureFormat::kY4m) {
    return Fail(job.output, std::string("a picture is written as a picture: ") + pictureNames);
  }
  return 0;
}

}  // namespace

int Fail(const std::string& name, const std::string& problem) {
  Report(name, problem);
  return kExitFailure;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string OutputTooLarge(const Options& options, int width, int height) {
  if (static_cast<long long>(width) * height <= options.decode.maxPixels) return std::string();
  return "the output size " + SizeText(width, height) + " is more than " +
         std::to_string(options.decode.maxPixels) + " pixels: raise --max-pixels (up to " +
         std::to_string(kMaxArea) + ") to write it";
}

std::string JobInputName(const Job& job) {
  return job.input.empty() ? std::string("test card") : InputName(job.input);
}

void SetRunBudget(const Options& options) {
#ifdef __GLIBC__
  // glibc raises its threshold for mapping a large block each time one is freed; blocks of
  // many MiB then come from each thread's heap and stay resident once freed, past what the
  // budget counts as live. Mapped, they go back to the system when freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  size_t budget = DefaultMemoryBudget(nullptr);
  if (!options.maxMemory.empty()) ParseMemorySize(options.maxMemory, &budget);  // checked
  SetMemoryBudget(budget);
}

int RunJobInBudget(const Options& options, const Job& job, unsigned long long ticket) {
  for (;;) {
    try {
      JobMemory memory(ticket);
      return RunJob(options, job);
    } catch (const BudgetYield& e) {
      // Every charge of the job is back: run again once there is room for what it had.
      JobMemory::WaitForRoom(e.needed());
    } catch (const BudgetExceeded& e) {
      return Fail(JobInputName(job), e.Message());
    } catch (const std::bad_alloc&) {
      return Fail(JobInputName(job), "out of memory");
    }
  }
}

int RunJob(const Options& options, const Job& job) {
  const std::string inName = JobInputName(job);
  PictureFormat format = PictureFormat::kNone;
  if (job.input.empty()) {  // the test card
    const int status = OutputFormat(options, job, false, &format);
    return status != 0 ? status : ScalePicture(options, job, format, nullptr);
  }
  // The input is opened once and told by its first bytes: what is neither a stream nor a
  // picture is refused before more of it is read.
  InputFile input;
  std::string error;
  if (!input.Open(job.input, kSniffBytes, &error)) return Fail(inName, error);
  const std::string& start = input.start();
  if (start.empty()) return Fail(inName, "is empty");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(start.data());
  const bool picture = SniffPictureFormat(bytes, start.size()) != nullptr;
  // A .y4m name or '-' that holds neither is reported as a bad stream.
  const bool streamIn = StartsAsY4m(start) || (!picture && IsY4mPath(job.input));
  if (!streamIn && !picture) return Fail(inName, NotAPictureReason(bytes, start.size()));
  const int status = OutputFormat(options, job, streamIn, &format);
  if (status != 0) return status;
  return streamIn ? ScaleStream(options, job, &input) : ScalePicture(options, job, format, &input);
}

}  // namespace kscale
