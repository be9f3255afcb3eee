// The studio's transport readout: the bar and beat being heard and the
// tempo there.
import { SONG_RATE } from '../time_format.js';

export const BEATS_PER_BAR = 4;

// "bar:beat" of song tick `tick` (both counted from 1), `ticksPerBeat` ticks a beat.
export function barBeat(tick, ticksPerBeat) {
  const perBeat = Math.max(1, ticksPerBeat);
  const beat = Math.floor(Math.max(0, tick) / perBeat);
  return `${Math.floor(beat / BEATS_PER_BAR) + 1}:${(beat % BEATS_PER_BAR) + 1}`;
}

// The tempo (beats per minute, whole) at tick `tick` of a song's info
// ({tickFrames, totalTicks, ticksPerBeat, beatsPerMinute}): from that tick's
// length in frames, which follows the song's tempo changes.
export function tempoAt(info, tick) {
  const t = Math.max(0, Math.min(info.totalTicks - 1, tick));
  const frames = info.tickFrames[t + 1] - info.tickFrames[t];
  if (!(frames > 0)) return info.beatsPerMinute;
  return Math.round((60 * SONG_RATE) / (frames * Math.max(1, info.ticksPerBeat)));
}
