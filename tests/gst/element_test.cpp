// kaldrixscale through GstHarness. The oracle is the frames interface called directly on
// planes this test lays out itself from its own table of formats: the element must hand
// kaldrix_scale, or kaldrix_scale16 with the table's bits, exactly those planes (data,
// stride, size, channels) whatever the buffer's strides and offsets. Caps fixation is
// compared with videoscale's on the same caps.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <kaldrix.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A plane as this test knows it: bytes per sample and the subsampling, as shifts.
struct PlaneLayout {
  int channels;
  int w_shift;
  int h_shift;
};

struct FormatCase {
  const char* name;
  std::vector<PlaneLayout> planes;
  // Deeper than 8: two bytes a value, scaled by kaldrix_scale16 with these bits; a format
  // holding its values in the high bits (P010) is scaled as 16 bits, and low_bits says how
  // many the element rounds away.
  int bits = 8;
  int low_bits = 0;
};

// Packed 4:2:2: a plane of four-byte groups (luma, chroma, luma, chroma in some order), the
// bytes of the group's first and second luma and of its U and V.
struct PackedLayout {
  const char* name;
  int y0, y1, u, v;
};
const PackedLayout kPacked[] = {
    {"YUY2", 0, 2, 1, 3},
    {"UYVY", 1, 3, 0, 2},
    {"YVYU", 0, 2, 3, 1},
};
const PlaneLayout kGroups = {4, 1, 0};  // a group for every two samples of a row

