// The tool's premultiplication of pictures with alpha, on its own: every 8-bit colour under
// every alpha comes back exactly (the 16-bit premultiplied sample loses nothing), alpha 0
// gives colour 0, a colour past its alpha (a filter's overshoot) is clamped, 16-bit colours
// come back within what the 16-bit sample can hold, and the opaque test reads the view.
#include "picture/premultiply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kscale {
namespace {

// A one-row picture of pixels (colour..., alpha) at `bits`.
Picture Row(const std::vector<uint32_t>& samples, int channels, int bits) {
  Picture picture;
  AllocatePicture(&picture, static_cast<int>(samples.size()) / channels, 1, channels, bits);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (bits > 8) {
      reinterpret_cast<uint16_t*>(picture.pixels.data())[i] = static_cast<uint16_t>(samples[i]);
    } else {
      picture.pixels[i] = static_cast<uint8_t>(samples[i]);
    }
  }
  return picture;
}

uint32_t SampleAt(const Picture& picture, size_t i) {
  return picture.bits > 8 ? reinterpret_cast<const uint16_t*>(picture.pixels.data())[i]
                          : picture.pixels[i];
}

TEST(Premultiply, EveryEightBitColourUnderEveryAlphaComesBack) {
  std::vector<uint32_t> samples;
  for (uint32_t alpha = 0; alpha < 256; ++alpha) {
    for (uint32_t colour = 0; colour < 256; ++colour) {
      samples.insert(samples.end(), {colour, 255 - colour, colour / 2, alpha});
    }
  }
  const Picture straight = Row(samples, 4, 8);
  Picture deep, back;
  Premultiply(WholeView(straight), &deep);
  back.bits = 8;
  Unpremultiply(deep, &back);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint32_t alpha = samples[i | 3];
    const uint32_t want = alpha == 0 && (i & 3) != 3 ? 0 : samples[i];
    ASSERT_EQ(SampleAt(back, i), want)
        << "sample " << i % 4 << " of colour " << (i / 4) % 256 << " under alpha " << alpha;
  }
}

TEST(Premultiply, SixteenBitColoursComeBackWithinTheSampleTheyHold) {
  // Premultiplied to the nearest 1/65535, a colour under alpha a comes back within
  // 65535 / (2a) of itself, rounded: exactly when opaque.
  std::vector<uint32_t> samples;
  for (uint32_t alpha : {1u, 2u, 257u, 4000u, 32768u, 65534u, 65535u}) {
    for (uint32_t colour : {0u, 1u, 255u, 256u, 1000u, 32767u, 32768u, 65000u, 65535u}) {
      samples.insert(samples.end(), {colour, alpha});
    }
  }
  const Picture straight = Row(samples, 2, 16);
  Picture deep, back;
  Premultiply(WholeView(straight), &deep);
  back.bits = 16;
  Unpremultiply(deep, &back);
  for (size_t i = 0; i < samples.size(); i += 2) {
    const double alpha = samples[i + 1];
    EXPECT_EQ(SampleAt(back, i + 1), samples[i + 1]);
    EXPECT_LE(std::abs(double(SampleAt(back, i)) - samples[i]), 0.5 + 65535 / (2 * alpha))
        << "colour " << samples[i] << " under alpha " << alpha;
    if (alpha == 65535) EXPECT_EQ(SampleAt(back, i), samples[i]);
  }
}

TEST(Premultiply, ColoursPastTheirAlphaAreClampedAndAlphaZeroIsBlack) {
  // (premultiplied colour, alpha) as a filter may leave them -> straight 8-bit colour, alpha.
  struct Case {
    uint32_t colour, alpha, wantColour, wantAlpha;
  };
  const Case cases[] = {
      {40000, 30000, 255, 117},  // past its alpha: clamped, full colour
      {100, 0, 0, 0},            // nothing to divide by
      {90, 100, 0, 0},           // alpha that rounds to 0 at 8 bits: colour 0 too
      {32768, 65535, 128, 255},  // half of opaque
      {65535, 65535, 255, 255},
  };
  std::vector<uint32_t> samples;
  for (const Case& c : cases) samples.insert(samples.end(), {c.colour, c.alpha});
  const Picture deep = Row(samples, 2, 16);
  Picture back;
  back.bits = 8;
  Unpremultiply(deep, &back);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    EXPECT_EQ(SampleAt(back, 2 * k), cases[k].wantColour) << "case " << k;
    EXPECT_EQ(SampleAt(back, 2 * k + 1), cases[k].wantAlpha) << "case " << k;
  }
}

TEST(Premultiply, OpaqueMeansEveryPixelOfTheView) {
  const Picture picture = Row({9, 255, 9, 254, 9, 255}, 2, 8);
  PictureView view = WholeView(picture);
  EXPECT_FALSE(AllOpaque(view));
  view.width = 1;  // the first pixel alone
  EXPECT_TRUE(AllOpaque(view));
  view.data += 2 * picture.pixelBytes();  // the last alone
  EXPECT_TRUE(AllOpaque(view));
  EXPECT_FALSE(AllOpaque(WholeView(Row({0, 65534, 0, 65535}, 2, 16))));
  EXPECT_TRUE(AllOpaque(WholeView(Row({0, 1, 2, 65535, 7, 8, 9, 65535}, 4, 16))));
}

}  // namespace
}  // namespace kscale
