// Level meters: a machine's peak level on a dB scale, and the master output
// meter, whose red says what clips: the 16-bit conversion of the song's
// output (levels inside the graph may exceed 1 without clipping anything).
export const METER_FLOOR_DB = -60;
export const METER_RELEASE = 0.85;  // the displayed level's fall per animation frame

// dB of a level (1 is full scale); -Infinity for silence.
export const levelDb = (level) => (level > 0 ? 20 * Math.log10(level) : -Infinity);

// The share of a meter's length for `level`: 0 at METER_FLOOR_DB and below,
// 1 at full scale (0 dB) and above.
export function meterFraction(level) {
  const db = levelDb(level);
  if (!(db > METER_FLOOR_DB)) return 0;
  return Math.min(1, (db - METER_FLOOR_DB) / -METER_FLOOR_DB);
}

// A meter's displayed level after one more animation frame: the new peak, or
// the old one falling.
export const meterStep = (shown, peak) => Math.max(peak, shown * METER_RELEASE);

// The master output meter: its level (1 is 16-bit full scale) and the clips
// seen since the listener last reset the indicator.
export class OutputMeter {
  constructor() { this.reset(); this.shown = 0; }
  // One block's output: {peak, clipped}.
  add(output) {
    this.peak = Math.max(this.peak, output.peak);
    this.clipped += output.clipped;
  }
  // The level to show at this animation frame (the peaks added since the last one).
  frame(playing) {
    this.shown = meterStep(this.shown, playing ? this.peak : 0);
    this.peak = 0;
    return this.shown;
  }
  reset() { this.peak = 0; this.clipped = 0; }
}

// The listening volume: a slider position 0..100 as a gain. 100 is the song's
// own level, each step 0.4 dB less down to -40 dB at 1, and 0 is silence.
export const VOLUME_STEP_DB = 0.4;
export const volumeGain = (position) => (position <= 0 ? 0 : 10 ** ((position - 100) * VOLUME_STEP_DB / 20));
export const volumeText = (position) =>
  (position <= 0 ? 'muted' : position >= 100 ? '0 dB' : `${((position - 100) * VOLUME_STEP_DB).toFixed(1)} dB`);