const PackedLayout* Packed(const std::string& name) {
  for (const PackedLayout& p : kPacked) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

const PlaneLayout kFull1 = {1, 0, 0};
const PlaneLayout kHalf1 = {1, 1, 1};

const std::vector<FormatCase>& Formats() {
  static const std::vector<FormatCase> formats = {
      {"I420", {kFull1, kHalf1, kHalf1}},
      {"YV12", {kFull1, kHalf1, kHalf1}},
      {"Y42B", {kFull1, {1, 1, 0}, {1, 1, 0}}},
      {"Y444", {kFull1, kFull1, kFull1}},
      {"Y41B", {kFull1, {1, 2, 0}, {1, 2, 0}}},
      {"A420", {kFull1, kHalf1, kHalf1, kFull1}},
      {"GRAY8", {kFull1}},
      {"NV12", {kFull1, {2, 1, 1}}},
      {"NV21", {kFull1, {2, 1, 1}}},
      {"NV16", {kFull1, {2, 1, 0}}},
      {"NV24", {kFull1, {2, 0, 0}}},
      {"RGBA", {{4, 0, 0}}},
      {"BGRA", {{4, 0, 0}}},
      {"ARGB", {{4, 0, 0}}},
      {"ABGR", {{4, 0, 0}}},
      {"RGBx", {{4, 0, 0}}},
      {"BGRx", {{4, 0, 0}}},
      {"xRGB", {{4, 0, 0}}},
      {"xBGR", {{4, 0, 0}}},
      {"RGB", {{3, 0, 0}}},
      {"BGR", {{3, 0, 0}}},
      {"GBR", {kFull1, kFull1, kFull1}},
      {"GBRA", {kFull1, kFull1, kFull1, kFull1}},
      {"YUY2", {kGroups}},
      {"UYVY", {kGroups}},
      {"YVYU", {kGroups}},
      {"GRAY16_LE", {kFull1}, 16},
      {"I420_10LE", {kFull1, kHalf1, kHalf1}, 10},
      {"I420_12LE", {kFull1, kHalf1, kHalf1}, 12},
      {"I422_10LE", {kFull1, {1, 1, 0}, {1, 1, 0}}, 10},
      {"I422_12LE", {kFull1, {1, 1, 0}, {1, 1, 0}}, 12},
      {"Y444_10LE", {kFull1, kFull1, kFull1}, 10},
      {"Y444_12LE", {kFull1, kFull1, kFull1}, 12},
      {"Y444_16LE", {kFull1, kFull1, kFull1}, 16},
      {"P010_10LE", {kFull1, {2, 1, 1}}, 16, 6},
      {"P016_LE", {kFull1, {2, 1, 1}}, 16},
      {"RGBA64_LE", {{4, 0, 0}}, 16},
      {"A420_10LE", {kFull1, kHalf1, kHalf1, kFull1}, 10},
      {"A444_10LE", {kFull1, kFull1, kFull1, kFull1}, 10},
  };
  return formats;
}

bool Deep(const FormatCase& format) { return format.bits > 8; }

const FormatCase& Format(const std::string& name) {
  for (const FormatCase& f : Formats()) {
    if (name == f.name) return f;
  }
  ADD_FAILURE() << "no format " << name;
  return Formats()[0];
}

int Sub(int length, int shift) { return (length + (1 << shift) - 1) >> shift; }

// A frame as packed planes (stride = width x channels x value bytes).
struct Plane {
  int width = 0;  // samples (groups of a packed 4:2:2 plane)
  int height = 0;
  int channels = 1;
  int luma_width = 0;  // a packed 4:2:2 plane's width in luma samples
  int bits = 8;        // the format's: values of more than 8 take two bytes, little-endian
  int low_bits = 0;
  std::vector<uint8_t> bytes;
  int ValueBytes() const { return bits > 8 ? 2 : 1; }
  int SampleBytes() const { return channels * ValueBytes(); }
  int RowBytes() const { return width * SampleBytes(); }
  uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(y) * RowBytes(); }
  const uint8_t* Row(int y) const { return bytes.data() + static_cast<size_t>(y) * RowBytes(); }
  int Values() const { return static_cast<int>(bytes.size()) / ValueBytes(); }
  int Value(int i) const {
    return ValueBytes() == 1 ? bytes[i] : bytes[2 * i] | bytes[2 * i + 1] << 8;
  }
  void SetValue(int i, int v) {
    if (ValueBytes() == 1) {
      bytes[i] = static_cast<uint8_t>(v);
    } else {
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
};
using Frame = std::vector<Plane>;

Frame EmptyFrame(const FormatCase& format, int width, int height) {
  Frame frame;
  for (const PlaneLayout& layout : format.planes) {
    Plane plane;
    plane.width = Sub(width, layout.w_shift);
    plane.height = Sub(height, layout.h_shift);
    plane.channels = layout.channels;
    plane.luma_width = width;
    plane.bits = format.bits;
    plane.low_bits = format.low_bits;
    plane.bytes.assign(static_cast<size_t>(plane.RowBytes()) * plane.height, 0);
    frame.push_back(plane);
  }
  return frame;
}

// Random bytes; deeper values mostly within the format's bits, a fifth of them above, as
// a decoder's stray values may be, so that clamping at the wrong depth shows (P010's and
// the other 16-bit formats' values fill 16 bits, P010's unused low bits included).
Frame RandomFrame(const FormatCase& format, int width, int height, uint32_t seed) {
  Frame frame = EmptyFrame(format, width, height);
  std::mt19937 random(seed);
  for (Plane& plane : frame) {
    if (!Deep(format)) {
      for (uint8_t& b : plane.bytes) b = static_cast<uint8_t>(random());
      continue;
    }
    const uint32_t range = std::min((1u << format.bits) * 5 / 4, 65536u);
    for (int i = 0; i < plane.Values(); i++) plane.SetValue(i, static_cast<int>(random() % range));
  }
  return frame;
}

// P010's rounding of a 16-bit result to 10 bits held high.
int ToTenBitSteps(int v) { return std::min((v + 32) & ~63, 0xFFC0); }

// The element's default method.
constexpr kaldrix_filter kDefault = KALDRIX_FILTER_AREA;

// The oracle: one plane through kaldrix_scale, or kaldrix_scale16 with the format's bits,
// on its own, packed in and out; P010's results rounded to its 10 bits.
Plane ScalePlane(const Plane& in, int width, int height, kaldrix_filter filter = kDefault) {
  Plane out = in;
  out.width = width;
  out.height = height;
  out.bytes.assign(static_cast<size_t>(out.RowBytes()) * height, 0);
  kaldrix_scaler* scaler = nullptr;
  EXPECT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  EXPECT_EQ(kaldrix_scaler_set_filter(scaler, filter), KALDRIX_OK);
  kaldrix_status status;
  if (in.bits > 8) {
    kaldrix_src_plane16 src = {reinterpret_cast<const uint16_t*>(in.bytes.data()), in.RowBytes(),
                               in.width, in.height, in.channels};
    kaldrix_dst_plane16 dst = {reinterpret_cast<uint16_t*>(out.bytes.data()), out.RowBytes(), width,
                               height, out.channels};
    status = kaldrix_scale16(scaler, &src, &dst, 1, in.bits);
  } else {
    kaldrix_src_plane src = {in.bytes.data(), in.RowBytes(), in.width, in.height, in.channels};
    kaldrix_dst_plane dst = {out.bytes.data(), out.RowBytes(), width, height, out.channels};
    status = kaldrix_scale(scaler, &src, &dst, 1);
  }
  EXPECT_EQ(status, KALDRIX_OK) << kaldrix_status_text(status);
  kaldrix_scaler_destroy(scaler);
  if (in.low_bits != 0) {
    EXPECT_EQ(in.low_bits, 6) << "only P010's rounding is known to this test";
    for (int i = 0; i < out.Values(); i++) out.SetValue(i, ToTenBitSteps(out.Value(i)));
  }
  return out;
}

// A packed 4:2:2 plane as its luma and chroma planes (the chroma of half the width, rounded
// up), and back; an odd width's last group repeats its luma.
Frame SplitGroups(const PackedLayout& layout, const Plane& packed) {
  Frame planes(3);
  const int widths[3] = {packed.luma_width, packed.width, packed.width};
  for (int p = 0; p < 3; p++) {
    planes[p].width = widths[p];
    planes[p].height = packed.height;
    planes[p].bytes.assign(static_cast<size_t>(widths[p]) * packed.height, 0);
  }
  for (int y = 0; y < packed.height; y++) {
    for (int x = 0; x < packed.luma_width; x++) {
      const uint8_t* group = packed.Row(y) + (x / 2) * 4;
      planes[0].Row(y)[x] = group[x % 2 == 0 ? layout.y0 : layout.y1];
      if (x % 2 == 0) {
        planes[1].Row(y)[x / 2] = group[layout.u];
        planes[2].Row(y)[x / 2] = group[layout.v];
      }
    }
  }
  return planes;
}

Plane JoinGroups(const PackedLayout& layout, const Frame& planes) {
  Plane packed;
  packed.luma_width = planes[0].width;
  packed.width = planes[1].width;
  packed.height = planes[0].height;
  packed.channels = 4;
  packed.bytes.assign(static_cast<size_t>(packed.RowBytes()) * packed.height, 0);
  for (int y = 0; y < packed.height; y++) {
    for (int g = 0; g < packed.width; g++) {
      uint8_t* group = packed.Row(y) + g * 4;
      group[layout.y0] = planes[0].Row(y)[2 * g];
      group[layout.y1] = planes[0].Row(y)[std::min(2 * g + 1, packed.luma_width - 1)];
      group[layout.u] = planes[1].Row(y)[g];
      group[layout.v] = planes[2].Row(y)[g];
    }
  }
  return packed;
}

// Each plane scaled on its own; packed 4:2:2 as its three planes.
Frame Scaled(const FormatCase& format, const Frame& in, int width, int height,
             kaldrix_filter filter = kDefault) {
  Frame out = EmptyFrame(format, width, height);
  if (const PackedLayout* packed = Packed(format.name)) {
    Frame planes = SplitGroups(*packed, in[0]);
    const int widths[3] = {width, Sub(width, 1), Sub(width, 1)};
    for (int p = 0; p < 3; p++) planes[p] = ScalePlane(planes[p], widths[p], height, filter);
    out[0] = JoinGroups(*packed, planes);
    return out;
  }
  for (size_t p = 0; p < in.size(); p++) {
    out[p] = ScalePlane(in[p], out[p].width, out[p].height, filter);
  }
  return out;
}

// The rows of one field (0: even, 1: odd) of a plane.
Plane Field(const Plane& plane, int parity) {
  Plane field = plane;
  field.height = (plane.height - parity + 1) / 2;
  field.bytes.resize(static_cast<size_t>(field.RowBytes()) * field.height);
  for (int y = 0; y < field.height; y++) {
    memcpy(field.Row(y), plane.Row(2 * y + parity), field.RowBytes());
  }
  return field;
}

// Each field of each plane scaled on its own into the rows of that field.
Frame ScaledByFields(const FormatCase& format, const Frame& in, int width, int height) {
  if (const PackedLayout* packed = Packed(format.name)) {
    const FormatCase planar = {"Y42B", {kFull1, {1, 1, 0}, {1, 1, 0}}, 8, 0};
    Frame planes = ScaledByFields(planar, SplitGroups(*packed, in[0]), width, height);
    Frame out = EmptyFrame(format, width, height);
    out[0] = JoinGroups(*packed, planes);
    return out;
  }
  Frame out = EmptyFrame(format, width, height);
  for (size_t p = 0; p < in.size(); p++) {
    for (int parity = 0; parity < 2; parity++) {
      int rows = (out[p].height - parity + 1) / 2;
      Plane field = ScalePlane(Field(in[p], parity), out[p].width, rows);
      for (int y = 0; y < rows; y++) {
        memcpy(out[p].Row(2 * y + parity), field.Row(y), field.RowBytes());
      }
    }
  }
  return out;
}

using Black = std::vector<std::vector<int>>;  // per plane, the values of one sample

// `picture` at (x, y) of an output of black.
Frame Framed(const FormatCase& format, const Frame& picture, int width, int height, int x, int y,
             const Black& black) {
  Frame out = EmptyFrame(format, width, height);
  for (size_t p = 0; p < out.size(); p++) {
    int px = x >> format.planes[p].w_shift, py = y >> format.planes[p].h_shift;
    for (int i = 0; i < out[p].Values(); i++) {
      out[p].SetValue(i, black[p][i % out[p].channels]);
    }
    for (int row = 0; row < picture[p].height; row++) {
      memcpy(out[p].Row(py + row) + px * out[p].SampleBytes(), picture[p].Row(row),
             picture[p].RowBytes());
    }
  }
  return out;
}

// A buffer holding `frame` with padded rows (an odd number of values past each row), the
// planes in reverse order with gaps of an odd number of values between them (so that a
// deep plane is only 2-byte aligned), described by a video meta; every byte outside the
// planes holds a pattern.
GstBuffer* PaddedBuffer(const Frame& frame, GstVideoFormat format, int width, int height) {
  size_t offsets[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  size_t size = 32;
  for (size_t i = frame.size(); i-- > 0;) {
    const int value = frame[i].ValueBytes();
    strides[i] = frame[i].RowBytes() + (13 + static_cast<int>(i)) * value;
    offsets[i] = size;
    size += static_cast<size_t>(strides[i]) * frame[i].height + 7 * value;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  memset(map.data, 0xa5, size);
  for (size_t i = 0; i < frame.size(); i++) {
    for (int y = 0; y < frame[i].height; y++) {
      memcpy(map.data + offsets[i] + static_cast<size_t>(y) * strides[i], frame[i].Row(y),
             frame[i].RowBytes());
    }
  }
  gst_buffer_unmap(buffer, &map);
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, width, height,
                                 static_cast<guint>(frame.size()), offsets, strides);
  return buffer;
}

// The planes of an output buffer, read through its own strides.
Frame ReadFrame(const FormatCase& format, GstBuffer* buffer, GstCaps* caps) {
  GstVideoInfo info;
  EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
  Frame frame = EmptyFrame(format, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
  GstVideoFrame video;
  EXPECT_TRUE(gst_video_frame_map(&video, &info, buffer, GST_MAP_READ));
  EXPECT_EQ(GST_VIDEO_FRAME_N_PLANES(&video), frame.size());
  for (size_t p = 0; p < frame.size(); p++) {
    const uint8_t* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, p));
    gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, p);
    for (int y = 0; y < frame[p].height; y++) {
      memcpy(frame[p].Row(y), data + static_cast<size_t>(y) * stride, frame[p].RowBytes());
    }
  }
  gst_video_frame_unmap(&video);
  return frame;
}

// The first differing value, or "" when the frames are equal.
std::string Difference(const Frame& got, const Frame& want) {
  if (got.size() != want.size()) return "plane counts differ";
  for (size_t p = 0; p < got.size(); p++) {
    if (got[p].width != want[p].width || got[p].height != want[p].height ||
        got[p].bytes.size() != want[p].bytes.size()) {
      return "plane " + std::to_string(p) + " sizes differ";
    }
    const int per_row = got[p].width * got[p].channels;
    for (int i = 0; i < got[p].Values(); i++) {
      if (got[p].Value(i) != want[p].Value(i)) {
        char text[160];
        snprintf(text, sizeof text, "plane %zu row %d value %d: got %d, want %d", p, i / per_row,
                 i % per_row, got[p].Value(i), want[p].Value(i));
        return text;
      }
    }
  }
  return "";
}

std::string Caps(const std::string& format, int width, int height, const std::string& extra) {
  return "video/x-raw,format=" + format + ",width=" + std::to_string(width) +
         ",height=" + std::to_string(height) + ",framerate=25/1" + extra;
}

// One element in a harness, its errors collected from a bus of its own.
struct Harness {
  GstHarness* h;
  GstBus* bus;
  explicit Harness(const char* launch) : h(gst_harness_new_parse(launch)), bus(gst_bus_new()) {
    gst_element_set_bus(h->element, bus);
  }
  ~Harness() {
    gst_element_set_bus(h->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(h);
  }
  std::string Error() { return Pop(GST_MESSAGE_ERROR); }
  std::string Warning() { return Pop(GST_MESSAGE_WARNING); }
  std::string Pop(GstMessageType type) {
    GstMessage* message = gst_bus_pop_filtered(bus, type);
    if (message == nullptr) return "";
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (type == GST_MESSAGE_ERROR) {
      gst_message_parse_error(message, &error, &debug);
    } else {
      gst_message_parse_warning(message, &error, &debug);
    }
    std::string text = std::string(error->message) + " / " + (debug ? debug : "");
    g_error_free(error);
    g_free(debug);
    gst_message_unref(message);
    return text;
  }
};

// Pushes `in` (as a padded buffer) through `launch` from `in_caps` into `out_caps`, and
// returns what came out; `caps_out` gets the negotiated output caps when given.
Frame RunElement(const char* launch, const FormatCase& format, const Frame& in, int width,
                 int height, const std::string& in_caps, const std::string& out_caps) {
  Harness harness(launch);
  gst_harness_set_src_caps_str(harness.h, in_caps.c_str());
  gst_harness_set_sink_caps_str(harness.h, out_caps.c_str());
  GstBuffer* buffer = PaddedBuffer(in, gst_video_format_from_string(format.name), width, height);
  GstFlowReturn pushed = gst_harness_push(harness.h, buffer);
  EXPECT_EQ(pushed, GST_FLOW_OK) << harness.Error();
  if (pushed != GST_FLOW_OK) return {};
  GstBuffer* out = gst_harness_pull(harness.h);
  GstCaps* caps = gst_pad_get_current_caps(harness.h->sinkpad);
  Frame frame = ReadFrame(format, out, caps);
  gst_caps_unref(caps);
  gst_buffer_unref(out);
  return frame;
}

// Sizes whose chroma rounds up, rows that are not a multiple of 4 bytes (so the output's
// default strides are padded too), and both directions of scaling.
struct SizeCase {
  int in_w, in_h, out_w, out_h;
};
const SizeCase kSizes[] = {{101, 67, 64, 49}, {37, 29, 130, 91}};

TEST(KaldrixScale, EveryFormatGivesTheFramesInterfaceBytes) {
  for (const FormatCase& format : Formats()) {
    for (const SizeCase& size : kSizes) {
      SCOPED_TRACE(std::string(format.name) + " " + std::to_string(size.in_w) + "x" +
                   std::to_string(size.in_h) + " -> " + std::to_string(size.out_w) + "x" +
                   std::to_string(size.out_h));
      Frame in = RandomFrame(format, size.in_w, size.in_h, 17u * size.in_w);
      // No pixel aspect ratio downstream: it is free, so the whole output is picture.
      Frame got = RunElement("kaldrixscale", format, in, size.in_w, size.in_h,
                             Caps(format.name, size.in_w, size.in_h, ""),
                             Caps(format.name, size.out_w, size.out_h, ""));
      EXPECT_EQ(Difference(got, Scaled(format, in, size.out_w, size.out_h)), "");
    }
  }
}

#if KALDRIX_VERSION_MAJOR == 1 && KALDRIX_VERSION_MINOR < 2
// The library's cubic and Lanczos come with its 1.2 header; before it, their tests skip.
#define KALDRIX_FILTER_CUBIC static_cast<kaldrix_filter>(2)
#define KALDRIX_FILTER_LANCZOS static_cast<kaldrix_filter>(3)
constexpr bool kHasCubicAndLanczos = false;
#else
constexpr bool kHasCubicAndLanczos = true;
#endif

// A method gives its filter's bytes for every layout of plane: planar, interleaved chroma,
// packed RGB and RGBA, packed 4:2:2, reduced strongly and enlarged.
const std::vector<const char*> kLayouts = {"I420", "NV12", "RGB", "RGBA", "Y444", "GRAY8", "YUY2"};

void ExpectMethodGivesItsFiltersBytes(const char* launch, kaldrix_filter filter,
                                      const std::vector<const char*>& names = kLayouts) {
  for (const char* name : names) {
    const FormatCase& format = Format(name);
    for (const SizeCase& size : {SizeCase{320, 240, 60, 44}, SizeCase{37, 29, 130, 91}}) {
      SCOPED_TRACE(std::string(launch) + " " + name + " " + std::to_string(size.in_w) + " -> " +
                   std::to_string(size.out_w));
      Frame in = RandomFrame(format, size.in_w, size.in_h, 99u * size.in_w);
      Frame got =
          RunElement(launch, format, in, size.in_w, size.in_h, Caps(name, size.in_w, size.in_h, ""),
                     Caps(name, size.out_w, size.out_h, ""));
      EXPECT_EQ(Difference(got, Scaled(format, in, size.out_w, size.out_h, filter)), "");
    }
  }
}

TEST(KaldrixScale, ExactAndAreaGiveTheirFiltersBytes) {
  ExpectMethodGivesItsFiltersBytes("kaldrixscale method=exact", KALDRIX_FILTER_EXACT);
  ExpectMethodGivesItsFiltersBytes("kaldrixscale method=area", KALDRIX_FILTER_AREA);
}

TEST(KaldrixScale, CubicAndLanczosGiveTheirFiltersBytes) {
  if (!kHasCubicAndLanczos) GTEST_SKIP() << "the library's header is older than 1.2";
  ExpectMethodGivesItsFiltersBytes("kaldrixscale method=cubic", KALDRIX_FILTER_CUBIC);
  ExpectMethodGivesItsFiltersBytes("kaldrixscale method=lanczos", KALDRIX_FILTER_LANCZOS);
}

// The deep layouts and depths: 10 and 12 bits held low, P010's 10 held high, 16-bit planar,
// interleaved chroma and RGBA, through each filter with a 16-bit form. Cubic's and
// Lanczos's overshoot, and the values above a format's range, show a clamp at the wrong
// depth.
TEST(KaldrixScale, DeepFormatsGiveEachFiltersSamples) {
  const std::vector<const char*> deep = {"I420_10LE", "I422_12LE", "P010_10LE",
                                         "P016_LE",   "RGBA64_LE", "GRAY16_LE"};
  ExpectMethodGivesItsFiltersBytes("kaldrixscale method=area", KALDRIX_FILTER_AREA, deep);
  ExpectMethodGivesItsFiltersBytes("kaldrixscale method=cubic", KALDRIX_FILTER_CUBIC, deep);
  ExpectMethodGivesItsFiltersBytes("kaldrixscale method=lanczos", KALDRIX_FILTER_LANCZOS, deep);
}

// exact has no 16-bit form: deep frames are scaled with area instead, and the warning that
// says so is posted when the replacement begins, not at every frame.
TEST(KaldrixScale, ExactScalesDeepSamplesWithAreaAndSaysSoOnce) {
  const FormatCase& format = Format("I420_10LE");
  Frame in = RandomFrame(format, 160, 120, 31);
  Harness harness("kaldrixscale name=scale");
  GstElement* scale = gst_bin_get_by_name(GST_BIN(harness.h->element), "scale");
  gst_harness_set_src_caps_str(harness.h, Caps("I420_10LE", 160, 120, "").c_str());
  gst_harness_set_sink_caps_str(harness.h, Caps("I420_10LE", 100, 62, "").c_str());
  GstCaps* caps = gst_caps_from_string(Caps("I420_10LE", 100, 62, "").c_str());
  struct Step {
    kaldrix_filter method, scaled_with;
    bool warned;
  };
  const Step steps[] = {
      {KALDRIX_FILTER_EXACT, KALDRIX_FILTER_AREA, true},
      {KALDRIX_FILTER_EXACT, KALDRIX_FILTER_AREA, false},
      {KALDRIX_FILTER_CUBIC, KALDRIX_FILTER_CUBIC, false},
      {KALDRIX_FILTER_EXACT, KALDRIX_FILTER_AREA, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(&step - steps);
    g_object_set(scale, "method", step.method, nullptr);
    GstBuffer* buffer = PaddedBuffer(in, GST_VIDEO_FORMAT_I420_10LE, 160, 120);
    ASSERT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_OK) << harness.Error();
    GstBuffer* out = gst_harness_pull(harness.h);
    EXPECT_EQ(
        Difference(ReadFrame(format, out, caps), Scaled(format, in, 100, 62, step.scaled_with)),
        "");
    gst_buffer_unref(out);
    std::string warning = harness.Warning();
    if (step.warned) {
      EXPECT_NE(warning.find("method=exact has no form for 10-bit video: scaling it with area"),
                std::string::npos)
          << warning;
    } else {
      EXPECT_EQ(warning, "");
    }
    EXPECT_EQ(harness.Warning(), "");
  }
  gst_caps_unref(caps);
  gst_object_unref(scale);
}

// P010: each 16-bit result v becomes min((v + 32) & ~63, 0xFFC0), the nearest 10-bit value
// held high. A flat picture stays flat through every filter, so each value shows the rule
// on its own, the ties and the top step included.
TEST(KaldrixScale, P010ResultsAreRoundedToTenBitsHeldHigh) {
  const struct {
    int in, want;
  } cases[] = {{0, 0},           {31, 0},          {32, 64},         {0x8000 + 31, 0x8000},
               {0x8020, 0x8040}, {0xFF9F, 0xFF80}, {0xFFBF, 0xFFC0}, {0xFFC0, 0xFFC0},
               {0xFFDF, 0xFFC0}, {0xFFE0, 0xFFC0}, {0xFFFF, 0xFFC0}};
  const FormatCase& format = Format("P010_10LE");
  for (const char* launch : {"kaldrixscale method=area", "kaldrixscale method=lanczos"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(launch) + " " + std::to_string(c.in));
      Frame in = EmptyFrame(format, 64, 48);
      Frame want = EmptyFrame(format, 40, 30);
      for (Plane& plane : in) {
        for (int i = 0; i < plane.Values(); i++) plane.SetValue(i, c.in);
      }
      for (Plane& plane : want) {
        for (int i = 0; i < plane.Values(); i++) plane.SetValue(i, c.want);
      }
      Frame got = RunElement(launch, format, in, 64, 48, Caps("P010_10LE", 64, 48, ""),
                             Caps("P010_10LE", 40, 30, ""));
      EXPECT_EQ(Difference(got, want), "");
    }
  }
}

// Real producers' buffers: what videotestsrc draws in each deep format, down and back up
// through two elements of one launch line, against the oracle applied twice to the frame
// videotestsrc draws alone. (A launch line cannot end in caps: identity closes it.)
Frame FromTestSource(const FormatCase& format, const std::string& chain) {
  GstHarness* h = gst_harness_new_parse(
      ("videotestsrc num-buffers=1 pattern=smpte ! " + chain + " ! identity").c_str());
  gst_harness_play(h);
  GstBuffer* out = gst_harness_pull(h);
  Frame frame;
  if (out != nullptr) {
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    frame = ReadFrame(format, out, caps);
    gst_caps_unref(caps);
    gst_buffer_unref(out);
  }
  gst_harness_teardown(h);
  return frame;
}

TEST(KaldrixScale, DeepTestSourceFramesRoundTrip) {
  for (const FormatCase& format : Formats()) {
    if (!Deep(format)) continue;
    SCOPED_TRACE(format.name);
    const std::string source =
        "video/x-raw,format=" + std::string(format.name) + ",width=160,height=120,framerate=25/1";
    Frame drawn = FromTestSource(format, source);
    ASSERT_FALSE(drawn.empty());
    Frame got = FromTestSource(format, source +
                                           " ! kaldrixscale ! video/x-raw,width=100,height=70 ! "
                                           "kaldrixscale method=lanczos ! "
                                           "video/x-raw,width=160,height=120");
    Frame want = Scaled(format, Scaled(format, drawn, 100, 70), 160, 120, KALDRIX_FILTER_LANCZOS);
    EXPECT_EQ(Difference(got, want), "");
  }
}

TEST(KaldrixScale, AreaIsTheDefaultMethod) {
  Harness harness("kaldrixscale name=scale");
  GstElement* scale = gst_bin_get_by_name(GST_BIN(harness.h->element), "scale");
  gint method = -1;
  g_object_get(scale, "method", &method, nullptr);
  EXPECT_EQ(method, KALDRIX_FILTER_AREA);
  gst_object_unref(scale);
}

TEST(KaldrixScale, InterlacedFramesAreScaledFieldByField) {
  const std::string interleaved = ",interlace-mode=interleaved";
  for (const char* name :
       {"I420", "NV12", "Y42B", "RGBA", "RGB", "UYVY", "I422_10LE", "P010_10LE"}) {
    const FormatCase& format = Format(name);
    // 4:2:0 at 90 rows has 45 chroma rows: fields of 23 and 22, so the two differ.
    for (const SizeCase& size : {SizeCase{160, 90, 100, 62}, SizeCase{64, 48, 96, 142}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.in_h) + " rows");
      Frame in = RandomFrame(format, size.in_w, size.in_h, 5);
      Frame got = RunElement("kaldrixscale", format, in, size.in_w, size.in_h,
                             Caps(name, size.in_w, size.in_h, interleaved),
                             Caps(name, size.out_w, size.out_h, interleaved));
      EXPECT_EQ(Difference(got, ScaledByFields(format, in, size.out_w, size.out_h)), "");
    }
  }
}

