// Download WAV: a worker of its own renders the whole song to the command
// line's WAV bytes, off the playing engine's way.

// Renders `song` (see song_files.js); `progress(fraction)` hears how far it
// got. A promise of {blob} or {error: the command line's message}.
export function downloadWav(song, progress) {
  return new Promise((resolve) => {
    const w = new Worker('engine_worker.js', { type: 'module' });
    w.onerror = (e) => { w.terminate(); resolve({ error: `The WAV worker failed: ${e.message || 'it could not start'}` }); };
    w.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'wav-progress') {
        progress(m.frames / m.length);
      } else if (m.type === 'wav-done' || m.type === 'wav-error') {
        w.terminate();
        resolve(m.type === 'wav-done' ? { blob: m.blob } : { error: m.error });
      }
    };
    w.postMessage({ type: 'wav', song });
  });
}
