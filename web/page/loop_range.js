// Looping a range of bars: the bars a drag over the arrangement's bar ruler
// covers, the song frames they span, and the map from the stream the worker
// writes (frames counted on across every jump back) to song frames.

// The bar (1-based) that tick `tick` lies in, `barTicks` ticks a bar.
export const barOf = (tick, barTicks) => Math.floor(Math.max(0, tick) / barTicks) + 1;

// The bars a drag from tick `fromTick` to tick `toTick` covers, in either
// direction, both ends' bars included, within the song's `bars`:
// {first, last} (1-based).
export function dragBars(fromTick, toTick, barTicks, bars) {
  const a = Math.min(bars, barOf(fromTick, barTicks)), b = Math.min(bars, barOf(toTick, barTicks));
  return { first: Math.min(a, b), last: Math.max(a, b) };
}

// The song's bars (the last one may be short).
export const songBars = (totalTicks, barTicks) => Math.max(1, Math.ceil(totalTicks / barTicks));

// The song frames bars `first`..`last` span: {start, end} (end: the frame
// after the last bar's last one). `tickFrames`: each tick's first frame and
// the song's length last.
export function barFrames({ first, last }, barTicks, tickFrames) {
  const ticks = tickFrames.length - 1;
  return { start: tickFrames[Math.min(ticks, (first - 1) * barTicks)], end: tickFrames[Math.min(ticks, last * barTicks)] };
}

// Where a stream goes in the song: from stream frame `stream` on it plays
// song frame `song` on, until the next jump. Jumps come in stream order;
// those far behind the newest are let go.
const KEPT_JUMPS = 64;

export class StreamMap {
  constructor(frame = 0) { this.reset(frame); }

  // A new stream starting at song frame `frame` (a seek, a song loaded).
  reset(frame) { this.jumps = [{ stream: frame, song: frame }]; }

  // From stream frame `stream` on the stream plays song frame `song` on.
  jump(stream, song) {
    this.jumps.push({ stream, song });
    if (this.jumps.length > KEPT_JUMPS) this.jumps.shift();
  }

  // The song frame that stream frame `stream` plays.
  songFrame(stream) {
    const j = this.jumps;
    let i = j.length - 1;
    while (i > 0 && j[i].stream > stream) --i;
    return j[i].song + (stream - j[i].stream);
  }
}