TEST(KaldrixScale, InterlacedPicturesInBordersStartOnAWholeChromaRowOfEachField) {
  // 640x480 into 320x330 keeps its ratio at 320x240, 45 rows down: moved up to row 44, a
  // multiple of 4, so that both fields of the 4:2:0 chroma start on a row of their own.
  const FormatCase& format = Format("I420");
  const std::string caps = ",pixel-aspect-ratio=1/1,interlace-mode=interleaved";
  Frame in = RandomFrame(format, 640, 480, 12);
  Frame got = RunElement("kaldrixscale", format, in, 640, 480, Caps("I420", 640, 480, caps),
                         Caps("I420", 320, 330, caps));
  Frame picture = ScaledByFields(format, in, 320, 240);
  EXPECT_EQ(Difference(got, Framed(format, picture, 320, 330, 0, 44, {{16}, {128}, {128}})), "");
}

TEST(KaldrixScale, ThreadCountsGiveTheSameBytes) {
  // Frames large enough that the scaler splits them into bands of rows.
  // P010: the element's own rounding of its results runs in bands too.
  for (const char* name : {"I420", "NV12", "RGBA", "YUY2", "P010_10LE"}) {
    const FormatCase& format = Format(name);
    for (const SizeCase& size :
         {SizeCase{1920, 1080, 1280, 720}, SizeCase{1280, 720, 1920, 1080}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.in_w) + "x" +
                   std::to_string(size.in_h));
      Frame in = RandomFrame(format, size.in_w, size.in_h, 99);
      Frame want = Scaled(format, in, size.out_w, size.out_h);
      for (const char* launch :
           {"kaldrixscale threads=1", "kaldrixscale threads=4", "kaldrixscale threads=0"}) {
        Frame got = RunElement(launch, format, in, size.in_w, size.in_h,
                               Caps(name, size.in_w, size.in_h, ""),
                               Caps(name, size.out_w, size.out_h, ""));
        EXPECT_EQ(Difference(got, want), "") << launch;
      }
    }
  }
}

