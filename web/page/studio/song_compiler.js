// The compiler module (songcompiler.js / songcompiler.wasm, the C interface
// web/module/song_compiler.h) behind a small class, for the studio's worker
// and for Node: song sources to song files with the command line's messages,
// song files back to sources.
export class SongCompiler {
  // `createModule` is emscripten's factory (createSongCompiler); `moduleOptions`
  // go to it (e.g. wasmBinary under Node).
  static async create(createModule, moduleOptions = {}) {
    const m = await createModule(moduleOptions);
    const compiler = m._sp_compiler_create();
    if (!compiler) throw new Error('not enough memory for the compiler');
    return new SongCompiler(m, compiler);
  }

  constructor(m, compiler) {
    this.m = m;
    this.compiler = compiler;
  }

  // Copies `bytes` (Uint8Array) into the module's memory for the length of `use(pointer)`.
  withBytes(bytes, use) {
    const m = this.m;
    const p = m._malloc(Math.max(1, bytes.length));
    if (!p) throw new Error('not enough memory');
    m.HEAPU8.set(bytes, p);
    try {
      return use(p);
    } finally {
      m._free(p);
    }
  }

  withString(text, use) {
    const m = this.m;
    const size = m.lengthBytesUTF8(text) + 1;
    const p = m._malloc(size);
    if (!p) throw new Error('not enough memory');
    m.stringToUTF8(text, p, size);
    try {
      return use(p, size - 1);
    } finally {
      m._free(p);
    }
  }

  // The files a source may name (its wave files): [{name, bytes}], names
  // relative to the source's directory. Replaces those given before.
  setFiles(files) {
    const m = this.m;
    m._sp_compiler_clear_files(this.compiler);
    for (const f of files) {
      const ok = this.withString(f.name, (name) => this.withBytes(f.bytes, (p) =>
        m._sp_compiler_add_file(this.compiler, name, p, f.bytes.length)));
      if (!ok) throw new Error(`not enough memory for ${f.name}`);
    }
  }

  // Compiles source text named `name` in messages: {ok, file (Uint8Array, the
  // song file, when ok), errors, warnings, notes ([{line, message, text}]),
  // machineNames, inputs}.
  compile(text, name) {
    const m = this.m;
    const ok = this.withString(name, (namePointer) => this.withString(text, (textPointer, size) =>
      m._sp_compile(this.compiler, textPointer, size, namePointer)));
    const result = JSON.parse(m.UTF8ToString(m._sp_compile_json(this.compiler)));
    if (ok) {
      const p = m._sp_compiled_file(this.compiler);
      result.file = m.HEAPU8.slice(p, p + m._sp_compiled_file_size(this.compiler));
    }
    return result;
  }

  // The parameters of every machine type (sp_param_table_json: [{type,
  // typeName, generator, params: [{name, perTrack, min, max, kind, unit,
  // values, …}]}]), each parameter with its bytes' `cells` and `shown`
  // (sp_param_cells_json).
  paramTable() {
    const read = (f) => JSON.parse(this.m.UTF8ToString(f()));
    const table = read(this.m._sp_param_table_json);
    const cells = new Map(read(this.m._sp_param_cells_json).map((t) => [t.type, t.params]));
    for (const t of table) {
      for (const p of t.params) Object.assign(p, cells.get(t.type)?.find((q) => q.name === p.name));
    }
    return table;
  }

  // A song file back to a source: {source, files: [{name, bytes}]}, or {error}
  // with the command line's message.
  dump(bytes, name) {
    const m = this.m;
    const c = this.compiler;
    const ok = this.withString(name, (namePointer) => this.withBytes(bytes, (p) => m._sp_dump(c, p, bytes.length, namePointer)));
    if (!ok) return { error: m.UTF8ToString(m._sp_compiler_error(c)) };
    const files = [];
    for (let i = 0; i < m._sp_dumped_file_count(c); ++i) {
      const p = m._sp_dumped_file_data(c, i);
      files.push({ name: m.UTF8ToString(m._sp_dumped_file_name(c, i)),
                   bytes: m.HEAPU8.slice(p, p + m._sp_dumped_file_size(c, i)) });
    }
    return { source: m.UTF8ToString(m._sp_dumped_source(c)), files };
  }
}
