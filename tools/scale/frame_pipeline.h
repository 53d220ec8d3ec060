// Frames read in order, scaled on several threads (one library scaler each) and written
// in order.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "kaldrix.h"
#include "memory/bytes.h"

namespace kscale {

struct Frame {
  long index = 0;  // 1-based, in input order
  // A slot's buffers, kept from frame to frame: the source taken as its bytes arrive, the
  // destination once a whole source frame is in.
  Bytes in;
  Bytes out;
  std::string params;  // whatever the reader wants carried to the writer
};

struct FrameStages {
  // Fills frame.in (and frame.params); 1 for a frame, 0 at the end, -1 on an error.
  std::function<int(Frame&)> read;
  // Runs on a worker thread with that thread's own scaler; false when the library could
  // not scale the frame.
  std::function<bool(kaldrix_scaler*, Frame&)> scale;
  // Writes frame.out; false on an error (whose message the stage keeps).
  std::function<bool(const Frame&)> write;
  // Called on the calling thread after each frame written.
  std::function<void(long framesWritten)> progress;
};

enum class PipelineResult { kDone, kReadFailed, kScaleFailed, kWriteFailed, kNoContext };

// Runs the stages with `workers` threads, each scaling with a scaler of `bands` threads,
// and at most `framesInFlight` frames held at once (at least one). On kScaleFailed,
// *failedFrame is the frame's index.
PipelineResult RunFramePipeline(int workers, int bands, int framesInFlight,
                                const FrameStages& stages, long* failedFrame);

}  // namespace kscale
