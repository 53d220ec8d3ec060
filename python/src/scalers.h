// The scalers behind kaldrix.Scaler and kaldrix.resize.
#pragma once

#include <atomic>
#include <cstdint>

#include "kaldrix.h"

namespace kaldrix_python {

// A kaldrix_scaler, destroyed (its threads joined) with its owner.
//
// A forked child has none of its parent's threads, and a scaler with a pool made before the
// fork may hold a lock some parent thread had taken: in the child such a scaler is neither
// used nor destroyed (joining threads that are not there would never return), only left.
class OwnedScaler {
 public:
  // Throws MemoryError when the library cannot make one.
  explicit OwnedScaler(int32_t threads);
  ~OwnedScaler();
  OwnedScaler(const OwnedScaler&) = delete;
  OwnedScaler& operator=(const OwnedScaler&) = delete;

  kaldrix_scaler* get() const { return scaler_; }
  int32_t threads() const { return threads_; }
  // Made with threads other than 1 in a process that has forked since.
  bool OutlivedFork() const;

 private:
  kaldrix_scaler* scaler_;
  int32_t threads_;
  uint64_t generation_;
};

// kaldrix.Scaler: one scaler that a single thread at a time may use.
class SharedScaler {
 public:
  explicit SharedScaler(int32_t threads) : owned_(threads) {}

  const OwnedScaler& owned() const { return owned_; }
  std::atomic<bool>& busy() { return busy_; }
  kaldrix_filter filter() const { return filter_; }
  void set_filter(kaldrix_filter filter) { filter_ = filter; }

 private:
  OwnedScaler owned_;
  kaldrix_filter filter_ = KALDRIX_FILTER_AREA;
  std::atomic<bool> busy_{false};
};

// Holds a SharedScaler for one call. A second thread arriving while the first is inside
// gets RuntimeError at once rather than waiting: one scaler's planes and pool serve one
// call at a time, and a caller that shares a Scaler between threads has made a mistake that
// waiting would hide. Also RuntimeError for a threaded scaler that outlived a fork.
class ScalerUse {
 public:
  explicit ScalerUse(SharedScaler& scaler);
  ~ScalerUse();
  ScalerUse(const ScalerUse&) = delete;
  ScalerUse& operator=(const ScalerUse&) = delete;

 private:
  std::atomic<bool>& busy_;
};

// kaldrix.resize's scaler for this thread and thread count, made on first use and kept
// until the thread ends, so that a loop of calls reuses prepared geometries and the pool.
kaldrix_scaler* ThreadScaler(int32_t threads);

// Counts forks from here on (for OutlivedFork). Called once, as the module loads.
void WatchForks();

}  // namespace kaldrix_python
