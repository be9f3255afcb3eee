#pragma once
// A small C interface over the song source compiler, for callers outside
// C++: the web page's studio compiles, dumps and lists parameters through it
// in WebAssembly. It compiles exactly what `songc build` compiles: the same
// song file bytes, the same errors, warnings and notes. Sizes are doubles
// (whole numbers), so that they pass through JavaScript without 64-bit
// integers. Not thread-safe: one compiler is used by one thread at a time.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpCompiler SpCompiler;

// A compiler with no files. Null when out of memory.
SpCompiler* sp_compiler_create(void);
void sp_compiler_destroy(SpCompiler* compiler);

// Makes a file that sources may name (a sampler's wave file) available under
// `name`, its path relative to the source's directory ("waves/kick.wav"),
// copying `bytes` bytes; a file of the same name is replaced. Returns 1, or
// 0 when out of memory.
int sp_compiler_add_file(SpCompiler* compiler, const char* name, const uint8_t* bytes, size_t size);
// Forgets every file added.
void sp_compiler_clear_files(SpCompiler* compiler);

// Compiles the song source `text` (`size` bytes of UTF-8); `name` names it in
// messages ("song.yaml") as the command line's path does. The wave files it
// names are read from the files added. Returns 1 when the source compiled
// (its song file is then in sp_compiled_file), otherwise 0. Either way
// sp_compile_json tells the messages.
int sp_compile(SpCompiler* compiler, const char* text, size_t size, const char* name);

// The song file of the last successful compile (the bytes `songc build`
// writes), and its size; null and 0 after a failed one.
const uint8_t* sp_compiled_file(const SpCompiler* compiler);
double sp_compiled_file_size(const SpCompiler* compiler);

// The last compile as JSON: {"ok", "errors", "warnings", "notes",
// "machineNames", "inputs"}. Each message is {"line" (1-based; 0: the whole
// file), "message", "text"}, where "text" is the line `songc build` prints
// ("song.yaml:12: warning: ..."). machineNames: "master" and the source's
// names in machine order (ok only); inputs: the files read, the source first.
const char* sp_compile_json(const SpCompiler* compiler);

// Writes the song file `file` (`size` bytes; `name` names it in messages and
// in the source's header comment) back as a song source with its wave files,
// as `songc dump` does. Returns 1, or 0 with sp_compiler_error set to the
// command line's message.
int sp_dump(SpCompiler* compiler, const uint8_t* file, size_t size, const char* name);
// The source of the last dump (UTF-8, null-terminated).
const char* sp_dumped_source(const SpCompiler* compiler);
// The wave files the last dump's source names: their count, and each one's
// name (relative to the source), bytes and size.
int sp_dumped_file_count(const SpCompiler* compiler);
const char* sp_dumped_file_name(const SpCompiler* compiler, int index);
const uint8_t* sp_dumped_file_data(const SpCompiler* compiler, int index);
double sp_dumped_file_size(const SpCompiler* compiler, int index);

// The message of the last failed dump ("" after a success).
const char* sp_compiler_error(const SpCompiler* compiler);

// Beside the parameter table (sp_param_table_json, song_player.h), which
// this module exports too: every parameter's bytes as JSON, [{type, params:
// [{name, cells (each byte 0..255 as a source writes it), shown (each byte's
// musical value as the machine panel shows it: "250 ms", or "")}]}].
const char* sp_param_cells_json(void);

#ifdef __cplusplus
}
#endif
