// songc: turns song sources into song images and back, draws the machine
// graph, summarizes an image and writes the built-in song's C++ source.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/file_system.h"
#include "app/live_playback.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/render_outputs.h"
#include "app/render_report.h"
#include "app/stop_signals.h"
#include "authoring/live_source.h"
#include "authoring/names_file.h"
#include "authoring/song_dump.h"
#include "authoring/song_embed.h"
#include "authoring/song_graph.h"
#include "authoring/song_source.h"
#include "engine/file_read.h"
#include "engine/image_builder.h"
#include "engine/song_file.h"
#include "engine/song_image.h"
#include "engine/song_info.h"
#include "engine/song_window.h"

namespace {

namespace fs = std::filesystem;

// A failure that ends the command with exit status 1 and this message.
struct Failure {
  std::string message;
};

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!sp::readFileBytes(path, sp::SongImageFileLimit, bytes, error)) throw Failure{path + ": cannot read: " + error};
  return bytes;
}

// A usage error found after parsing: exit status 2 and this message.
struct UsageError {
  std::string message;
};

// A stop signal (Ctrl-C, SIGTERM, SIGHUP) that arrived while files were written.
struct Stopped {
  int signal;
};

// Writes the files of one command, all or none: each is written in full
// under a temporary name in its directory before any takes its place.
struct OutputFiles {
  std::vector<std::string> paths;
  std::vector<std::string> contents;

  void add(const fs::path& path, std::string content) {
    paths.push_back(path.string());
    contents.push_back(std::move(content));
  }
  void add(const fs::path& path, std::span<const uint8_t> bytes) { add(path, std::string(bytes.begin(), bytes.end())); }

  void write() const {
    std::vector<sp::OutputContent> files;
    for (size_t i = 0; i < paths.size(); ++i)
      files.push_back({paths[i], {reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size()}});
    sp::StopSignals stop;
    std::string failed, error;
    if (sp::writeOutputs(files, failed, error)) return;
    if (sp::StopSignals::pending() != 0) throw Stopped{sp::StopSignals::pending()};
    throw Failure{failed + ": cannot write: " + error};
  }
};

// A song image file (image, chunks, stored length), read and checked, and
// its machine names (the names chunk's, or by type).
struct ImageFile {
  std::vector<uint8_t> bytes;
  sp::SongLayout song;
  std::vector<std::string> names;
  bool named = false;  // the file has a names chunk
};

ImageFile loadImage(const std::string& path) {
  ImageFile f;
  f.bytes = readFile(path);
  try {
    f.song = sp::parseSongImage(sp::imageFromSongFile(f.bytes));
    f.names = sp::songFileMachineNames(f.bytes, f.song);
    f.named = !sp::splitSongFile(f.bytes).names.empty();
  } catch (const sp::SongImageError& e) {
    throw Failure{path + ": not a valid song image: " + e.what()};
  }
  return f;
}

std::string depfileEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// The notes of what was done to the sound files, then the warnings.
void printWarnings(const sp::CompiledSong& compiled) {
  for (const sp::SourceMessage& n : compiled.notes) std::fprintf(stderr, "%s\n", n.text().c_str());
  for (const sp::SourceMessage& w : compiled.warnings)
    std::fprintf(stderr, "%s\n", sp::SourceMessage{w.file, w.line, "warning: " + w.message}.text().c_str());
}

// Compiles a song source, printing its warnings.
sp::CompiledSong compile(const std::string& source, const sp::CompileOptions& options = {}) {
  sp::CompiledSong compiled;
  try {
    compiled = sp::compileSongFile(source, options);
  } catch (const sp::SongSourceError& e) {
    throw Failure{e.what()};
  }
  printWarnings(compiled);
  return compiled;
}

void build(const std::string& source, const std::string& output, const std::string& depfile, bool names, bool noNames,
           const sp::CompileOptions& options) {
  const sp::CompiledSong compiled = compile(source, options);
  OutputFiles out;
  out.add(output, sp::songFileFromImage(compiled.image, noNames ? std::vector<std::string>{} : compiled.machineNames));
  if (names)
    out.add(sp::namesFilePath(output), sp::namesFileText(sp::parseSongImage(compiled.image), compiled.machineNames,
                                                         fs::path(output).filename().string()));
  if (!depfile.empty()) {
    std::string text = depfileEscape(fs::absolute(output).string()) + ":";
    for (const fs::path& input : compiled.inputs) text += " \\\n  " + depfileEscape(fs::absolute(input).string());
    out.add(depfile, text + "\n");
  }
  out.write();
}