// The caps an element settles on downstream, from fixed input caps to what the sink allows.
std::string Negotiated(const char* launch, const std::string& in_caps,
                       const std::string& out_caps) {
  Harness harness(launch);
  gst_harness_set_src_caps_str(harness.h, in_caps.c_str());
  gst_harness_set_sink_caps_str(harness.h, out_caps.c_str());
  GstVideoInfo info;
  gst_video_info_from_caps(&info, gst_caps_from_string(in_caps.c_str()));
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  gst_buffer_memset(buffer, 0, 0x40, GST_VIDEO_INFO_SIZE(&info));
  if (gst_harness_push(harness.h, buffer) != GST_FLOW_OK) return "not negotiated";
  gst_buffer_unref(gst_harness_pull(harness.h));
  GstCaps* caps = gst_pad_get_current_caps(harness.h->sinkpad);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gint w = 0, h = 0, n = 1, d = 1;
  gst_structure_get_int(s, "width", &w);
  gst_structure_get_int(s, "height", &h);
  bool has_par = gst_structure_get_fraction(s, "pixel-aspect-ratio", &n, &d);
  gst_caps_unref(caps);
  return std::to_string(w) + "x" + std::to_string(h) +
         (has_par ? " par " + std::to_string(n) + "/" + std::to_string(d) : "");
}

