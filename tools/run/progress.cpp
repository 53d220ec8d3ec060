/*
 * Keeps one status line on stderr, redrawn over itself with carriage returns; Update throttles the
 * drawing and Clear blanks what was drawn.
 */
#include "run/progress.h"

#include <stdio.h>

namespace kscale {

Progress::Progress(bool enabled, const char* unit)
    : enabled_(enabled), unit_(unit), start_(Clock::now()), last_(start_) {}

void Progress::Update(long done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // last_ starts equal to start_, so nothing is drawn for the first 250 ms and the rate never
  // divides by zero.
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double seconds = Seconds();
  const double rate = done / seconds;
  // The second letter tells "frames" from "files".
  const char* per = unit_[1] == 'r' ? "fps" : "files/s";
  if (total_ >= done && rate > 0) {
    fprintf(stderr, "\r%ld/%ld %s  %.1f %s  %.1f s  %.1f s left ", done, total_, unit_, rate, per,
            seconds, (total_ - done) / rate);
  } else {
    fprintf(stderr, "\r%ld %s  %.1f %s  %.1f s ", done, unit_, rate, per, seconds);
  }
  shown_ = true;
}

void Progress::Clear() {
  if (shown_) fprintf(stderr, "\r%60s\r", "");
  shown_ = false;
}

double Progress::Seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

}  // namespace kscale
