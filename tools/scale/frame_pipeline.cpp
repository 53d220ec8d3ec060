#include "scale/frame_pipeline.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kscale {

namespace {

enum class SlotState { kFree, kQueued, kDone, kFailed };

struct Slot {
  Frame frame;
  SlotState state = SlotState::kFree;
};

class Workers {
 public:
  Workers(const FrameStages& stages) : stages_(stages) {}
  ~Workers() { Stop(); }

  // One scaler per thread, all created before any thread starts.
  bool Start(int threads, int bands) {
    for (int i = 0; i < threads; ++i) {
      kaldrix_scaler* scaler = nullptr;
      if (kaldrix_scaler_create(&scaler, bands) != KALDRIX_OK) return false;
      scalers_.push_back(scaler);
    }
    for (kaldrix_scaler* scaler : scalers_) {
      threads_.emplace_back([this, scaler] { Run(scaler); });
    }
    return true;
  }

  void Submit(Slot* slot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot->state = SlotState::kQueued;
      queue_.push_back(slot);
    }
    work_.notify_one();
  }

  // Waits until the slot's frame is scaled; false when that failed.
  bool Wait(Slot* slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [slot] { return slot->state != SlotState::kQueued; });
    return slot->state == SlotState::kDone;
  }

  // Whether the slot's frame is scaled (or failed), without waiting.
  bool Finished(Slot* slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot->state != SlotState::kQueued;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    for (kaldrix_scaler* scaler : scalers_) kaldrix_scaler_destroy(scaler);
    scalers_.clear();
  }

 private:
  void Run(kaldrix_scaler* scaler) {
    for (;;) {
      Slot* slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      const bool ok = stages_.scale(scaler, slot->frame);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->state = ok ? SlotState::kDone : SlotState::kFailed;
      }
      done_.notify_all();
    }
  }

  const FrameStages& stages_;
  std::vector<kaldrix_scaler*> scalers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Slot*> queue_;
  bool stopping_ = false;
};

}  // namespace

PipelineResult RunFramePipeline(int workerCount, int bands, int framesInFlight,
                                const FrameStages& stages, long* failedFrame) {
  if (framesInFlight < 1) framesInFlight = 1;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<Slot*> free;
  for (int i = 0; i < framesInFlight; ++i) {
    slots.push_back(std::make_unique<Slot>());
    free.push_back(slots.back().get());
  }
  Workers workers(stages);
  if (!workers.Start(workerCount, bands)) return PipelineResult::kNoContext;

  // Reading and writing stay on this thread: read ahead while slots are free, writing
  // whatever is finished in order between reads (a live source must not wait for the
  // queue to fill), then wait for the oldest frame.
  std::deque<Slot*> inFlight;
  long nextIndex = 1;
  long written = 0;
  bool atEnd = false;
  // Waits for the oldest frame (at once when it is finished) and writes it; kDone when
  // its slot is free again.
  auto retireOldest = [&]() {
    Slot* oldest = inFlight.front();
    if (!workers.Wait(oldest)) {
      *failedFrame = oldest->frame.index;
      return PipelineResult::kScaleFailed;
    }
    if (!stages.write(oldest->frame)) return PipelineResult::kWriteFailed;
    inFlight.pop_front();
    oldest->state = SlotState::kFree;
    free.push_back(oldest);
    if (stages.progress) stages.progress(++written);
    return PipelineResult::kDone;
  };
  for (;;) {
    while (!atEnd && !free.empty()) {
      while (!inFlight.empty() && workers.Finished(inFlight.front())) {
        const PipelineResult retired = retireOldest();
        if (retired != PipelineResult::kDone) return retired;
      }
      Slot* slot = free.back();
      slot->frame.index = nextIndex;
      const int got = stages.read(slot->frame);
      if (got < 0) return PipelineResult::kReadFailed;
      if (got == 0) {
        atEnd = true;
        break;
      }
      ++nextIndex;
      free.pop_back();
      inFlight.push_back(slot);
      workers.Submit(slot);
    }
    if (inFlight.empty()) return PipelineResult::kDone;
    const PipelineResult retired = retireOldest();
    if (retired != PipelineResult::kDone) return retired;
  }
}

}  // namespace kscale
