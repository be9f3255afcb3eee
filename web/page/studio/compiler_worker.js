// The studio's compiler in a worker of its own, so that typing never waits
// for a compile and the engine's worker never waits for the studio.
// Messages: {id, type: 'compile', text, name, files?} (files: [{name, bytes}],
// given when they changed) -> {id, result}; {id, type: 'dump', bytes, name}
// -> {id, result}; {id, type: 'params'} -> the parameter table. A failure of the module itself answers {id, error}.
import '../songcompiler.js';
import { SongCompiler } from './song_compiler.js';

// The module's .wasm lies beside its loader, one folder up from this worker.
const compilerPromise = SongCompiler.create(globalThis.createSongCompiler,
                                            { locateFile: (file) => new URL(`../${file}`, import.meta.url).href });

onmessage = async (event) => {
  const m = event.data;
  try {
    const compiler = await compilerPromise;
    if (m.type === 'compile') {
      if (m.files) compiler.setFiles(m.files);
      const result = compiler.compile(m.text, m.name);
      postMessage({ id: m.id, result }, result.file ? [result.file.buffer] : []);
    } else if (m.type === 'params') {
      postMessage({ id: m.id, result: compiler.paramTable() });
    } else if (m.type === 'dump') {
      postMessage({ id: m.id, result: compiler.dump(m.bytes, m.name) });
    }
  } catch (e) {
    postMessage({ id: m.id, error: String(e?.message ?? e) });
  }
};