void dump(const std::string& image, const std::string& directory, const sp::DumpOptions& options) {
  const ImageFile f = loadImage(image);
  const fs::path dir(directory);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Failure{directory + ": cannot create the directory: " + ec.message()};
  // The source's machine names: the image's own, or, for an image without
  // them, those `songc build --names` left beside it.
  std::vector<std::string> names;
  if (f.named) names = f.names;
  const fs::path namesFile = sp::namesFilePath(image);
  if (!f.named && fs::exists(namesFile, ec)) {
    std::string problem;
    const std::vector<uint8_t> text = readFile(namesFile.string());
    if (auto read = sp::readNamesFile(std::string(text.begin(), text.end()), f.song, problem)) names = std::move(*read);
    else
      std::fprintf(stderr, "%s: warning: not used, %s; the machines are named by type\n", namesFile.string().c_str(),
                   problem.c_str());
  }
  const sp::DumpedSong dumped = sp::dumpSong(f.song, fs::path(image).filename().string(), names, options);
  OutputFiles out;
  for (const auto& [name, bytes] : dumped.files) out.add(dir / name, bytes);
  const fs::path source = dir / (fs::path(image).stem().string() + ".yaml");
  out.add(source, dumped.source);
  out.write();
  std::printf("%s\n", source.string().c_str());
}

// What to hear of a song: bars and solo machines, as the command line gives them.
struct WindowOptions {
  int fromBar = 1;
  int toBar = 0;  // 0: the last bar
  std::vector<std::string> solo;
};

// The window of `song` that `w` asks for; the solo machines by the source's names.
sp::SongWindow songWindow(const sp::SongLayout& song, const std::vector<std::string>& names, const WindowOptions& w) {
  std::vector<int> solo;
  for (const std::string& name : w.solo) {
    const auto it = std::find(names.begin() + 1, names.end(), name);
    if (it == names.end())
      throw Failure{"--solo: the song has no machine '" + name + "'; its machines are " + [&] {
        std::string list;
        for (size_t i = 1; i < names.size(); ++i) list += (i > 1 ? ", " : "") + names[i];
        return list;
      }()};
    solo.push_back(int(it - names.begin()));
  }
  const int lastBar = sp::barOfTick(song, std::max(song.totalTicks, 1) - 1);
  const int toBar = w.toBar > 0 ? w.toBar : lastBar;
  if (w.fromBar > lastBar || toBar < w.fromBar)
    throw Failure{"bars " + std::to_string(w.fromBar) + ".." + std::to_string(toBar) + ": the song has bars 1.." +
                  std::to_string(lastBar)};
  return sp::barWindow(song, w.fromBar, toBar, solo);
}

// "bars 5-8 of 136 (ticks 128..256, 7.01 s)"
std::string windowText(const sp::SongLayout& song, const sp::SongWindow& window) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s",
                double(sp::framesOfTicks(song, window.firstTick, window.endTick)) / double(sp::SampleRate));
  return "bars " + std::to_string(sp::barOfTick(song, window.firstTick)) + "-" +
         std::to_string(sp::barOfTick(song, window.endTick - 1)) + " of " +
         std::to_string(sp::barOfTick(song, std::max(song.totalTicks, 1) - 1)) + " (ticks " +
         std::to_string(window.firstTick) + ".." + std::to_string(window.endTick) + ", " + seconds + ")";
}

// What songc render writes: -o FILE, --format NAME, --rate HZ.
struct RenderFileOptions {
  std::string output;  // empty: none, only the summary
  std::optional<std::string> format, rate;
};

// songc render: the window compiled and rendered in memory, its summary on
// standard output (standard error when the audio goes there), the file
// written as it is rendered when asked for, through the same writers as
// songplayer's (any of its formats and rates).
void render(const std::string& source, const RenderFileOptions& file, const WindowOptions& w,
            const sp::CompileOptions& options) {
  // The file's format and rate are checked before the source is compiled.
  std::vector<sp::RenderOutput> outputs;
  std::string error;
  if (!file.output.empty()) {
    sp::RenderOutput out;
    if (!sp::chooseRenderOutput(file.format, file.rate, file.output, out, error)) throw UsageError{error};
    outputs.push_back(out);
  } else if (file.format || file.rate) {
    throw UsageError{std::string(file.format ? "--format" : "--rate") + " is for the file: add -o FILE"};
  }
  const bool audioOnStdout = !file.output.empty() && (file.output == "-" || sp::fs_ops::isStandardOutputStream(file.output));
  const sp::CompiledSong compiled = compile(source, options);
  const sp::SongLayout song = sp::parseSongImage(compiled.image);
  const sp::SongWindow window = songWindow(song, compiled.machineNames, w);
  sp::RenderRequest request;
  request.outputs = outputs;
  request.startFrame = sp::framesOfTicks(song, 0, window.firstTick);
  request.endFrame = request.startFrame + sp::framesOfTicks(song, window.firstTick, window.endTick);
  request.muted = window.muted;
  request.progress = sp::ProgressStyle::None;
  request.console = stderr;
  sp::StopSignals stop;
  sp::Engine engine(song);
  sp::RenderReport report;
  sp::RenderResult result;
  if (!sp::renderSong(engine, request, &report, result, error)) {
    if (sp::StopSignals::pending() != 0) throw Stopped{sp::StopSignals::pending()};
    throw Failure{error};
  }
  std::fprintf(audioOnStdout ? stderr : stdout, "%s: %s\n", windowText(song, window).c_str(),
               report.summary().line().c_str());
}