struct CapsCase {
  const char* in;   // after the format, size and rate
  const char* out;  // what the sink allows
  const char* want;
  bool as_videoscale = true;
};

const CapsCase kCapsCases[] = {
    // One side fixed, the pixel aspect ratio free: the input's other side stays and the
    // pixel aspect ratio keeps the display aspect ratio.
    {"", "video/x-raw,width=160", "160x240 par 2/1"},
    {",pixel-aspect-ratio=4/3", "video/x-raw,width=200", "200x240 par 32/15"},
    // One side and the pixel aspect ratio fixed: the other side keeps the ratio.
    {"", "video/x-raw,width=160,pixel-aspect-ratio=1/1", "160x120 par 1/1"},
    {"", "video/x-raw,height=100,pixel-aspect-ratio=1/1", "133x100 par 1/1"},
    {",pixel-aspect-ratio=4/3", "video/x-raw,width=200,pixel-aspect-ratio=1/1", "200x113 par 1/1"},
    // The pixel aspect ratio bounded: the nearest allowed one, and the side that keeps it.
    {"", "video/x-raw,height=100,pixel-aspect-ratio=[1/2,2/1]", "267x100 par 1/2"},
    // Both sides fixed: a free pixel aspect ratio keeps the ratio; a fixed one cannot.
    {"", "video/x-raw,width=160,height=160", "160x160 par 4/3"},
    {"", "video/x-raw,width=160,height=160,pixel-aspect-ratio=1/1", "160x160 par 1/1"},
    // Only the pixel aspect ratio fixed: the input's height, the width that keeps the ratio.
    {",pixel-aspect-ratio=4/3", "video/x-raw,pixel-aspect-ratio=1/1", "427x240 par 1/1"},
    // Only a pixel aspect ratio other than 1/1 fixed: videoscale 1.22 multiplies the display
    // aspect ratio by it where it should divide (640x240 here, a display aspect ratio of
    // 16/3 for 4/3); the element keeps the ratio.
    {"", "video/x-raw,pixel-aspect-ratio=2/1", "160x240 par 2/1", false},
    // Sizes bounded.
    {",pixel-aspect-ratio=16/15", "video/x-raw,width=[100,200],height=[100,200]",
     "200x200 par 64/45"},
    {"", "video/x-raw,width=[100,200],height=[50,100],pixel-aspect-ratio=1/1", "133x100 par 1/1"},
    // Nothing asked: the same size, which passes through.
    {"", "video/x-raw", "320x240"},
};

