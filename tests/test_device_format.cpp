// A device's own frame format: the stream's 16-bit frames written in it, and
// what the stream needs of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/device_format.h"

namespace sp {
namespace {

// Pairs a device sample type with the little-endian bytes the stream's samples must become in it.
struct SampleCase {
  DeviceSampleType type;
  // The bytes of the four samples -32768, -1, 1, 32767 (two stereo frames).
  std::vector<uint8_t> bytes;
};

TEST(DeviceFormat, EverySixteenBitValueKeepsItsValueInEachSampleType) {
  const int16_t stream[] = {-32768, -1, 1, 32767};
  const SampleCase cases[] = {
      {DeviceSampleType::Int16, {0x00, 0x80, 0xff, 0xff, 0x01, 0x00, 0xff, 0x7f}},
      {DeviceSampleType::Int24, {0x00, 0x00, 0x80, 0x00, 0xff, 0xff, 0x00, 0x01, 0x00, 0x00, 0xff, 0x7f}},
      {DeviceSampleType::Int32,
       {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xff, 0x7f}},
      // -1.0, -2^-15, 2^-15, 1 - 2^-15
      {DeviceSampleType::Float32,
       {0x00, 0x00, 0x80, 0xbf, 0x00, 0x00, 0x00, 0xb8, 0x00, 0x00, 0x00, 0x38, 0x00, 0xfe, 0x7f, 0x3f}},
  };
  for (const SampleCase& c : cases) {
    const DeviceFormat format{44100, 2, c.type};
    // The buffer holds one byte more than the expected frames, all preset to 0xaa, so a write past
    // the second frame shows up as a changed last byte.
    std::vector<uint8_t> out(c.bytes.size() + 1, 0xaa);
    convertStreamFrames(stream, 2, format, out.data());
    // Compares everything but that guard byte with the expected bytes.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes) << describeDeviceFormat(format);
    EXPECT_EQ(out.back(), 0xaa) << "wrote past the frames: " << describeDeviceFormat(format);
  }
}

// Frame 0 carries 1 and -1, frame 1 carries 32767 and -32768, so a mix-up between frames or
// channels changes the bytes.
TEST(DeviceFormat, ChannelsBeyondTheFirstTwoAreSilent) {
  const int16_t stream[] = {1, -1, 32767, -32768};
  const DeviceFormat format{44100, 4, DeviceSampleType::Int16};
  std::vector<uint8_t> out(16, 0xaa);
  convertStreamFrames(stream, 2, format, out.data());
  // Four Int16 channels make 8 bytes a frame: the two stream samples, then four zero bytes for
  // channels three and four.
  const std::vector<uint8_t> expected = {0x01, 0x00, 0xff, 0xff, 0, 0, 0, 0, 0xff, 0x7f, 0x00, 0x80, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
}

// A device fits only at 44100 Hz with two channels or more (eight fits, one does not); `why` stays
// empty on a fit and otherwise names what differs.
TEST(DeviceFormat, TheStreamNeedsItsRateAndTwoChannels) {
  struct Case {
    DeviceFormat format;
    bool fits;
    std::string why;
  };
  const Case cases[] = {
      {{44100, 2, DeviceSampleType::Int16}, true, ""},
      {{44100, 8, DeviceSampleType::Float32}, true, ""},
      {{48000, 2, DeviceSampleType::Float32}, false, "it runs at 48000 Hz, not 44100 Hz"},
      {{44100, 1, DeviceSampleType::Int16}, false, "it has 1 channel, not two"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(streamFitsDevice(c.format, why), c.fits) << describeDeviceFormat(c.format);
    EXPECT_EQ(why, c.why) << describeDeviceFormat(c.format);
  }
}

TEST(DeviceFormat, DescriptionNamesRateTypeAndChannels) {
  EXPECT_EQ(describeDeviceFormat({48000, 2, DeviceSampleType::Float32}), "48000 Hz, 32-bit float, 2 channels");
  EXPECT_EQ(describeDeviceFormat({44100, 1, DeviceSampleType::Int24}), "44100 Hz, 24-bit integer, 1 channel");
  EXPECT_EQ(describeDeviceFormat({96000, 6, DeviceSampleType::Int32}), "96000 Hz, 32-bit integer, 6 channels");
}

TEST(DeviceFormat, FramesToFillAreTheFreePartOfTheDeviceBuffer) {
  struct Case {
    uint32_t buffer, queued, fill;
  };
  // The fill is buffer minus queued, floored at zero: 4410 - 2646 = 1764, and 5000 queued, more
  // than the buffer holds, gives 0 rather than a wrapped unsigned count.
  const Case cases[] = {{4410, 0, 4410}, {4410, 2646, 1764}, {4410, 4410, 0}, {4410, 5000, 0}};
  for (const Case& c : cases) EXPECT_EQ(framesToFill(c.buffer, c.queued), c.fill) << c.buffer << " " << c.queued;
}

}  // namespace
}  // namespace sp