// songc play: the window through the sound card; with `watch`, compiled again
// whenever the source or a wave file changes, and played on from the bar
// being heard.
int play(const std::string& source, const WindowOptions& w, bool loop, bool watch, const sp::CompileOptions& options,
         const std::string& device) {
  sp::LiveSource live(source, options);
  if (!live.start()) throw Failure{live.errors()};
  printWarnings(live.song());
  sp::WindowedSong song;
  song.image = std::make_shared<const std::vector<uint8_t>>(live.song().image);
  const sp::SongLayout layout = sp::parseSongImage(*song.image);
  song.window = song.loopWindow = songWindow(layout, live.song().machineNames, w);
  std::printf("songc play - %s: %s%s%s\n", fs::path(source).filename().string().c_str(),
              windowText(layout, song.window).c_str(), loop ? ", looped" : "", watch ? ", watching the source" : "");
  std::fputs(" Escape stops\n\n", stdout);
  std::fflush(stdout);
  sp::LivePlaybackOptions how;
  how.audioDevice = device;
  how.loop = loop;
  if (watch)
    how.reload = [&](int heardBar) -> std::optional<sp::WindowedSong> {
      const sp::LiveSource::Change change = live.poll();
      if (change == sp::LiveSource::Change::None) return std::nullopt;
      std::fputs("\n", stdout);
      std::fflush(stdout);
      if (change == sp::LiveSource::Change::Failed) {
        std::fprintf(stderr, "%s\n(still playing the last version that compiled)\n", live.errors().c_str());
        return std::nullopt;
      }
      printWarnings(live.song());
      sp::WindowedSong fresh;
      fresh.image = std::make_shared<const std::vector<uint8_t>>(live.song().image);
      const sp::SongLayout next = sp::parseSongImage(*fresh.image);
      try {
        fresh.loopWindow = songWindow(next, live.song().machineNames, w);
        WindowOptions from = w;
        from.fromBar = std::clamp(heardBar, w.fromBar, sp::barOfTick(next, fresh.loopWindow.endTick - 1));
        fresh.window = songWindow(next, live.song().machineNames, from);
      } catch (const Failure& f) {
        std::fprintf(stderr, "%s\n(still playing the last version)\n", f.message.c_str());
        return std::nullopt;
      }
      std::printf("compiled again: playing from bar %d\n", sp::barOfTick(next, fresh.window.firstTick));
      return fresh;
    };
  return sp::playLive(std::move(song), how);
}

