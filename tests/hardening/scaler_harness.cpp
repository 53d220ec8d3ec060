#include "scaler_harness.h"

#include <limits.h>
#include <string.h>

#include <memory>
#include <sstream>
#include <vector>

#include "byte_reader.h"
#include "codegen/code_bound.h"
#include "dispatch/cpu_level.h"
#include "interface/plane_state.h"
#include "kaldrix.h"
#include "support/guarded_buffer.h"
#include "support/image_desc.h"
#include "support/plane_state_checks.h"
#include "support/platform_test_hook.h"
#include "support/reference_model.h"

using namespace kaldrix;

namespace {

// Values around every limit the contract names, and around the one it implies: the
// destination width from which no row routine fits in 32 bits.
const int32_t kInteresting[] = {
    0,
    1,
    2,
    3,
    7,
    8,
    9,
    15,
    16,
    17,
    63,
    64,
    65,
    -1,
    -2,
    -8,
    INT32_MIN,
    INT32_MIN + 1,
    INT32_MAX,
    INT32_MAX - 7,
    1 << 15,
    (1 << 15) + 1,
    1 << 16,
    (1 << 16) + 1,
    (1 << 28) - 1,
    1 << 28,
    (1 << 28) + 1,
    1 << 29,
    1 << 30,
    (1 << 30) + 1,
    155473930,
    155473931,
    0x3FFFFFFF,
    -(1 << 28),
    1 << 24,
    4096,
    4097,
    1023,
    1024,
};
const int kInterestingCount = sizeof(kInteresting) / sizeof(kInteresting[0]);

// Planes the harness backs with real memory stay small, so that the fuzzer stays fast;
// the description fields themselves take any value.
const int32_t kMaxRealDimension = 4096;
const int64_t kMaxRealBytes = 16384;
const size_t kCanaryBytes = 64;
// Canary bytes on the side of a destination plane that has no guard page.
const size_t kMarginBytes = 16;

const int64_t kMaxDimension = int64_t{1} << 28;
const int64_t kMaxOffset = int64_t{1} << 30;

enum class Pointer { kReal, kNull, kWild };
enum class Expect { kSkip, kRefuse, kScale };

struct PlaneChoice {
  int32_t srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
  Pointer src = Pointer::kNull, dst = Pointer::kNull;
  GuardedBuffer::Placement placement = GuardedBuffer::kGuardAfter;
};

Pointer PointerOf(uint32_t bits) {
  switch (bits & 3) {
    case 2:
      return Pointer::kNull;
    case 3:
      return Pointer::kWild;
    default:
      return Pointer::kReal;
  }
}

int32_t HostileValue(ByteReader& in) {
  uint8_t selector = in.Byte();
  if (selector < kInterestingCount) return kInteresting[selector];
  if (selector < 0xC0) return selector - kInterestingCount;
  return static_cast<int32_t>(in.Word());
}

PlaneChoice DecodePlane(ByteReader& in, const PlaneChoice* previous) {
  const uint8_t mode = in.Byte();
  PlaneChoice p;
  if ((mode & 0x80) && previous) {
    p = *previous;  // the geometry of the call before: the cached path
  } else {
    switch (mode & 3) {
      case 0:
      case 1:
        p.srcWidth = 1 + in.Byte() % 64;
        p.srcHeight = 1 + in.Byte() % 64;
        p.dstWidth = 1 + in.Byte() % 64;
        p.dstHeight = 1 + in.Byte() % 64;
        break;
      case 2: {
        // Long rows exercise the row routine's groups and the code buffer bound.
        const uint32_t sw = in.Byte() | uint32_t{in.Byte()} << 8;
        const uint32_t dw = in.Byte() | uint32_t{in.Byte()} << 8;
        p.srcWidth = 1 + static_cast<int32_t>(sw % 2048);
        p.srcHeight = 1 + in.Byte() % 4;
        p.dstWidth = 1 + static_cast<int32_t>(dw % 2048);
        p.dstHeight = 1 + in.Byte() % 4;
        break;
      }
      default:
        p.srcWidth = HostileValue(in);
        p.srcHeight = HostileValue(in);
        p.dstWidth = HostileValue(in);
        p.dstHeight = HostileValue(in);
        break;
    }
  }
  p.src = PointerOf(mode >> 2);
  p.dst = PointerOf(mode >> 4);
  p.placement = (mode & 0x40) ? GuardedBuffer::kGuardBefore : GuardedBuffer::kGuardAfter;
  return p;
}

// What kaldrix.h promises for a plane, from its description alone.
Expect Classify(const PlaneChoice& p) {
  const int32_t dims[] = {p.srcWidth, p.srcHeight, p.dstWidth, p.dstHeight};
  for (int32_t d : dims) {
    if (d == 0) return Expect::kSkip;
  }
  if (p.src == Pointer::kNull || p.dst == Pointer::kNull) return Expect::kSkip;
  for (int32_t d : dims) {
    if (d < 0 || d >= kMaxDimension) return Expect::kRefuse;
  }
  if ((int64_t{p.srcHeight} - 1) * p.srcWidth >= kMaxOffset) return Expect::kRefuse;
  // No block that large can be had in a 32-bit address space: refused or failed, the
  // plane gets the same outcome.
  if (CodeBufferBytes(static_cast<uint32_t>(p.dstWidth)) > kMaxCodeBufferBytes)
    return Expect::kRefuse;
  return Expect::kScale;
}

bool Backable(const PlaneChoice& p) {
  return p.srcWidth <= kMaxRealDimension && p.srcHeight <= kMaxRealDimension &&
         p.dstWidth <= kMaxRealDimension && p.dstHeight <= kMaxRealDimension &&
         int64_t{p.srcWidth} * p.srcHeight <= kMaxRealBytes &&
         int64_t{p.dstWidth} * p.dstHeight <= kMaxRealBytes;
}

uint32_t NextRandom(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 16;
}

struct PlaneMemory {
  Expect expect = Expect::kSkip;
  PlaneChoice choice;
  std::unique_ptr<GuardedBuffer> src, dst;
  uint8_t* srcData = nullptr;
  uint8_t* dstData = nullptr;
  size_t dstBytes = 0;
  std::vector<uint8_t> dstBefore;  // the whole buffer, margin included

