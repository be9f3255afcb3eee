#pragma once
// The independent reference for resampled output: libsoxr run over the whole
// input at once, at its default quality (its high quality setting), then
// drained.
#include <soxr.h>

#include <cstddef>
#include <vector>

namespace sp::test {

// The interleaved floats `in` (`channels` a frame) resampled from `from` Hz to
// `to` Hz; every frame libsoxr gives, the drained ones included.
inline std::vector<float> resampledInOneGo(const std::vector<float>& in, int from, int to, int channels) {
  const size_t frames = in.size() / size_t(channels);
  std::vector<float> out(size_t(channels) * (frames * size_t(to) / size_t(from) + 4096));
  soxr_error_t failed = nullptr;
  soxr_t soxr = soxr_create(from, to, unsigned(channels), &failed, nullptr, nullptr, nullptr);
  if (!soxr) return {};
  size_t used = 0, made = 0, total = 0;
  soxr_process(soxr, in.data(), frames, &used, out.data(), out.size() / size_t(channels), &made);
  total = made;
  do {  // the end of the input: what libsoxr still holds
    soxr_process(soxr, nullptr, 0, nullptr, out.data() + total * size_t(channels), out.size() / size_t(channels) - total,
                 &made);
    total += made;
  } while (made > 0 && total < out.size() / size_t(channels));
  soxr_delete(soxr);
  out.resize(total * size_t(channels));
  return out;
}

}  // namespace sp::test
