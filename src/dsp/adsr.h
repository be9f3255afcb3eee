#pragma once
#include <climits>

#include "dsp/state_archive.h"

namespace sp {

// Piecewise-linear envelope counted in whole samples: attack (0 up to 1),
// decay (1 down to sustainLevel), sustain (sustainLevel held for sustainTime
// samples, after which the envelope releases by itself), release (from the
// level reached down to 0), finished.
//
// The owner writes the four lengths and sustainLevel directly; they are read
// afresh at every sample, so a change acts at the next sample, also in the
// middle of a stage. A new envelope is finished and yields 0.
struct Adsr {
  int attackTime = 0;         // samples, >= 0
  int decayTime = 0;          // samples, >= 0
  int sustainTime = 0;        // samples, >= 0
  int releaseTime = 0;        // samples, >= 0
  float sustainLevel = 0.0f;  // 0..1
  float level = 0.0f;         // last value before the release; the release scales it
  int counter = INT_MAX;      // samples since the trigger, or since the release began
  bool released = true;       // true while releasing and when finished

  // Starts the attack at the next sample.
  void trigger() {
    counter = 0;
    released = false;
  }

  // Starts the release at the next sample; no effect while already releasing.
  void release() {
    if (released) return;
    counter = 0;
    released = true;
  }

  // Value for the current sample (0..1); advances the envelope by one sample.
  float next();

  // The next `frames` values (>= 0), as next() would give them one by one:
  // stage by stage, each stage's stretch as one loop over its samples.
  void nextRun(float* out, int frames);

  // True once the release has run out (and for a new envelope).
  bool finished() const { return released && counter > releaseTime; }

  // During sustain, starts the sustain over with its full length; nothing in
  // attack, decay or release.
  void rewindSustain() {
    if (!released && counter > attackTime + decayTime) counter = attackTime + decayTime;
  }

  // The longest stage a state may hold, samples (six minutes): the sums of
  // stage lengths stay far from overflowing.
  static constexpr int MaxStageTime = 1 << 24;
  void exchangeState(StateArchive& archive) {
    for (int* time : {&attackTime, &decayTime, &sustainTime, &releaseTime}) archive.bounded(*time, 0, MaxStageTime);
    archive.fields(sustainLevel, level, counter, released);
  }
};

}  // namespace sp