TEST(KaldrixScale, CapsFixateAsVideoscaleDoes) {
  for (const CapsCase& c : kCapsCases) {
    std::string in = Caps("I420", 320, 240, c.in);
    SCOPED_TRACE(in + " -> " + c.out);
    std::string ours = Negotiated("kaldrixscale", in, c.out);
    EXPECT_EQ(ours, c.want);
    if (c.as_videoscale) {
      EXPECT_EQ(ours, Negotiated("videoscale", in, c.out));
    }
  }
}

TEST(KaldrixScale, EqualSizesPassTheBufferThrough) {
  for (const char* name : {"NV12", "YUY2", "P010_10LE"}) {
    Harness harness("kaldrixscale");
    gst_harness_set_src_caps_str(harness.h, Caps(name, 64, 48, "").c_str());
    gst_harness_set_sink_caps_str(harness.h, (std::string("video/x-raw,format=") + name).c_str());
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(name), 64, 48);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    gst_buffer_memset(buffer, 0, 7, GST_VIDEO_INFO_SIZE(&info));
    gst_buffer_ref(buffer);
    ASSERT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_OK) << name;
    GstBuffer* out = gst_harness_pull(harness.h);
    EXPECT_EQ(out, buffer) << name;
    gst_buffer_unref(out);
    gst_buffer_unref(buffer);
  }
}

// Borders: the picture keeps the display aspect ratio in a centred rectangle whose corner
// is a whole chroma sample; around it, black of the format.
struct BorderCase {
  const char* format;
  int in_w, in_h, out_w, out_h;
  int x, y, w, h;  // the picture
  Black black;
  const char* caps = "";
};

TEST(KaldrixScale, BordersAreBlackAroundACentredPicture) {
  const std::vector<BorderCase> cases = {
      {"I420", 640, 480, 320, 320, 0, 40, 320, 240, {{16}, {128}, {128}}},
      {"I420", 640, 480, 322, 300, 0, 28, 322, 241, {{16}, {128}, {128}}},
      {"NV12", 640, 360, 300, 300, 0, 66, 300, 168, {{16}, {128, 128}}},
      {"RGBA", 640, 480, 480, 240, 80, 0, 320, 240, {{0, 0, 0, 255}}},
      {"xRGB", 400, 400, 301, 100, 100, 0, 100, 100, {{255, 0, 0, 0}}},
      {"Y41B", 640, 480, 500, 240, 88, 0, 320, 240, {{16}, {128}, {128}}},
      {"A420", 640, 480, 320, 320, 0, 40, 320, 240, {{16}, {128}, {128}, {255}}},
      {"GBR", 100, 200, 100, 100, 25, 0, 50, 100, {{0}, {0}, {0}}},
      {"YUY2", 640, 480, 320, 320, 0, 40, 320, 240, {{16, 128, 16, 128}}},
      {"UYVY", 640, 480, 480, 240, 80, 0, 320, 240, {{128, 16, 128, 16}}},
      // Deeper: the same levels at 10, 12 and 16 bits, P010's shifted into its high bits,
      // alpha at its maximum; full range, as the colorimetry says, has a luma black of 0.
      {"I420_10LE", 640, 480, 320, 320, 0, 40, 320, 240, {{64}, {512}, {512}}},
      {"I420_12LE", 640, 480, 320, 320, 0, 40, 320, 240, {{256}, {2048}, {2048}}},
      {"I422_12LE", 640, 480, 480, 240, 80, 0, 320, 240, {{256}, {2048}, {2048}}},
      {"Y444_16LE", 640, 480, 320, 320, 0, 40, 320, 240, {{4096}, {32768}, {32768}}},
      {"P010_10LE", 640, 360, 300, 300, 0, 66, 300, 168, {{64 << 6}, {512 << 6, 512 << 6}}},
      {"P016_LE", 640, 360, 300, 300, 0, 66, 300, 168, {{4096}, {32768, 32768}}},
      {"RGBA64_LE", 640, 480, 480, 240, 80, 0, 320, 240, {{0, 0, 0, 65535}}},
      {"A420_10LE", 640, 480, 320, 320, 0, 40, 320, 240, {{64}, {512}, {512}, {1023}}},
      {"A444_10LE", 640, 480, 480, 240, 80, 0, 320, 240, {{64}, {512}, {512}, {1023}}},
      {"GRAY16_LE", 100, 200, 100, 100, 25, 0, 50, 100, {{0}}},
      {"I420_10LE",
       640,
       480,
       320,
       320,
       0,
       40,
       320,
       240,
       {{0}, {512}, {512}},
       ",colorimetry=1:3:5:1"},
      {"P010_10LE",
       640,
       360,
       300,
       300,
       0,
       66,
       300,
       168,
       {{0}, {512 << 6, 512 << 6}},
       ",colorimetry=1:3:5:1"},
  };
  for (const BorderCase& c : cases) {
    const FormatCase& format = Format(c.format);
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.out_w) + "x" +
                 std::to_string(c.out_h) + c.caps);
    Frame in = RandomFrame(format, c.in_w, c.in_h, 3);
    const std::string caps = std::string(",pixel-aspect-ratio=1/1") + c.caps;
    Frame got =
        RunElement("kaldrixscale", format, in, c.in_w, c.in_h, Caps(c.format, c.in_w, c.in_h, caps),
                   Caps(c.format, c.out_w, c.out_h, caps));
    Frame picture = Scaled(format, in, c.w, c.h);
    EXPECT_EQ(Difference(got, Framed(format, picture, c.out_w, c.out_h, c.x, c.y, c.black)), "");
  }
}

TEST(KaldrixScale, WithoutBordersThePictureFillsTheOutput) {
  const FormatCase& format = Format("I420");
  Frame in = RandomFrame(format, 640, 480, 8);
  Frame got = RunElement("kaldrixscale add-borders=false", format, in, 640, 480,
                         Caps("I420", 640, 480, ",pixel-aspect-ratio=1/1"),
                         Caps("I420", 320, 320, ",pixel-aspect-ratio=1/1"));
  EXPECT_EQ(Difference(got, Scaled(format, in, 320, 320)), "");
}

