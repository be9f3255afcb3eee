#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace sp {

class StateArchive;

// A unit whose mutable state an archive carries: it lists its fields once,
// in exchangeState, for every direction.
template <typename T>
concept StateUnit = requires(T& unit, StateArchive& archive) {
  unit.exchangeState(archive);
};

// Carries the mutable state of the engine's units into bytes and back. Each
// stateful unit lists its fields once, in a member
// `void exchangeState(StateArchive&)` that serves every mode, so that a field
// cannot be saved and then forgotten on restore:
//   Measure  counts the bytes a save writes;
//   MeasureLargest  counts the bytes of the largest form the state can take
//            (every choice() taken as true);
//   Save     writes the fields, in order, into a byte buffer;
//   Check    reads them back without changing anything: are there bytes
//            enough, and does every bounded field lie in its range;
//   Load     reads them back into the fields.
// The bytes are the fields' own, in the host's byte order (a state moves
// between engines of one program, not between programs). Nothing allocates.
// After a failure (too few bytes, a value out of range) every further field
// is left alone and failed() is true; a Check pass first keeps a Load from
// stopping halfway.
class StateArchive {
 public:
  enum class Mode { Measure, MeasureLargest, Save, Check, Load };

  static StateArchive measuring() { return StateArchive(Mode::Measure, nullptr, nullptr, 0); }
  static StateArchive measuringLargest() { return StateArchive(Mode::MeasureLargest, nullptr, nullptr, 0); }
  // Writes into `out`, which must hold the bytes a Measure pass counted.
  static StateArchive saving(std::span<uint8_t> out) { return StateArchive(Mode::Save, out.data(), nullptr, out.size()); }
  static StateArchive checking(std::span<const uint8_t> in) {
    return StateArchive(Mode::Check, nullptr, in.data(), in.size());
  }
  static StateArchive loading(std::span<const uint8_t> in) {
    return StateArchive(Mode::Load, nullptr, in.data(), in.size());
  }

  Mode mode() const { return mode_; }
  bool saving() const { return mode_ != Mode::Check && mode_ != Mode::Load; }
  bool loading() const { return mode_ == Mode::Load; }
  bool failed() const { return failed_; }
  // A failure for want of bytes (the fields and the bytes do not fit).
  bool ranShort() const { return ranShort_; }
  // Bytes passed so far (counted, written or read).
  size_t offset() const { return offset_; }
  // Where the first failure was: the offset of the field at fault.
  size_t failedAt() const { return failedAt_; }

  // One field: a number, an enumeration, a bool (one byte, 0 or 1), an
  // array of fields or a unit with its own exchangeState.
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T> void field(T& value) {
    bytes(&value, sizeof value);
  }
  void field(bool& value) {
    uint8_t byte = value ? 1 : 0;
    bounded(byte, uint8_t(0), uint8_t(1));
    if (loading() && !failed_) value = byte != 0;
  }
  template <StateUnit T>
  void field(T& unit) {
    unit.exchangeState(*this);
  }
  template <typename T, size_t N>
  void field(std::array<T, N>& values) {
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) bytes(values.data(), sizeof(T) * N);
    else
      for (T& v : values) field(v);
  }
  // Several fields, in order.
  template <typename... T>
  void fields(T&... values) {
    (field(values), ...);
  }

  // A field that must lie within lo..hi (both included): a position into a
  // buffer, a count that sizes a loop. A value outside (a not-a-number
  // included) fails a Check or Load pass.
  template <typename T>
  requires std::is_arithmetic_v<T>
  void bounded(T& value, T lo, T hi) {
    T v = value;
    const size_t at = offset_;
    bytes(&v, sizeof v, mode_ == Mode::Check);
    if (failed_ || saving()) return;
    if (!(lo <= v && v <= hi)) {
      fail(at);
      return;
    }
    if (loading()) value = v;
  }

  // Which form the unit's state takes, as the unit decides it when saving:
  // written as it is, read back into `choice` in a Check pass as in a Load
  // pass (the rest of the unit's fields follow from it). True must choose
  // the form of more bytes: a MeasureLargest pass takes it.
  void choice(bool& choice) {
    if (mode_ == Mode::MeasureLargest) choice = true;
    uint8_t byte = choice ? 1 : 0;
    const size_t at = offset_;
    bytes(&byte, 1, true);
    if (failed_ || saving()) return;
    if (byte > 1) fail(at);
    else choice = byte != 0;
  }

  // A run of numbers (a delay line, a ring), as one block of bytes.
  template <typename T>
  requires std::is_arithmetic_v<T> &&(!std::is_same_v<T, bool>)void values(std::span<T> run) {
    bytes(run.data(), run.size_bytes());
  }

 private:
  StateArchive(Mode mode, uint8_t* out, const uint8_t* in, size_t size) : mode_(mode), out_(out), in_(in), size_(size) {}

  // Moves `count` bytes between `p` and the archive by the mode; `intoCopy`
  // reads into `p` in a Check pass as well (p is then a copy of the field).
  void bytes(void* p, size_t count, bool intoCopy = false) {
    if (failed_ || count == 0) return;
    const bool measuring = mode_ == Mode::Measure || mode_ == Mode::MeasureLargest;
    if (!measuring && count > size_ - offset_) {
      ranShort_ = true;
      fail(offset_);
      return;
    }
    switch (mode_) {
      case Mode::Measure:
      case Mode::MeasureLargest: break;
      case Mode::Save: std::memcpy(out_ + offset_, p, count); break;
      case Mode::Check:
        if (intoCopy) std::memcpy(p, in_ + offset_, count);
        break;
      case Mode::Load: std::memcpy(p, in_ + offset_, count); break;
    }
    offset_ += count;
  }
  void fail(size_t at) {
    failed_ = true;
    failedAt_ = at;
  }

  Mode mode_;
  uint8_t* out_;
  const uint8_t* in_;
  size_t size_;
  size_t offset_ = 0;
  bool failed_ = false;
  bool ranShort_ = false;
  size_t failedAt_ = 0;
};

}  // namespace sp
