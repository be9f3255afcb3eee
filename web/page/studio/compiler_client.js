// The page's side of the compiler worker: compile and dump as promises,
// answered in the order asked.
export class CompilerClient {
  constructor(url = new URL('./compiler_worker.js', import.meta.url)) {
    this.worker = new Worker(url, { type: 'module' });
    this.pending = new Map();
    this.nextId = 1;
    this.worker.onmessage = (e) => {
      const { id, result, error } = e.data;
      const p = this.pending.get(id);
      this.pending.delete(id);
      if (error) p?.reject(new Error(error));
      else p?.resolve(result);
    };
    this.worker.onerror = (e) => {
      for (const p of this.pending.values()) p.reject(new Error(e.message || 'the compiler could not start'));
      this.pending.clear();
    };
    this.filesSent = null;
  }

  request(message, transfer = []) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.worker.postMessage({ id, ...message }, transfer);
    });
  }

  // {ok, file, errors, warnings, notes, machineNames}; `files` (the wave
  // files) are sent again only when they are another array than before.
  compile(text, name, files) {
    const message = { type: 'compile', text, name };
    if (files !== this.filesSent) {
      message.files = files.map((f) => ({ name: f.name, bytes: f.bytes }));
      this.filesSent = files;
    }
    return this.request(message);
  }

  // The parameter table (SongCompiler.paramTable).
  paramTable() { return this.request({ type: 'params' }); }

  // {source, files} or {error}.
  dump(bytes, name) { return this.request({ type: 'dump', bytes, name }); }
}
