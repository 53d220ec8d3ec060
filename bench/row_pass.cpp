#include "row_pass.h"

#include <stdlib.h>

#include <stdexcept>
#include <vector>

#include "dispatch/scale_kernels.h"
#include "interface/plane_state.h"
#include "kaldrix.h"
#include "tables/tap_entry.h"

using namespace kaldrix;

namespace bench {
namespace {

class RowPassOnly : public Method {
 public:
  RowPassOnly(Mode mode, const Workload& w)
      : rowPass_(KernelsFor(DetectCpuLevel()).rowPass), context_(ScalerCreate()) {
    if (!context_) throw std::runtime_error("ScalerCreate failed");
    // One real call prepares every plane; the context then holds the tables and routines.
    Picture src(mode, w.src);
    Picture dst(mode, w.dst);
    const ImageDesc s = Describe(src);
    const ImageDesc d = Describe(dst);
    if (ScalerResize(context_, &s, &d) == 0) throw std::runtime_error("ScalerResize failed");

    for (int k = 0; k < src.planeCount(); ++k) {
      const PlaneState& plane = context_->planes[k];
      Pass pass;
      pass.plan = context_->plans[k];
      pass.routine = plane.code;
      // The rows the driver would scale: each row a destination row starts from, and the
      // row below it when that row is blended. Rows only move down, so neighbours dedupe.
      for (uint32_t j = 0; j < plane.dstHeight; ++j) {
        const uint32_t offset = TapOffset(plane.rowTable[j]);
        AddRow(&pass.rows, offset);
        if (TapWeight(plane.rowTable[j]) != 0) {
          AddRow(&pass.rows, offset + static_cast<uint32_t>(plane.srcWidth));
        }
      }
      // Room for the routine's row and then some; one buffer, as the driver reuses its own.
      pass.row.resize(plane.dstWidth + 64);
      passes_.push_back(std::move(pass));
    }
  }
  ~RowPassOnly() override { ScalerDestroy(context_); }

  void Run(const Picture& src, Picture&) override {
    for (size_t k = 0; k < passes_.size(); ++k) {
      const Pass& pass = passes_[k];
      uint8_t* out = const_cast<uint8_t*>(pass.row.data());
      for (uint32_t offset : pass.rows)
        rowPass_(pass.plan, pass.routine, src.data(k) + offset, out);
    }
  }

 private:
  struct Pass {
    const RowPlan* plan = nullptr;
    const uint8_t* routine = nullptr;
    std::vector<uint32_t> rows;  // source row offsets, each once
    std::vector<uint8_t> row;
  };

  static void AddRow(std::vector<uint32_t>* rows, uint32_t offset) {
    for (size_t i = rows->size(); i-- > 0 && rows->size() - i <= 2;) {
      if ((*rows)[i] == offset) return;
    }
    rows->push_back(offset);
  }

  RowPassFn rowPass_;
  ScalerContext* context_;
  std::vector<Pass> passes_;
};

}  // namespace

std::unique_ptr<Method> MakeRowPassOnly(Mode mode, const Workload& w) {
  return std::make_unique<RowPassOnly>(mode, w);
}

}  // namespace bench
