// A worker of Download WAV: renders one stretch of a song to the command
// line's WAV data, from the song's start or from a checkpoint (an engine
// snapshot another worker exported) at the stretch's start.
//   in:  {song, from, to, checkpoint (bytes or null), header (true: the WAV header first)}
//   out: {type: 'progress', frames}..., then {type: 'done', blob} or {type: 'error', error}
import './songengine.js';
import { SongEngine, WAV_FRAME_BYTES } from './song_engine.js';
import { loadSong } from './song_files.js';

const SLICE_FRAMES = 16384;

async function renderStretch({ song, from, to, checkpoint, header }) {
  const e = await SongEngine.create(globalThis.createSongEngine);
  const error = await loadSong(e, song);
  if (error) return { type: 'error', error };
  if (checkpoint) {
    const wrong = e.importCheckpoint(checkpoint);
    if (wrong) return { type: 'error', error: wrong };
  }
  if (e.seek(from) !== from) return { type: 'error', error: `error: cannot start at frame ${from}` };
  // It goes once through its stretch: no checkpoints on the way (each would
  // be a copy of the engine's whole state).
  e.setCheckpointBudget(0);
  // Nor meters: only the bytes.
  e.setMeasuring(false);
  const parts = header ? [e.wavHeader(e.length * WAV_FRAME_BYTES)] : [];
  for (let done = 0; done < to - from;) {
    const bytes = e.render(Math.min(SLICE_FRAMES, to - from - done));
    if (bytes.length === 0) break;
    parts.push(bytes.slice());
    done += bytes.length / WAV_FRAME_BYTES;
    postMessage({ type: 'progress', frames: done });
  }
  return { type: 'done', blob: new Blob(parts) };
}

onmessage = async (event) => postMessage(await renderStretch(event.data));
