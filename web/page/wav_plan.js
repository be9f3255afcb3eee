// Download WAV on several workers: the song cut into stretches, each
// rendered by a worker of its own from a checkpoint (an engine snapshot)
// at its start, the first from the song's start. The bytes are the same as
// one render's: a render from a checkpoint goes on exactly as the render
// that passed it.

// The stretches for `workers` workers of a song of `length` frames whose
// checkpoints stand at `checkpoints` (song frames): [{from, to}], in order,
// covering 0..length, every `from` but the first a checkpoint; cut as
// evenly as the checkpoints allow (each cut at the checkpoint nearest an
// even share), so fewer stretches when checkpoints are few.
export function wavStretches(length, checkpoints, workers) {
  const candidates = [...new Set(checkpoints)].filter((f) => f > 0 && f < length).sort((a, b) => a - b);
  const cuts = [];
  for (let k = 1; k < workers && candidates.length; ++k) {
    const ideal = (k * length) / workers;
    let best = candidates[0];
    for (const c of candidates) if (Math.abs(c - ideal) < Math.abs(best - ideal)) best = c;
    if (!cuts.includes(best) && (cuts.length === 0 || best > cuts[cuts.length - 1])) cuts.push(best);
  }
  const starts = [0, ...cuts];
  return starts.map((from, i) => ({ from, to: i + 1 < starts.length ? starts[i + 1] : length }));
}
