// The progress line on a terminal, redrawn in place at most a few times a second: frames
// of a stream or files of a batch, with the total and the time left once it is known.
#pragma once

#include <chrono>

namespace kscale {

class Progress {
 public:
  // unit: "frames" or "files".
  Progress(bool enabled, const char* unit);
  void SetTotal(long total) { total_ = total; }
  void Update(long done);
  void Clear();
  double Seconds() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  const char* unit_;
  bool shown_ = false;
  long total_ = -1;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace kscale