int run(int argc, char** argv) {
  CLI::App app{"songc: builds song images from song sources and takes them apart again.", "songc"};
  // Options start with '-' everywhere (CLI11 on Windows would also take
  // "/name" for one, and a path such as /songs/a.yaml is a file); the
  // subcommands inherit this.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("songc ") + sp::ProgramVersion);
  app.require_subcommand(1);

  std::string source, image, output, depfile;
  bool names = false;
  sp::CompileOptions compileOptions;
  const char* outsideHelp = "Read wave files anywhere, not only in the source's directory and below it";
  auto* buildCmd = app.add_subcommand("build", "Compile a song source into a song image file");
  buildCmd->add_option("SOURCE", source, "Song source (YAML)")->required();
  buildCmd->add_option("-o,--output", output, "Song image file to write")->required();
  buildCmd->add_option("--depfile", depfile, "Also write a make-style list of the files the image was built from");
  bool noNames = false;
  buildCmd->add_flag("--no-names", noNames,
                     "Leave the machine names out of the image (for players older than the names chunk)");
  buildCmd->add_flag("--names", names, "Also write IMAGE.names.yaml with the machine names beside the image");
  buildCmd->add_flag("--allow-outside-paths", compileOptions.allowOutsidePaths, outsideHelp);

  WindowOptions window;
  auto addWindowOptions = [&](CLI::App* cmd) {
    cmd->add_option("--from", window.fromBar, "First bar to hear (bars of four beats, from 1)")->check(CLI::PositiveNumber);
    cmd->add_option("--to", window.toBar, "Last bar to hear (default: the last bar of the song)")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--allow-outside-paths", compileOptions.allowOutsidePaths, outsideHelp);
  };
  auto* renderCmd = app.add_subcommand(
      "render", "Compile a song source and render it, or some bars of it, printing peak, loudness and clipping");
  renderCmd->add_option("SOURCE", source, "Song source (YAML)")->required();
  RenderFileOptions renderFile;
  renderCmd->add_option("-o,--output", renderFile.output,
                        "Audio file to write, - for standard output (default: none, only the summary); its "
                        "extension picks the format: .wav, .flac, .ogg, .opus, .mp3");
  renderCmd->add_option("--format", renderFile.format,
                        "Format of the file: wav, wav24, wavf, flac, flac24, ogg, opus, mp3 (as songplayer's)");
  renderCmd->add_option("--rate", renderFile.rate,
                        "Sample rate of the file in Hz (48000, 48k; default 44100): other rates are resampled");
  renderCmd->add_option("--solo", window.solo, "Hear only this machine and its way to the master (may be repeated)");
  addWindowOptions(renderCmd);

  bool loop = false, watch = false;
  std::string device;
  auto* playCmd =
      app.add_subcommand("play", "Compile a song source and play it, or some bars of it, through the sound card");
  playCmd->add_option("SOURCE", source, "Song source (YAML)")->required();
  playCmd->add_option("--solo", window.solo, "Hear only this machine and its way to the master (may be repeated)");
  playCmd->add_flag("--loop", loop, "Play the bars over and over");
  playCmd->add_flag("--watch", watch, "Compile again whenever the source or a wave file changes, and play on from that bar");
  playCmd->add_option("--audio-device", device, "Output device (songplayer --list-devices names them)");
  addWindowOptions(playCmd);

  auto* dumpCmd = app.add_subcommand("dump", "Write a song image back as a song source and its wave files");
  dumpCmd->add_option("IMAGE", image, "Song image file")->required();
  dumpCmd->add_option("-o,--output", output, "Directory for the source and the wave files")->required();
  sp::DumpOptions dumpOptions;
  dumpCmd->add_flag("--units", dumpOptions.units,
                    "Write values in Hz, ms, st, % and dB and places in bars and beats (17:1) where they read back exactly");

  auto* graphCmd = app.add_subcommand("graph", "Print the machine graph as Graphviz DOT");
  graphCmd->add_option("IMAGE", image, "Song image file, or a song source (.yaml) to show its machine names")->required();
  graphCmd->add_option("-o,--output", output, "Write the DOT text to this file instead");
  graphCmd->add_flag("--allow-outside-paths", compileOptions.allowOutsidePaths, outsideHelp);

  auto* infoCmd = app.add_subcommand("info", "Print the song's tempo, length, machines and connections");
  infoCmd->add_option("IMAGE", image, "Song image file")->required();

  auto* embedCmd = app.add_subcommand("embed", "Write the C++ source that builds a song image into songplayer");
  embedCmd->add_option("IMAGE", image, "Song image file")->required();
  embedCmd->add_option("-o,--output", output, "C++ source file to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "error: " << e.what() << "\n\n" << app.help();
    return 2;
  }

  try {
    if (*buildCmd) {
      build(source, output, depfile, names, noNames, compileOptions);
    } else if (*renderCmd) {
      render(source, renderFile, window, compileOptions);
    } else if (*playCmd) {
      return play(source, window, loop, watch, compileOptions, device);
    } else if (*dumpCmd) {
      dump(image, output, dumpOptions);
    } else if (*graphCmd) {
      const std::string ext = fs::path(image).extension().string();
      ImageFile f;
      std::vector<std::string> machineNames;
      if (ext == ".yaml" || ext == ".yml") {
        const sp::CompiledSong compiled = compile(image, compileOptions);
        f.bytes = compiled.image;
        f.song = sp::parseSongImage(f.bytes);
        machineNames = compiled.machineNames;
      } else {
        f = loadImage(image);
        machineNames = f.names;
      }
      const std::string dot = sp::songGraphDot(f.song, fs::path(image).filename().string(), machineNames);
      if (output.empty()) {
        std::fwrite(dot.data(), 1, dot.size(), stdout);
      } else {
        OutputFiles out;
        out.add(output, dot);
        out.write();
      }
    } else if (*infoCmd) {
      const ImageFile f = loadImage(image);
      std::printf("Song: %s\n%s", fs::path(image).filename().string().c_str(), sp::describeSong(f.song, f.names).c_str());
    } else if (*embedCmd) {
      const ImageFile f = loadImage(image);
      OutputFiles out;
      out.add(output, sp::embedSongSource(f.bytes, fs::path(image).filename().string()));
      out.write();
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s\n", f.message.c_str());
    return 1;
  } catch (const UsageError& u) {
    std::fprintf(stderr, "error: %s\n", u.message.c_str());
    return 2;
  } catch (const Stopped& s) {
    std::fprintf(stderr, "stopped by %s: no file written\n", sp::signalName(s.signal).c_str());
    return sp::stopExitStatus(s.signal);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