// threads may change while playing: the next frame is scaled on the new count, the same bytes.
TEST(KaldrixScale, ThreadsChangeWhilePlaying) {
  // YUY2: the element's own split and join run on bands of the new count too.
  for (const char* name : {"NV12", "YUY2"}) {
    const FormatCase& format = Format(name);
    Frame in = RandomFrame(format, 1920, 1080, 4);
    const Frame want = Scaled(format, in, 1280, 720);
    Harness harness("kaldrixscale name=scale");
    GstElement* scale = gst_bin_get_by_name(GST_BIN(harness.h->element), "scale");
    gst_harness_set_src_caps_str(harness.h, Caps(name, 1920, 1080, "").c_str());
    gst_harness_set_sink_caps_str(harness.h, Caps(name, 1280, 720, "").c_str());
    GstCaps* caps = gst_caps_from_string(Caps(name, 1280, 720, "").c_str());
    for (int threads : {1, 4, 0, 2}) {
      g_object_set(scale, "threads", threads, nullptr);
      GstBuffer* buffer = PaddedBuffer(in, gst_video_format_from_string(name), 1920, 1080);
      ASSERT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_OK) << harness.Error();
      GstBuffer* out = gst_harness_pull(harness.h);
      EXPECT_EQ(Difference(ReadFrame(format, out, caps), want), "")
          << name << " threads=" << threads;
      gst_buffer_unref(out);
    }
    gst_caps_unref(caps);
    gst_object_unref(scale);
  }
}

// add-borders may change while playing: the next frame follows it.
TEST(KaldrixScale, AddBordersChangesWhilePlaying) {
  const FormatCase& format = Format("GRAY8");
  Frame in = RandomFrame(format, 64, 48, 21);
  Harness harness("kaldrixscale name=scale");
  GstElement* scale = gst_bin_get_by_name(GST_BIN(harness.h->element), "scale");
  const std::string par = ",pixel-aspect-ratio=1/1";
  gst_harness_set_src_caps_str(harness.h, Caps("GRAY8", 64, 48, par).c_str());
  gst_harness_set_sink_caps_str(harness.h, Caps("GRAY8", 64, 64, par).c_str());
  GstCaps* caps = gst_caps_from_string(Caps("GRAY8", 64, 64, par).c_str());
  // GRAY8 is full range: its black is 0.
  const Frame bordered = Framed(format, Scaled(format, in, 64, 48), 64, 64, 0, 8, {{0}});
  const Frame stretched = Scaled(format, in, 64, 64);
  for (bool borders : {true, false, true}) {
    g_object_set(scale, "add-borders", static_cast<gboolean>(borders), nullptr);
    GstBuffer* buffer = PaddedBuffer(in, GST_VIDEO_FORMAT_GRAY8, 64, 48);
    ASSERT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_OK) << harness.Error();
    GstBuffer* out = gst_harness_pull(harness.h);
    EXPECT_EQ(Difference(ReadFrame(format, out, caps), borders ? bordered : stretched), "")
        << "add-borders=" << borders;
    gst_buffer_unref(out);
  }
  gst_caps_unref(caps);
  gst_object_unref(scale);
}

// A bad buffer ends the stream with an error that says what is wrong, and nothing crashes.
TEST(KaldrixScale, BadBuffersEndTheStreamWithAReason) {
  {
    Harness harness("kaldrixscale");
    gst_harness_set_src_caps_str(harness.h, Caps("I420", 320, 240, "").c_str());
    gst_harness_set_sink_caps_str(harness.h, "video/x-raw,width=160,height=120");
    GstBuffer* truncated = gst_buffer_new_allocate(nullptr, 320 * 240, nullptr);
    EXPECT_EQ(gst_harness_push(harness.h, truncated), GST_FLOW_ERROR);
    std::string error = harness.Error();
    EXPECT_NE(error.find("76800 bytes cannot be mapped as a I420 320x240 frame"), std::string::npos)
        << error;
  }
  {
    // Packed 4:2:2 rows of four bytes for every two samples, an odd width's half group too.
    Harness harness("kaldrixscale");
    gst_harness_set_src_caps_str(harness.h, Caps("YUY2", 321, 240, "").c_str());
    gst_harness_set_sink_caps_str(harness.h, "video/x-raw,width=160,height=120");
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 644 * 239 + 100, nullptr);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {644};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_YUY2, 321,
                                   240, 1, offsets, strides);
    EXPECT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_ERROR);
    std::string error = harness.Error();
    EXPECT_NE(error.find("plane 0 (240 rows of 644 bytes, stride 644) reaches past"),
              std::string::npos)
        << error;
  }
  {
    // The meta promises a chroma plane past the end of the memory.
    Harness harness("kaldrixscale");
    gst_harness_set_src_caps_str(harness.h, Caps("NV12", 320, 240, "").c_str());
    gst_harness_set_sink_caps_str(harness.h, "video/x-raw,width=160,height=120");
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 320 * 240 + 320 * 60, nullptr);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0, 320 * 240};
    gint strides[GST_VIDEO_MAX_PLANES] = {320, 320};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12, 320,
                                   240, 2, offsets, strides);
    EXPECT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_ERROR);
    std::string error = harness.Error();
    EXPECT_NE(error.find("plane 1 (120 rows of 320 bytes, stride 320) reaches past"),
              std::string::npos)
        << error;
  }
  // kaldrix_scale16 reads whole 16-bit values: a video meta that puts a deep plane at an odd
  // byte, or gives it an odd stride, ends the stream with the library's reason.
  const struct {
    gsize offset;
    gint stride;
  } odd[] = {{1, 640}, {0, 641}};
  for (const auto& c : odd) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.stride));
    Harness harness("kaldrixscale");
    gst_harness_set_src_caps_str(harness.h, Caps("GRAY16_LE", 320, 240, "").c_str());
    gst_harness_set_sink_caps_str(harness.h, "video/x-raw,width=160,height=120");
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 642 * 240, nullptr);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {c.offset};
    gint strides[GST_VIDEO_MAX_PLANES] = {c.stride};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_GRAY16_LE,
                                   320, 240, 1, offsets, strides);
    EXPECT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_ERROR);
    std::string error = harness.Error();
    EXPECT_NE(error.find(std::string("kaldrix_scale16 of GRAY16_LE 320x240 into 160x120: ") +
                         kaldrix_status_text(KALDRIX_ERROR_STRIDE)),
              std::string::npos)
        << error;
  }
}

// Pointer positions from downstream are in the output; upstream gets them in the input,
// borders taken off.
TEST(KaldrixScale, NavigationEventsAreMappedIntoTheInput) {
  Harness harness("kaldrixscale");
  gst_harness_set_src_caps_str(harness.h,
                               Caps("I420", 640, 480, ",pixel-aspect-ratio=1/1").c_str());
  gst_harness_set_sink_caps_str(harness.h,
                                Caps("I420", 320, 320, ",pixel-aspect-ratio=1/1").c_str());
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 640 * 480 * 3 / 2, nullptr);
  ASSERT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_OK);
  gst_buffer_unref(gst_harness_pull(harness.h));
  // The picture is 320x240 at row 40: (160, 160) of the output is (320, 240) of the input.
  gst_harness_push_upstream_event(
      harness.h, gst_navigation_event_new_mouse_move(160, 160, GST_NAVIGATION_MODIFIER_NONE));
  GstEvent* event = nullptr;
  while ((event = gst_harness_try_pull_upstream_event(harness.h)) != nullptr &&
         GST_EVENT_TYPE(event) != GST_EVENT_NAVIGATION) {
    gst_event_unref(event);
  }
  ASSERT_NE(event, nullptr);
  gdouble x = 0, y = 0;
  EXPECT_TRUE(gst_navigation_event_get_coordinates(event, &x, &y));
  EXPECT_DOUBLE_EQ(x, 320);
  EXPECT_DOUBLE_EQ(y, 240);
  gst_event_unref(event);
}