  // Offset of the margin and of the plane in the destination buffer.
  size_t marginAt() const { return choice.placement == GuardedBuffer::kGuardAfter ? 0 : dstBytes; }
  size_t planeAt() const {
    return choice.placement == GuardedBuffer::kGuardAfter ? kMarginBytes : 0;
  }
};

uint8_t* Filled(std::unique_ptr<GuardedBuffer>& buffer, size_t bytes,
                GuardedBuffer::Placement placement, uint32_t& random) {
  buffer.reset(new GuardedBuffer(bytes, placement));
  for (size_t i = 0; i < bytes; ++i) buffer->data()[i] = static_cast<uint8_t>(NextRandom(random));
  return buffer->data();
}

// Memory for one plane of one call. A plane that must not be scaled gets read-only canary
// memory or the wild pointer, so that a write faults at once.
void Provide(PlaneMemory& m, bool mayScale, uint32_t& random) {
  const PlaneChoice& p = m.choice;
  if (m.expect == Expect::kScale && mayScale) {
    const size_t srcBytes = static_cast<size_t>(p.srcWidth) * p.srcHeight;
    const size_t dstBytes = static_cast<size_t>(p.dstWidth) * p.dstHeight;
    m.srcData = Filled(m.src, srcBytes, p.placement, random);
    m.src->MakeReadOnly();
    m.dstBytes = dstBytes;
    uint8_t* whole = Filled(m.dst, dstBytes + kMarginBytes, p.placement, random);
    m.dstBefore.assign(whole, whole + dstBytes + kMarginBytes);
    m.dstData = whole + m.planeAt();
    return;
  }
  auto untouchable = [&](Pointer which, std::unique_ptr<GuardedBuffer>& buffer) -> uint8_t* {
    switch (which) {
      case Pointer::kNull:
        return nullptr;
      case Pointer::kWild:
        return NoAccessAddress();
      default: {
        uint8_t* data = Filled(buffer, kCanaryBytes, p.placement, random);
        buffer->MakeReadOnly();
        return data;
      }
    }
  };
  m.srcData = untouchable(p.src, m.src);
  m.dstData = untouchable(p.dst, m.dst);
}

// A description the library may only read, ending against a no-access page.
const ImageDesc* Frozen(std::unique_ptr<GuardedBuffer>& buffer, const ImageDesc& d) {
  buffer.reset(new GuardedBuffer(sizeof(ImageDesc)));
  memcpy(buffer->data(), &d, sizeof d);
  buffer->MakeReadOnly();
  return reinterpret_cast<const ImageDesc*>(buffer->data());
}

bool PreparedFor(const PlaneState& s, const PlaneChoice& p) {
  return ::PreparedFor(s, p.srcWidth, p.srcHeight, p.dstWidth, p.dstHeight);
}

// Every failable call from here on passes: FailNth counts from the calls seen so far, and a
// target of 0 is never reached.
void Disarm(PlatformCallLog& log) { log.FailNth(-log.failableCalls()); }

std::string Describe(int call, int k, const PlaneChoice& p) {
  std::ostringstream s;
  s << "call " << call << " plane " << k << " " << p.srcWidth << "x" << p.srcHeight << " -> "
    << p.dstWidth << "x" << p.dstHeight << ": ";
  return s.str();
}

}  // namespace

