// Appended to the compiler module's loader: its factory as a global as well,
// for the studio's module worker, which imports the loader for this effect.
globalThis.createSongCompiler = createSongCompiler;
