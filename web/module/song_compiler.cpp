/*
 * Gives the web studio a C interface for compiling song sources and dumping song images, keeping
 * every result inside one SpCompiler handle. Callers add wave files by path, then call sp_compile,
 * which compiles the text against those files and leaves the song file and a JSON report to fetch.
 * sp_dump turns a song file back into source text and wave files, which are read back by index.
 * The returned pointers point into the handle and stay valid until the call that replaces that
 * result, or until sp_compiler_destroy. sp_param_cells_json needs no handle and describes the 256
 * byte values of every machine parameter.
 */
#include "song_compiler.h"

#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "authoring/param_values.h"
#include "authoring/song_dump.h"
#include "authoring/song_source.h"
#include "format/image_builder.h"
#include "format/song_file.h"
#include "format/song_image.h"
#include "json_text.h"
#include "machines/machine_params.h"
#include "machines/machine_types.h"

using namespace sp;

struct SpCompiler {
  // Keys go through normalName, so "drums/./kick.wav" and "drums/kick.wav" are one entry, and
  // adding the same name again replaces the bytes.
  std::map<std::string, std::vector<uint8_t>> files;  // by normalised relative path
  std::vector<uint8_t> compiled;                      // the last compile's song file
  std::string compileJson = "{}";
  DumpedSong dumped;
  std::string error;
};

namespace {

std::string normalName(const std::filesystem::path& path) { return path.lexically_normal().generic_string(); }

// Appends ,"key":[...]. The leading comma means a member must already come before it. Each message
// becomes an object with line, message and text, where text is the prefixed message as
// SourceMessage::text() formats it with file and line.
void appendMessages(std::string& j, const char* key, const std::vector<SourceMessage>& list, const char* prefix) {
  j += ",\"";
  j += key;
  j += "\":[";
  for (size_t i = 0; i < list.size(); ++i) {
    const SourceMessage& m = list[i];
    if (i > 0) j += ",";
    j += "{\"line\":" + std::to_string(m.line) + ",\"message\":";
    appendJsonString(j, m.message);
    j += ",\"text\":";
    // As songc prints it.
    appendJsonString(j, SourceMessage{m.file, m.line, prefix + m.message}.text());
    j += "}";
  }
  j += "]";
}

// A byte's musical value as the panel shows it: "50%", "250 ms", "1.2 s",
// "1200 Hz", "+7 st"; "" for a byte without one.
std::string shownValue(ValueUnit unit, double v) {
  char text[48];
  switch (unit) {
    // Levels are fractions, so 0.5 shows as "50%". Times are in ms and switch to seconds from
    // 1000: 250 gives "250 ms" and 1200 gives "1.2 s". Semitones always carry a sign: 7 gives "+7
    // st".
    case ValueUnit::Level: std::snprintf(text, sizeof text, "%.3g%%", v * 100.0); break;
    case ValueUnit::Time:
      if (v >= 1000.0) std::snprintf(text, sizeof text, "%.3g s", v / 1000.0);
      else std::snprintf(text, sizeof text, "%.3g ms", v);
      break;
    case ValueUnit::Frequency: std::snprintf(text, sizeof text, "%.4g Hz", v); break;
    case ValueUnit::Semitones: std::snprintf(text, sizeof text, "%+.0f st", v); break;
    case ValueUnit::None: return "";
  }
  return text;
}

std::string paramCellsJson() {
  std::string j = "[";
  // Type codes without a parameter table are skipped. The check on j's size puts commas only
  // between the entries actually written.
  for (int type = 0; type < MachineTypeCodes; ++type) {
    const MachineParams* params = machineParams(type);
    if (!params) continue;
    if (j.size() > 1) j += ",";
    j += "{\"type\":" + std::to_string(type) + ",\"params\":[";
    for (size_t i = 0; i < params->list.size(); ++i) {
      const ParamInfo& p = params->list[i];
      if (i > 0) j += ",";
      j += "{\"name\":";
      appendJsonString(j, p.name);
      std::vector<std::string> cells, shown;
      // Every byte from 0 to 255 gets a cell text from byteCell and a shown value from the
      // parameter's scale, so both arrays always hold 256 strings.
      for (int b = 0; b < 256; ++b) {
        cells.push_back(byteCell(p, b));
        shown.push_back(shownValue(unitOf(p), scaleValue(p.scale, b)));
      }
      j += ",\"cells\":";
      appendJsonStrings(j, cells);
      j += ",\"shown\":";
      appendJsonStrings(j, shown);
      j += "}";
    }
    j += "]}";
  }
  return j + "]";
}

}  // namespace

