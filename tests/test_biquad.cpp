// The six biquad responses against their cookbook values.
#include <gtest/gtest.h>

#include "dsp/biquad.h"

namespace sp {
namespace {

TEST(Biquad, LowPassAt1000HzAndItsStepResponse) {
  Biquad f;
  f.setup(Biquad::LowPass, 1000.0f, 1.0f);
  EXPECT_NEAR(f.b0, 0.00473043, 1e-8);
  EXPECT_NEAR(f.b1, 0.00946086, 1e-8);
  EXPECT_EQ(f.b2, f.b0);
  EXPECT_NEAR(f.a1, -1.84850, 1e-5);
  EXPECT_NEAR(f.a2, 0.867419, 1e-6);
  const double expected[] = {0.00473043, 0.0229355, 0.0572146, 0.104788};
  for (double e : expected) EXPECT_NEAR(f.process(1.0f), e, 2e-7);
}

TEST(Biquad, TypesShareTheFeedbackCoefficients) {
  Biquad low;
  low.setup(Biquad::LowPass, 3210.0f, 2.5f);
  for (int type = 2; type <= 6; ++type) {
    Biquad f;
    f.setup(type, 3210.0f, 2.5f);
    EXPECT_EQ(f.a1, low.a1) << type;
    EXPECT_EQ(f.a2, low.a2) << type;
    EXPECT_NE(f.b0, low.b0) << type;
  }
  Biquad all;
  all.setup(Biquad::AllPass, 3210.0f, 2.5f);
  EXPECT_EQ(all.b2, 1.0f);  // a0 / a0
  EXPECT_EQ(all.b0, all.a2);
  Biquad notch;
  notch.setup(Biquad::Notch, 3210.0f, 2.5f);
  EXPECT_EQ(notch.b1, notch.a1);
  EXPECT_EQ(notch.b0, notch.b2);
  Biquad band;
  band.setup(Biquad::BandPassPeak, 3210.0f, 2.5f);
  EXPECT_EQ(band.b1, 0.0f);
  EXPECT_EQ(band.b2, -band.b0);
}

TEST(Biquad, SetupKeepsTheHistory) {
  Biquad f;
  f.setup(Biquad::LowPass, 500.0f, 0.7f);
  f.process(1.0f);
  f.process(0.5f);
  const Biquad before = f;
  f.setup(Biquad::HighPass, 9000.0f, 3.0f);
  EXPECT_EQ(f.x1, before.x1);
  EXPECT_EQ(f.x2, before.x2);
  EXPECT_EQ(f.y1, before.y1);
  EXPECT_EQ(f.y2, before.y2);
  // The next output continues from that history with the new coefficients.
  const float y = float(((double(f.b1) * 0.5 + double(f.b0) * 0.25) + double(f.b2) * 1.0) -
                        double(f.a1) * double(before.y1) - double(f.a2) * double(before.y2));
  EXPECT_EQ(f.process(0.25f), y);

  Biquad silent;
  silent.setup(Biquad::Notch, 100.0f, 10.0f);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(silent.process(0.0f), 0.0f);
}

}  // namespace
}  // namespace sp
