#include "scalers.h"

#include <pthread.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kaldrix_python {
namespace py = pybind11;

namespace {

std::atomic<uint64_t> fork_generation{0};

void CountFork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// kaldrix.resize keeps this many thread counts per thread; the least recently made goes
// first. Programs use one or two.
constexpr size_t kThreadScalers = 8;

struct ThreadScalers {
  std::vector<std::unique_ptr<OwnedScaler>> scalers;
};

}  // namespace

OwnedScaler::OwnedScaler(int32_t threads)
    : scaler_(nullptr),
      threads_(threads),
      generation_(fork_generation.load(std::memory_order_relaxed)) {
  const kaldrix_status status = kaldrix_scaler_create(&scaler_, threads);
  if (status != KALDRIX_OK) {
    // Only a memory failure is left once the thread count has been checked.
    PyErr_SetString(PyExc_MemoryError, kaldrix_status_text(status));
    throw py::error_already_set();
  }
}

OwnedScaler::~OwnedScaler() {
  if (!OutlivedFork()) kaldrix_scaler_destroy(scaler_);
}

bool OwnedScaler::OutlivedFork() const {
  return threads_ != 1 && generation_ != fork_generation.load(std::memory_order_relaxed);
}

ScalerUse::ScalerUse(SharedScaler& scaler) : busy_(scaler.busy()) {
  if (busy_.exchange(true, std::memory_order_acquire)) {
    throw std::runtime_error(
        "this kaldrix.Scaler is in use by another thread: a Scaler serves one thread at a "
        "time (give each thread its own, or call kaldrix.resize, which keeps one per thread)");
  }
  if (scaler.owned().OutlivedFork()) {
    busy_.store(false, std::memory_order_release);
    throw std::runtime_error(
        "this kaldrix.Scaler has threads and was made before the process forked: make a new "
        "one in the child");
  }
}

ScalerUse::~ScalerUse() { busy_.store(false, std::memory_order_release); }

kaldrix_scaler* ThreadScaler(int32_t threads) {
  // Destroyed as the thread ends, after Python has let go of it: only the library is
  // called then.
  thread_local ThreadScalers cache;
  std::vector<std::unique_ptr<OwnedScaler>>& scalers = cache.scalers;
  for (size_t i = 0; i < scalers.size(); ++i) {
    if (scalers[i]->threads() != threads) continue;
    if (!scalers[i]->OutlivedFork()) return scalers[i]->get();
    scalers.erase(scalers.begin() + static_cast<ptrdiff_t>(i));  // left, not destroyed
    break;
  }
  if (scalers.size() == kThreadScalers) scalers.erase(scalers.begin());
  scalers.push_back(std::make_unique<OwnedScaler>(threads));
  return scalers.back()->get();
}

void WatchForks() { pthread_atfork(nullptr, nullptr, CountFork); }

}  // namespace kaldrix_python