std::string RunScalerSequence(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  PlatformCallLog log;
  std::ostringstream error;

  const uint8_t header = in.Byte();
  const int calls = 1 + (header & 7);
  // Bit 3: a failure injected into a change to executable is the system's policy refusing
  // it (the context then scales without code) rather than a transient failure.
  const PlatformFailure executableFailure = (header & 8) ? kFailRefused : kFailTransient;
  bool refused = false;  // the context has met a refusal: it must never ask again
  // Whether each plane's code block is executable now, as the calls made it: a block turns
  // executable only when a level about to run its routine asks, so a cached plane first
  // scaled at a level that runs it asks once (the harness changes levels between calls).
  bool executable[3] = {false, false, false};
  if ((header & 0xC0) == 0xC0) log.FailNth(1);
  ScalerContext* context = ScalerCreate();
  Disarm(log);
  if (!context && log.callsOf(kHeapAllocate).empty()) return "ScalerCreate returned null";

  PlaneChoice previous[3];
  bool hasPrevious[3] = {false, false, false};
  for (int call = 0; call < calls && error.str().empty(); ++call) {
    const uint8_t control = in.Byte();
    const int failNth = (control & 0x10) ? 1 + in.Byte() % 16 : 0;
    uint32_t random = in.Byte() * 2654435761u + 1;
    const int nulls = (control & 0x0F) < 4 ? (control & 0x0F) : 0;  // 1 ctx, 2 src, 3 dst
    const bool argsGiven = nulls == 0 && context != nullptr;

    PlaneMemory planes[3];
    ImageDesc src{}, dst{};
    for (int k = 0; k < 3; ++k) {
      PlaneMemory& m = planes[k];
      m.choice = DecodePlane(in, hasPrevious[k] ? &previous[k] : nullptr);
      m.expect = Classify(m.choice);
      if (m.expect == Expect::kScale && !Backable(m.choice)) {
        // Too large for the harness to back: the source is withheld and the destination
        // must still be left alone.
        m.choice.src = Pointer::kNull;
        m.expect = Expect::kSkip;
      }
      Provide(m, argsGiven, random);
      SetPlane(src, k, m.choice.srcWidth, m.choice.srcHeight, m.srcData);
      SetPlane(dst, k, m.choice.dstWidth, m.choice.dstHeight, m.dstData);
      previous[k] = m.choice;
      hasPrevious[k] = true;
    }
    std::unique_ptr<GuardedBuffer> srcDesc, dstDesc;
    const ImageDesc* srcArg = nulls == 2 ? nullptr : Frozen(srcDesc, src);
    const ImageDesc* dstArg = nulls == 3 ? nullptr : Frozen(dstDesc, dst);
    ScalerContext* contextArg = nulls == 1 ? nullptr : context;

    PlaneState before[3] = {};
    if (context) {
      for (int k = 0; k < 3; ++k) before[k] = context->planes[k];
    }
    log.clear();
    const int failableBefore = log.failableCalls();
    if (failNth) log.FailNth(failNth, executableFailure);
    // Bits 5 and 6 pick the processor level of this call (capped at what the machine has):
    // a context's planes must serve every level alike, whichever prepared them.
    SetCpuLevelCap(static_cast<CpuLevel>((control >> 5) & 3));
    const int32_t result = ScalerResize(contextArg, srcArg, dstArg);
    SetCpuLevelCap(kCpuLevelCount);
    Disarm(log);
    const int failable = log.failableCalls() - failableBefore;
    int failedCalls = 0;
    bool refusedNow = false;
    int armings = 0;  // blocks of cached planes made executable, the one change they may get
    bool nowExecutable[3] = {executable[0], executable[1], executable[2]};
    for (const PlatformCall& c : log.calls()) {
      if (c.kind == kCodeMakeExecutable && refused) {
        error << "call " << call << ": asked for executable memory after a refusal\n";
      }
      for (int k = 0; k < 3 && context; ++k) {
        if (c.block != before[k].code || !before[k].code) continue;
        if (c.kind == kCodeMakeExecutable && nowExecutable[k]) {
          error << "call " << call << ": plane " << k << " made executable twice\n";
        }
        if (c.kind == kCodeMakeWritable && !nowExecutable[k]) {
          error << "call " << call << ": plane " << k << " made writable while writable\n";
        }
        if (c.kind == kCodeMakeExecutable && PreparedFor(before[k], planes[k].choice)) ++armings;
        if (c.failed) continue;
        if (c.kind == kCodeMakeExecutable) nowExecutable[k] = true;
        if (c.kind == kCodeMakeWritable || c.kind == kCodeAllocate || c.kind == kCodeRelease) {
          nowExecutable[k] = false;
        }
      }
      if (c.failed && c.kind == kCodeMakeExecutable && executableFailure == kFailRefused) {
        refusedNow = true;  // not a failure: the planes go on without code
      } else {
        failedCalls += c.failed;
      }
    }

    if (!argsGiven) {
      if (result != 0) error << "call " << call << ": null argument gave " << result;
      if (!log.calls().empty()) error << "call " << call << ": null argument reached the platform";
      for (int k = 0; k < 3 && context; ++k) {
        if (!SameState(before[k], context->planes[k]))
          error << "call " << call << ": state changed";
      }
      continue;
    }

    bool anyRefused = false, allCached = true;
    int failedPlanes = 0;
    int32_t expected = 0;
    int prepared = 0;
    for (int k = 0; k < 3; ++k) {
      PlaneMemory& m = planes[k];
      const PlaneState& now = context->planes[k];
      const std::string where = Describe(call, k, m.choice);
      switch (m.expect) {
        case Expect::kSkip:
        case Expect::kRefuse:
          anyRefused |= m.expect == Expect::kRefuse;
          if (!SameState(before[k], now)) error << where << "state of an unscaled plane changed\n";
          break;
        case Expect::kScale: {
          allCached &= PreparedFor(before[k], m.choice);
          const size_t dstBytes = m.dstBytes;
          const bool written = memcmp(m.dstData, &m.dstBefore[m.planeAt()], dstBytes) != 0;
          if (memcmp(m.dst->data() + m.marginAt(), &m.dstBefore[m.marginAt()], kMarginBytes)) {
            error << where << "wrote next to its destination\n";
          }
          if (PreparedFor(now, m.choice)) {
            expected = m.choice.dstHeight;
            std::vector<uint8_t> want =
                ref::ScalePlane(m.srcData, m.choice.srcWidth, m.choice.srcHeight, m.choice.dstWidth,
                                m.choice.dstHeight);
            if (memcmp(want.data(), m.dstData, dstBytes) != 0) {
              error << where << "differs from the reference\n";
            }
          } else if (Unprepared(now)) {
            ++failedPlanes;
            if (written) error << where << "failed plane's destination was written\n";
          } else {
            error << where << "plane neither prepared for its geometry nor released\n";
          }
          break;
        }
      }
      if (Unprepared(now)) continue;
      ++prepared;
      if (!now.scratch || !now.rowTable || !now.code || now.srcWidth < 1) {
        error << where << "prepared plane without all of its blocks\n";
      }
    }
    if (failedPlanes > 0 && failedCalls == 0) {
      error << "call " << call << ": a plane failed with no platform call failing\n";
    }
    if (failedCalls > 0 && failedPlanes == 0) {
      error << "call " << call << ": a failed platform call went unreported\n";
    }
    if (anyRefused || failedPlanes > 0) expected = 0;
    if (result != expected) {
      error << "call " << call << ": result " << result << ", expected " << expected << "\n";
    }
    if (refusedNow && !context->withoutCode) {
      error << "call " << call << ": a refusal was not remembered\n";
    }
    refused |= refusedNow;
    if (allCached && failable != armings) {
      error << "call " << call << ": cached geometries still allocated or changed protection\n";
    }
    for (int k = 0; k < 3; ++k) {
      // The last change to the block the plane holds now says what it is.
      const uint8_t* code = context->planes[k].code;
      if (!code) executable[k] = false;
      for (const PlatformCall& c : log.calls()) {
        if (c.block != code || c.failed || !code) continue;
        if (c.kind == kCodeAllocate || c.kind == kCodeMakeWritable) executable[k] = false;
        if (c.kind == kCodeMakeExecutable) executable[k] = true;
      }
    }
    if (log.liveBlocks() != 1 + kBlocksPerPlane * prepared) {
      error << "call " << call << ": " << log.liveBlocks() << " live blocks for " << prepared
            << " prepared planes\n";
    }
  }
  ScalerDestroy(context);
  if (error.str().empty() && log.liveBlocks() != 0) {
    error << log.liveBlocks() << " blocks still live after ScalerDestroy\n";
  }
  return error.str();
}