// Metas of our own, by their tags: only "video", "video" and one the element does not know,
// or none. Each is copied where the element lets it through.
GType TestMetaApi(const char* name, const gchar** tags) {
  return gst_meta_api_type_register(name, tags);
}

gboolean CopyTestMeta(GstBuffer* dest, GstMeta* meta, GstBuffer*, GQuark type, gpointer) {
  if (!GST_META_TRANSFORM_IS_COPY(type)) return FALSE;
  return gst_buffer_add_meta(dest, meta->info, nullptr) != nullptr;
}

const GstMetaInfo* TestMeta(const char* api_name, const char* name, const gchar** tags) {
  static std::vector<std::pair<std::string, const GstMetaInfo*>> made;
  for (const auto& m : made) {
    if (m.first == name) return m.second;
  }
  const GstMetaInfo* info = gst_meta_register(TestMetaApi(api_name, tags), name, sizeof(GstMeta),
                                              nullptr, nullptr, CopyTestMeta);
  made.emplace_back(name, info);
  return info;
}

struct Metas {
  std::vector<GstVideoRegionOfInterestMeta> regions;
  bool video = false, other = false, untagged = false;
};

// One I420 frame with a region of interest and the three test metas through the element.
Metas MetasThrough(const std::string& in_caps, const std::string& out_caps, int width, int height) {
  static const gchar* video_tags[] = {GST_META_TAG_VIDEO_STR, nullptr};
  static const gchar* other_tags[] = {GST_META_TAG_VIDEO_STR, "kaldrix-test-unknown", nullptr};
  static const gchar* no_tags[] = {nullptr};
  const GstMetaInfo* video = TestMeta("KaldrixTestVideoAPI", "KaldrixTestVideo", video_tags);
  const GstMetaInfo* other = TestMeta("KaldrixTestOtherAPI", "KaldrixTestOther", other_tags);
  const GstMetaInfo* untagged = TestMeta("KaldrixTestPlainAPI", "KaldrixTestPlain", no_tags);
  Harness harness("kaldrixscale");
  gst_harness_set_src_caps_str(harness.h, in_caps.c_str());
  gst_harness_set_sink_caps_str(harness.h, out_caps.c_str());
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, width * height * 3 / 2, nullptr);
  gst_buffer_add_video_region_of_interest_meta(buffer, "face", 100, 60, 200, 120);
  gst_buffer_add_meta(buffer, video, nullptr);
  gst_buffer_add_meta(buffer, other, nullptr);
  gst_buffer_add_meta(buffer, untagged, nullptr);
  Metas metas;
  EXPECT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_OK) << harness.Error();
  GstBuffer* out = gst_harness_pull(harness.h);
  if (out == nullptr) return metas;
  gpointer state = nullptr;
  while (GstMeta* meta = gst_buffer_iterate_meta(out, &state)) {
    if (meta->info->api == GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE) {
      metas.regions.push_back(*reinterpret_cast<GstVideoRegionOfInterestMeta*>(meta));
    }
    metas.video = metas.video || meta->info == video;
    metas.other = metas.other || meta->info == other;
    metas.untagged = metas.untagged || meta->info == untagged;
  }
  gst_buffer_unref(out);
  return metas;
}

TEST(KaldrixScale, MetasAreKeptScaledOrDroppedByTheirTags) {
  Metas metas = MetasThrough(Caps("I420", 640, 480, ""), Caps("I420", 320, 240, ""), 640, 480);
  EXPECT_TRUE(metas.video);
  EXPECT_TRUE(metas.untagged);
  EXPECT_FALSE(metas.other);
  ASSERT_EQ(metas.regions.size(), 1u);
  const GstVideoRegionOfInterestMeta& roi = metas.regions[0];
  EXPECT_EQ(roi.roi_type, g_quark_from_string("face"));
  EXPECT_EQ(std::vector<guint>({roi.x, roi.y, roi.w, roi.h}),
            std::vector<guint>({50, 30, 100, 60}));
}

TEST(KaldrixScale, ARegionOfInterestFollowsThePictureInsideBorders) {
  // 640x480 into 320x320 keeps its ratio at 320x240, 40 rows down.
  const std::string par = ",pixel-aspect-ratio=1/1";
  Metas metas = MetasThrough(Caps("I420", 640, 480, par), Caps("I420", 320, 320, par), 640, 480);
  ASSERT_EQ(metas.regions.size(), 1u);
  const GstVideoRegionOfInterestMeta& roi = metas.regions[0];
  EXPECT_EQ(std::vector<guint>({roi.x, roi.y, roi.w, roi.h}),
            std::vector<guint>({50, 70, 100, 60}));
  EXPECT_TRUE(metas.video);
}

// GstBaseTransform asks for the same caps again at the next buffer: the reason is posted
// once, not at every attempt.
TEST(KaldrixScale, ARefusalOfCapsIsPostedOnce) {
  Harness harness("kaldrixscale");
  const std::string interleaved = ",interlace-mode=interleaved";
  gst_harness_set_src_caps_str(harness.h, Caps("I420", 64, 48, interleaved).c_str());
  gst_harness_set_sink_caps_str(harness.h, Caps("I420", 32, 2, interleaved).c_str());
  for (int i = 0; i < 3; i++) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 64 * 48 * 3 / 2, nullptr);
    EXPECT_NE(gst_harness_push(harness.h, buffer), GST_FLOW_OK);
  }
  std::string error = harness.Error();
  EXPECT_NE(error.find("Cannot scale interlaced video this small"), std::string::npos) << error;
  EXPECT_EQ(harness.Error(), "");
}

// Every callback is registered by name, for GStreamer's debug log.
TEST(KaldrixScale, CallbacksAreNamedInTheDebugLog) {
  GstElement* element = gst_element_factory_make("kaldrixscale", nullptr);
  ASSERT_NE(element, nullptr);
  GObjectClass* object = G_OBJECT_GET_CLASS(element);
  GstBaseTransformClass* trans = GST_BASE_TRANSFORM_GET_CLASS(element);
  GstVideoFilterClass* filter = GST_VIDEO_FILTER_GET_CLASS(element);
  const std::vector<std::pair<const char*, gpointer>> callbacks = {
      {"set_property", reinterpret_cast<gpointer>(object->set_property)},
      {"get_property", reinterpret_cast<gpointer>(object->get_property)},
      {"finalize", reinterpret_cast<gpointer>(object->finalize)},
      {"transform_caps", reinterpret_cast<gpointer>(trans->transform_caps)},
      {"fixate_caps", reinterpret_cast<gpointer>(trans->fixate_caps)},
      {"transform", reinterpret_cast<gpointer>(trans->transform)},
      {"transform_meta", reinterpret_cast<gpointer>(trans->transform_meta)},
      {"src_event", reinterpret_cast<gpointer>(trans->src_event)},
      {"stop", reinterpret_cast<gpointer>(trans->stop)},
      {"set_info", reinterpret_cast<gpointer>(filter->set_info)},
      {"transform_frame", reinterpret_cast<gpointer>(filter->transform_frame)},
  };
  for (const auto& [name, pointer] : callbacks) {
    EXPECT_EQ(std::string(GST_DEBUG_FUNCPTR_NAME(pointer)),
              std::string("gst_kaldrix_scale_") + name);
  }
  gst_object_unref(element);
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
