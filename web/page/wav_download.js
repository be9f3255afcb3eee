// Download WAV: workers of their own render the song to the command line's
// WAV bytes, off the playing engine's way: one from the song's start, and
// where the song has checkpoints and the machine more cores, more, each
// over a stretch from a checkpoint (wav_plan.js).
import { wavStretches } from './wav_plan.js';

// The workers to use: one per core, up to four.
export const wavWorkers = () => Math.max(1, Math.min(4, navigator.hardwareConcurrency || 1));

// Renders `song` (see song_files.js) of `length` frames. `checkpoints` are
// the song frames of the checkpoints known, `exportCheckpoints(frames)` a
// promise of their bytes ({frame: bytes}, those still kept). `progress(f)`
// hears the share done (0..1). A promise of {blob, stretches} or {error}.
export async function downloadWav({ song, length, checkpoints = [], exportCheckpoints = null, workers = 1, progress }) {
  let stretches = wavStretches(length, exportCheckpoints ? checkpoints : [], workers);
  let snapshots = {};
  if (stretches.length > 1) {
    snapshots = await exportCheckpoints(stretches.slice(1).map((s) => s.from));
    // A checkpoint thinned out meanwhile: its stretch joins the one before.
    stretches = stretches.reduce((kept, s) => {
      if (kept.length === 0 || snapshots[s.from]) kept.push({ ...s });
      else kept[kept.length - 1].to = s.to;
      return kept;
    }, []);
  }
  const done = new Array(stretches.length).fill(0);
  const results = await Promise.all(stretches.map((s, i) => new Promise((resolve) => {
    const w = new Worker('wav_worker.js', { type: 'module' });
    w.onerror = (e) => { w.terminate(); resolve({ error: `The WAV worker failed: ${e.message || 'it could not start'}` }); };
    w.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'progress') {
        done[i] = m.frames;
        progress(done.reduce((a, b) => a + b, 0) / Math.max(1, length));
        return;
      }
      w.terminate();
      resolve(m.type === 'done' ? { blob: m.blob } : { error: m.error });
    };
    w.postMessage({ song, from: s.from, to: s.to, checkpoint: snapshots[s.from] || null, header: i === 0 });
  })));
  const failed = results.find((r) => r.error);
  if (failed) return { error: failed.error };
  return { blob: new Blob(results.map((r) => r.blob), { type: 'audio/wav' }), stretches };
}
