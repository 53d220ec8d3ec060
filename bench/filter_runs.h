// What the filter sections (filters, deep) share: their context lines, kaldrix's scaler of
// one filter on one thread, and the timed run of one method.
#pragma once

#include <benchmark/benchmark.h>
#include <stdint.h>

#include <exception>
#include <memory>

#include "images.h"
#include "kaldrix.h"

#if KALDRIX_BENCH_ZIMG
#include <zimg.h>
#endif

namespace bench {

// The processor, kaldrix's top level and version, and the versions of the peers built in.
void AddFilterContext();

// A scaler of `filter` on one thread; throws where the library has no such filter.
kaldrix_scaler* CreateFilterScaler(kaldrix_filter filter);

#if KALDRIX_BENCH_ZIMG
// zimg's graph from one grey plane size to another on its AVX2 code, full range, with the
// filter's parameters; *tmpBytes gets the scratch a call takes. Throws where zimg refuses.
zimg_filter_graph* BuildZimgGraph(Size from, Size to, zimg_pixel_type_e pixel, int depth,
                                  zimg_resample_filter_e filter, double a, double b,
                                  size_t* tmpBytes);
#endif

// Makes `method` on first use (null: the method cannot take the workload), runs it once
// untimed (the first call prepares the geometry), then times it on `set`; a failure skips
// the run with its message. Items processed: the destination's pixels.
template <typename Method, typename Set, typename Make>
void TimeMethod(benchmark::State& state, std::unique_ptr<Method>& method, Make make, Set& set,
                Size dst) {
  try {
    if (!method) method = make();
    if (!method) {
      state.SkipWithError("no such format");
      return;
    }
    method->Run(set);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) {
    method->Run(set);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(dst.width) * dst.height);
}

}  // namespace bench