extern "C" {

const char* sp_param_cells_json(void) {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  static const std::string json = paramCellsJson();
  return json.c_str();
}

// The nothrow new returns null when memory runs out, instead of throwing across the C interface.
SpCompiler* sp_compiler_create(void) { return new (std::nothrow) SpCompiler; }

void sp_compiler_destroy(SpCompiler* compiler) { delete compiler; }

int sp_compiler_add_file(SpCompiler* compiler, const char* name, const uint8_t* bytes, size_t size) {
  try {
    // The bytes are copied, so the caller's buffer may be freed afterwards. Only a failed
    // allocation is caught, and it gives 0.
    compiler->files[normalName(name)] = std::vector<uint8_t>(bytes, bytes + size);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void sp_compiler_clear_files(SpCompiler* compiler) { compiler->files.clear(); }

int sp_compile(SpCompiler* compiler, const char* text, size_t size, const char* name) {
  SpCompiler& c = *compiler;
  // Cleared first, so a failed compile leaves no song file and sp_compiled_file returns null.
  c.compiled.clear();
  // Without a name the source is "song.yaml". Its parent directory is empty, so the reader looks
  // paths up as they are given.
  const std::filesystem::path source(name ? name : "song.yaml");
  const std::filesystem::path directory = source.parent_path();
  // The wave files come from the files added, by their path relative to the
  // source's directory.
  const SourceFileReader reader = [&c, &directory](const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                                                   std::string& error) {
    // A requested path is made relative to the source's directory before the lookup: for source
    // "songs/a.yaml", "songs/drums/kick.wav" is looked up as "drums/kick.wav".
    const auto found = c.files.find(normalName(directory.empty() ? path : path.lexically_relative(directory)));
    if (found == c.files.end()) {
      error = "not among the files opened with the source";
      return false;
    }
    bytes = found->second;
    return true;
  };
  std::string j = "{";
  try {
    const CompiledSong song = compileSongText(std::string(text, size), source, reader);
    c.compiled = songFileFromImage(song.image, song.machineNames);
    // Success and failure both write the members ok, errors, warnings, notes, machineNames and
    // inputs, with empty arrays where a failed compile has nothing.
    j += "\"ok\":true,\"errors\":[]";
    appendMessages(j, "warnings", song.warnings, "warning: ");
    appendMessages(j, "notes", song.notes, "");
    j += ",\"machineNames\":";
    appendJsonStrings(j, song.machineNames);
    std::vector<std::string> inputs;
    for (const std::filesystem::path& p : song.inputs) inputs.push_back(p.generic_string());
    j += ",\"inputs\":";
    appendJsonStrings(j, inputs);
  } catch (const SongSourceError& e) {
    j += "\"ok\":false";
    appendMessages(j, "errors", e.all(), "");
    j += ",\"warnings\":[],\"notes\":[],\"machineNames\":[],\"inputs\":[]";
  } catch (const std::bad_alloc&) {
    j += "\"ok\":false";
    appendMessages(j, "errors", {{source.string(), 0, "not enough memory to compile the source"}}, "");
    j += ",\"warnings\":[],\"notes\":[],\"machineNames\":[],\"inputs\":[]";
  }
  c.compileJson = j + "}";
  // Returns 1 only when a song file was produced; when it is 0, the JSON report gives the reasons.
  return c.compiled.empty() ? 0 : 1;
}

const uint8_t* sp_compiled_file(const SpCompiler* compiler) {
  return compiler->compiled.empty() ? nullptr : compiler->compiled.data();
}

double sp_compiled_file_size(const SpCompiler* compiler) { return double(compiler->compiled.size()); }

const char* sp_compile_json(const SpCompiler* compiler) { return compiler->compileJson.c_str(); }

int sp_dump(SpCompiler* compiler, const uint8_t* file, size_t size, const char* name) {
  SpCompiler& c = *compiler;
  const std::string path = name ? name : "song.img";
  // Both results are reset first, so after a failure the dumped source is empty, the file count is
  // 0 and sp_compiler_error holds the reason.
  c.dumped = {};
  c.error.clear();
  try {
    const std::vector<uint8_t> bytes(file, file + size);
    const SongLayout song = parseSongImage(imageFromSongFile(bytes));
    // The machines by the file's names chunk, as songc dump names them (by
    // type without one).
    std::vector<std::string> names;
    // Names are taken only from a non-empty names chunk; otherwise the empty list leaves dumpSong
    // to name the machines by type.
    if (!splitSongFile(bytes).names.empty()) names = songFileMachineNames(bytes, song);
    c.dumped = dumpSong(song, std::filesystem::path(path).filename().string(), names);
    return 1;
  } catch (const SongImageError& e) {
    c.error = path + ": not a valid song image: " + e.what();
  } catch (const std::bad_alloc&) {
    c.error = path + ": not enough memory to dump the song";
  }
  return 0;
}

const char* sp_dumped_source(const SpCompiler* compiler) { return compiler->dumped.source.c_str(); }

int sp_dumped_file_count(const SpCompiler* compiler) { return int(compiler->dumped.files.size()); }

namespace {

const std::pair<std::string, std::vector<uint8_t>>* dumpedFile(const SpCompiler* compiler, int index) {
  const auto& files = compiler->dumped.files;
  // Any index outside 0 to count-1 gives null, so the name and data calls return null and the size
  // call returns 0.
  return index >= 0 && size_t(index) < files.size() ? &files[size_t(index)] : nullptr;
}

}  // namespace

const char* sp_dumped_file_name(const SpCompiler* compiler, int index) {
  const auto* f = dumpedFile(compiler, index);
  return f ? f->first.c_str() : nullptr;
}

const uint8_t* sp_dumped_file_data(const SpCompiler* compiler, int index) {
  const auto* f = dumpedFile(compiler, index);
  return f ? f->second.data() : nullptr;
}

double sp_dumped_file_size(const SpCompiler* compiler, int index) {
  const auto* f = dumpedFile(compiler, index);
  return f ? double(f->second.size()) : 0.0;
}

const char* sp_compiler_error(const SpCompiler* compiler) { return compiler->error.c_str(); }

}  // extern "C"
