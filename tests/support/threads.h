// Work on several threads at once, each reporting what went wrong as text, so that the
// main thread makes the assertions (GoogleTest's are not meant for other threads).
#pragma once

#include <string>
#include <thread>
#include <vector>

// Runs work(t) for t = 0..threads-1, each on its own thread, all at once; returns what each
// reported, "" for none.
template <typename Work>
std::vector<std::string> FaultsOnThreads(int threads, Work work) {
  std::vector<std::string> faults(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([t, &faults, &work] { faults[t] = work(t); });
  for (std::thread& thread : running) thread.join();
  return faults;
}
