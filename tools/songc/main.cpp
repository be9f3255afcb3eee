// songc: turns song sources into song images and back, draws the machine
// graph, summarizes an image and writes the built-in song's C++ source.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/file_system.h"
#include "app/live_playback.h"
#include "app/output_file.h"
#include "app/render_options.h"
#include "app/render_outputs.h"
#include "app/render_report.h"
#include "app/sample_scale.h"
#include "app/song_render.h"
#include "app/song_time.h"
#include "app/standard_output.h"
#include "app/stop_signals.h"
#include "authoring/live_source.h"
#include "authoring/names_file.h"
#include "authoring/song_dump.h"
#include "authoring/song_embed.h"
#include "authoring/song_graph.h"
#include "authoring/song_source.h"
#include "engine/song_window.h"
#include "format/file_read.h"
#include "format/image_builder.h"
#include "format/song_file.h"
#include "format/song_image.h"
#include "format/song_info.h"
#include "songc_options.h"

namespace {

namespace fs = std::filesystem;

// A failure that ends the command with exit status 1 and this message.
struct Failure {
  // run prints this text on standard error, passed through sp::printable, and returns exit status
  // 1.
  std::string message;
};

// A usage error found once the song is known: exit status 2, the message
// and where the help is.
struct UsageFailure {
  // run hands this to songcUsageError together with the command's name, which prints it and yields
  // status 2.
  std::string message;
};

// Reads the whole file with sp::SongImageFileLimit as the size limit, and turns any read failure
// into a Failure naming the path and the reason. dump also uses it for names files.
std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!sp::readFileBytes(path, sp::SongImageFileLimit, bytes, error)) throw Failure{path + ": cannot read: " + error};
  return bytes;
}

// A stop signal (Ctrl-C, SIGTERM, SIGHUP) that arrived while files were written.
struct Stopped {
  // The value StopSignals::pending reported; run prints its name and exits with stopExitStatus of
  // it.
  int signal;
};

// Writes the files of one command, all or none: each is written in full
// under a temporary name in its directory before any takes its place.
struct OutputFiles {
  // paths and contents run in step: entry i of one belongs with entry i of the other, and add
  // always pushes to both.
  std::vector<std::string> paths;
  std::vector<std::string> contents;

  void add(const fs::path& path, std::string content) {
    paths.push_back(path.string());
    contents.push_back(std::move(content));
  }
  // The bytes are copied into a string, so text files and binary files share one list.
  void add(const fs::path& path, std::span<const uint8_t> bytes) { add(path, std::string(bytes.begin(), bytes.end())); }

  // The spans handed to writeOutputs point into contents. A failed write is reported as Stopped
  // when a stop signal is pending. Otherwise it is a Failure naming the file, or naming standard
  // output when that file is "-".
  void write() const {
    std::vector<sp::OutputContent> files;
    for (size_t i = 0; i < paths.size(); ++i)
      files.push_back({paths[i], {reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size()}});
    // Kept alive for the whole write, so that a signal arriving meanwhile shows up in pending()
    // after writeOutputs returns.
    sp::StopSignals stop;
    std::string failed, error;
    if (sp::writeOutputs(files, failed, error)) return;
    if (sp::StopSignals::pending() != 0) throw Stopped{sp::StopSignals::pending()};
    throw Failure{failed == "-" ? "write error on standard output: " + error : failed + ": cannot write: " + error};
  }
};

// A song image file (image, chunks, stored length), read and checked, and
// its machine names (the names chunk's, or by type).
struct ImageFile {
  // The whole file as read. song is parsed from its image part, and names are looked up from these
  // bytes and song together.
  std::vector<uint8_t> bytes;
  sp::SongLayout song;
  std::vector<std::string> names;
  bool named = false;  // the file has a names chunk
};

// A read failure throws from readFile with its own message. Only errors from parsing the image or
// its chunks become "not a valid song image". song is parsed first because the names are looked up
// against it.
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
  // Notes are printed as they are. Warnings get "warning: " before the message, and text() adds
  // their file and line.
  for (const sp::SourceMessage& n : compiled.notes) std::fprintf(stderr, "%s\n", sp::printable(n.text()).c_str());
  for (const sp::SourceMessage& w : compiled.warnings)
    std::fprintf(stderr, "%s\n", sp::printable(sp::SourceMessage{w.file, w.line, "warning: " + w.message}.text()).c_str());
}

// Compiles a song source, printing its warnings.
sp::CompiledSong compile(const std::string& source, const sp::CompileOptions& options = {}) {
  sp::CompiledSong compiled;
  try {
    // Warnings are printed only after a successful compile. A SongSourceError becomes a Failure
    // carrying its full text.
    compiled = sp::compileSongFile(source, options);
  } catch (const sp::SongSourceError& e) {
    throw Failure{e.text()};
  }
  printWarnings(compiled);
  return compiled;
}

void build(const sp::SongcOptions& o) {
  const std::string& output = *o.output;
  // --names and --depfile each write a second file beside the image, so they need a real output
  // path. For example "songc build s.yaml -o - --depfile d" stops here with a usage error.
  if (output == "-" && (o.names || o.depfile))
    throw UsageFailure{std::string(o.names ? "--names" : "--depfile") +
                       " writes a file beside the image: give -o FILE, not standard output"};
  std::error_code ec;
  // The error_code form returns false when a path does not exist yet, as on a first build. So only
  // an existing output that is the source file itself stops the build, and it stops before
  // anything is compiled.
  if (output != "-" && std::filesystem::equivalent(o.input, output, ec))
    throw Failure{output + ": the image would replace the source " + o.input + "; give the image another name"};
  sp::CompileOptions options;
  options.allowOutsidePaths = o.allowOutsidePaths;
  const sp::CompiledSong compiled = compile(o.input, options);
  OutputFiles out;
  // --no-names passes an empty list, so the written file carries no names chunk.
  out.add(output, sp::songFileFromImage(compiled.image, o.noNames ? std::vector<std::string>{} : compiled.machineNames));
  if (o.names)
    out.add(sp::namesFilePath(output), sp::namesFileText(sp::parseSongImage(compiled.image), compiled.machineNames,
                                                         fs::path(output).filename().string()));
  if (o.depfile) {
    // The depfile is one make rule: the absolute image path and a colon, then each input on its
    // own line, each line continued by " \" and indented two spaces. fs::absolute resolves
    // relative paths against the current directory.
    std::string text = depfileEscape(fs::absolute(output).string()) + ":";
    for (const fs::path& input : compiled.inputs) text += " \\\n  " + depfileEscape(fs::absolute(input).string());
    out.add(*o.depfile, text + "\n");
  }
  // Nothing is written until every file's content exists, so a failure in any earlier step leaves
  // no output behind.
  out.write();
}

void dump(const std::string& image, const std::string& directory, const sp::DumpOptions& options) {
  // The image is loaded before the directory is made, so an unreadable image leaves no new
  // directory. create_directories reports no error for a directory that already exists.
  const ImageFile f = loadImage(image);
  const bool toStandardOutput = directory == "-";
  const fs::path dir(directory);
  std::error_code ec;
  if (!toStandardOutput) {
    fs::create_directories(dir, ec);
    if (ec) throw Failure{directory + ": cannot create the directory: " + ec.message()};
  }
  // The source's machine names: the image's own, or, for an image without
  // them, those `songc build --names` left beside it.
  std::vector<std::string> names;
  if (f.named) names = f.names;
  const fs::path namesFile = sp::namesFilePath(image);
  // A names file that exists but cannot be read stops the dump through readFile. One that reads
  // but does not fit the song only warns, and names stays empty. An error while checking for the
  // file counts as no file.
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
  if (toStandardOutput) {
    // Standard output can hold only the source text, so a song with any wave file is refused
    // before anything is written.
    if (!dumped.files.empty())
      throw Failure{image + ": the song has " + std::to_string(dumped.files.size()) +
                    " wave files, which standard output cannot hold beside the source: dump it into a directory (-o DIR)"};
    out.add("-", dumped.source);
    out.write();
    return;
  }
  // Wave files go into the directory under the names dumpSong gives them. The source is named
  // after the image's stem: "drums.img" becomes "drums.yaml" in DIR.
  for (const auto& [name, bytes] : dumped.files) out.add(dir / name, bytes);
  const fs::path source = dir / (fs::path(image).stem().string() + ".yaml");
  out.add(source, dumped.source);
  out.write();
  // Printed only after every file is in place.
  std::printf("%s\n", source.string().c_str());
}

// The stretch and the muted machines of `song` that the options ask for;
// usage errors (a time or a machine that is not there) are thrown as such.
struct Hearing {
  // The frames form a half-open range [startFrame, endFrame), as renderStretch gives them.
  long long startFrame = 0, endFrame = 0;
  // Indexed by machine; true for a machine that is not to be heard once machinesMutedFor has
  // combined --solo and --mute.
  std::vector<bool> muted;
};

Hearing hearing(const sp::SongcOptions& o, const sp::SongLayout& song, const sp::MachineNames& names) {
  Hearing h;
  std::string error;
  std::vector<int> solo, mute;
  // The checks run in order and stop at the first failure, whose message is in error. A bad
  // machine name or time is a usage error, while a failed checkRenderLength is a plain Failure
  // with status 1.
  if (!sp::machineIndices(o.solo, "--solo", song, names, solo, error) ||
      !sp::machineIndices(o.mute, "--mute", song, names, mute, error) ||
      !sp::renderStretch(o, song, h.startFrame, h.endFrame, error))
    throw UsageFailure{error};
  if (!sp::checkRenderLength(o.input, h.endFrame, error)) throw Failure{error};
  h.muted = sp::machinesMutedFor(song, solo, mute);
  return h;
}

sp::CompileOptions compileOptions(const sp::SongcOptions& o) {
  // Only --allow-outside-paths reaches the compiler. render, play and graph all compile through
  // this.
  sp::CompileOptions options;
  options.allowOutsidePaths = o.allowOutsidePaths;
  return options;
}

// songc render: the stretch compiled and rendered in memory, its summary on
// standard output (standard error when the audio goes there), the files
// asked for written as it is rendered, through songplayer's render.
void render(const sp::SongcOptions& o) {
  // The files' formats and rates are checked before the source is compiled.
  std::string error;
  sp::RenderRequest request;
  // -o gives a single output, whose format and rate come from --format, --rate and the file's
  // path. Without -o, those two options are accepted only together with --stems.
  if (o.output) {
    sp::RenderOutput out;
    if (!sp::chooseRenderOutput(o.format, o.rate, *o.output, out, error)) throw UsageFailure{error};
    request.outputs.push_back(out);
  } else if ((o.format || o.rate) && !o.stems) {
    throw UsageFailure{std::string(o.format ? "--format" : "--rate") + " goes with -o FILE or --stems DIR"};
  }
  sp::RenderOutput stemLike;
  // stemLike is chosen with an empty path and is the pattern of format and rate for every stem
  // file.
  if (o.stems && !sp::chooseRenderOutput(o.format, o.rate, "", stemLike, error)) throw UsageFailure{error};
  const sp::CompiledSong compiled = compile(o.input, compileOptions(o));
  const sp::SongLayout song = sp::parseSongImage(compiled.image);
  const Hearing h = hearing(o, song, compiled.machineNames);
  sp::StemDirectory stemDirectory;
  if (o.stems) {
    std::error_code ec;
    // The stem directory is made only after the source has compiled and the stretch has been
    // checked. If the engine or the render fails, removeIfEmpty below takes the directory away
    // again while it is still empty.
    stemDirectory.create(*o.stems, ec);
    if (ec) throw Failure{*o.stems + ": cannot create the directory: " + ec.message()};
    for (const sp::RenderOutput& stem : sp::stemOutputs(song, compiled.machineNames, *o.stems, stemLike))
      request.outputs.push_back(stem);
  }
  // When the audio goes to standard output, the console is standard error, so the summary never
  // mixes into the audio stream.
  const bool audioOnStdout = o.output && (*o.output == "-" || sp::fs_ops::isStandardOutputStream(*o.output));
  request.startFrame = h.startFrame;
  request.endFrame = h.endFrame;
  request.gain = sp::gainFactor(o.gainDb);
  request.muted = h.muted;
  request.progress = sp::ProgressStyle::None;
  request.console = audioOnStdout ? stderr : stdout;
  const std::unique_ptr<sp::Engine> engine =
      sp::makeRenderEngine(song, o.threads.value_or(sp::defaultRenderThreads()), o.input, error);
  if (!engine) {
    stemDirectory.removeIfEmpty();
    throw Failure{error};
  }
  sp::StopSignals stop;
  sp::RenderReport report;
  sp::RenderResult result;
  // A failed render counts as Stopped when a stop signal is pending, so an interrupted render
  // exits with the signal's status rather than with 1.
  if (!sp::renderSong(*engine, request, &report, result, error)) {
    stemDirectory.removeIfEmpty();
    if (sp::StopSignals::pending() != 0) throw Stopped{sp::StopSignals::pending()};
    throw Failure{error};
  }
  // Prints one line: the stretch as stretchText gives it, a colon, then the report's summary line.
  std::fprintf(request.console, "%s: %s\n", sp::stretchText(song, h.startFrame, h.endFrame).c_str(),
               report.summary().line().c_str());
  // The check takes --gain's value in dB; an empty string means there is no warning.
  const std::string warning = report.clippingWarning(o.gainDb);
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
}

// The ticks of `song` that hold the frames [startFrame, endFrame), with the
// muted machines: what songc play plays (from `skipFrames` into the first tick).
sp::SongWindow tickWindow(const sp::SongLayout& song, const Hearing& h, int& skipFrames) {
  sp::SongWindow w;
  // firstTick is the tick that tickAfterFrames gives for startFrame frames from tick 0.
  w.firstTick = sp::tickAfterFrames(song, 0, h.startFrame);
  w.endTick =
      std::min(sp::tickAfterFrames(song, 0, std::max(h.endFrame - 1, h.startFrame)) + 1, std::max(song.totalTicks, 0));
  w.muted = h.muted;
  // How far startFrame lies past firstTick's first frame. If framesBeforeTick gives 200 and
  // startFrame is 250, playback skips 50 frames into that tick.
  skipFrames = int(h.startFrame - sp::framesBeforeTick(song, w.firstTick));
  return w;
}

// songc play: the stretch through the sound card; with --watch, compiled
// again whenever the source or a wave file changes, and played on from the
// bar being heard.
int play(const sp::SongcOptions& o) {
  sp::LiveSource live(o.input, compileOptions(o));
  // The source is compiled once here; a failure ends play with status 1 before playLive is
  // reached.
  if (!live.start()) throw Failure{live.errors()};
  printWarnings(live.song());
  sp::WindowedSong song;
  // The image is held as a shared const vector, so the player can keep it while a reload builds
  // the next one.
  song.image = std::make_shared<const std::vector<uint8_t>>(live.song().image);
  const sp::SongLayout layout = sp::parseSongImage(*song.image);
  const Hearing h = hearing(o, layout, live.song().machineNames);
  // window is where playing begins and loopWindow is the whole stretch; at the start both are the
  // same, and so are their skip counts.
  song.window = song.loopWindow = tickWindow(layout, h, song.skipFrames);
  song.loopSkipFrames = song.skipFrames;
  std::printf("songc play - %s: %s%s%s\n", fs::path(o.input).filename().string().c_str(),
              sp::stretchText(layout, h.startFrame, h.endFrame).c_str(), o.loop ? ", looped" : "",
              o.watch ? ", watching the source" : "");
  std::fputs(" Escape stops\n\n", stdout);
  std::fflush(stdout);
  sp::LivePlaybackOptions how;
  how.audioDevice = o.audioDevice.value_or("");
  how.loop = o.loop;
  // Converts milliseconds to frames at sp::SampleRate; the +500 rounds to the nearest frame, and
  // the long long keeps the product from overflowing int.
  how.latencyFrames = int(((long long)o.latencyMs.value_or(2000) * sp::SampleRate + 500) / 1000);
  if (o.watch)
    how.reload = [&](int heardBar) -> std::optional<sp::WindowedSong> {
      const sp::LiveSource::Change change = live.poll();
      if (change == sp::LiveSource::Change::None) return std::nullopt;
      std::fputs("\n", stdout);
      std::fflush(stdout);
      // On a failed compile only the errors are printed; nullopt leaves the player with the song
      // it already has.
      if (change == sp::LiveSource::Change::Failed) {
        std::fprintf(stderr, "%s\n(still playing the last version that compiled)\n", sp::printable(live.errors()).c_str());
        return std::nullopt;
      }
      printWarnings(live.song());
      sp::WindowedSong fresh;
      fresh.image = std::make_shared<const std::vector<uint8_t>>(live.song().image);
      const sp::SongLayout next = sp::parseSongImage(*fresh.image);
      try {
        // The new source may no longer hold a --solo or --mute machine, or the asked stretch.
        // hearing then throws, and the old song keeps playing.
        const Hearing all = hearing(o, next, live.song().machineNames);
        fresh.loopWindow = tickWindow(next, all, fresh.loopSkipFrames);
        // On from the bar being heard, within the stretch.
        Hearing from = all;
        // The heard bar is clamped into the new stretch, from the bar of its first tick to the bar
        // of its last. With a stretch over bars 3 to 6, a heard bar 9 resumes at bar 6 and a heard
        // bar 1 at bar 3.
        const int bar = std::clamp(heardBar, sp::barOfTick(next, fresh.loopWindow.firstTick),
                                   sp::barOfTick(next, std::max(fresh.loopWindow.endTick - 1, fresh.loopWindow.firstTick)));
        // Playing resumes at the start of that bar, but never before the stretch's own start
        // frame.
        from.startFrame = std::max(all.startFrame, sp::framesBeforeTick(next, sp::barStartTick(next, bar)));
        fresh.window = tickWindow(next, from, fresh.skipFrames);
      } catch (const Failure& f) {
        std::fprintf(stderr, "%s\n(still playing the last version)\n", sp::printable(f.message).c_str());
        return std::nullopt;
      } catch (const UsageFailure& f) {
        std::fprintf(stderr, "%s\n(still playing the last version)\n", sp::printable(f.message).c_str());
        return std::nullopt;
      }
      std::printf("compiled again: playing from bar %d\n", sp::barOfTick(next, fresh.window.firstTick));
      return fresh;
    };
  // playLive's status becomes play's, and run returns it as the process's status.
  return sp::playLive(std::move(song), how);
}

void graph(const sp::SongcOptions& o) {
  // The extension decides: ".yaml" or ".yml" is compiled as a source and anything else is read as
  // an image. The comparison is case-sensitive, so ".YAML" is read as an image.
  const std::string ext = fs::path(o.input).extension().string();
  ImageFile f;
  std::vector<std::string> machineNames;
  if (ext == ".yaml" || ext == ".yml") {
    const sp::CompiledSong compiled = compile(o.input, compileOptions(o));
    f.bytes = compiled.image;
    f.song = sp::parseSongImage(f.bytes);
    machineNames = compiled.machineNames;
  } else {
    f = loadImage(o.input);
    machineNames = f.names;
  }
  const std::string dot = sp::songGraphDot(f.song, fs::path(o.input).filename().string(), machineNames);
  // With no -o, or with "-", the DOT text goes straight to standard output without OutputFiles.
  if (!o.output || *o.output == "-") {
    std::fwrite(dot.data(), 1, dot.size(), stdout);
    return;
  }
  OutputFiles out;
  out.add(*o.output, dot);
  out.write();
}

int run(int argc, char** argv) {
  const sp::SongcParse parsed = sp::parseSongcOptions(argc, argv);
  // Set for --help, --version and usage errors, whose text parseSongcOptions has already printed.
  if (parsed.exitStatus) return *parsed.exitStatus;
  const sp::SongcOptions& o = parsed.options;
  try {
    switch (o.command) {
      case sp::SongcCommand::Build: build(o); break;
      case sp::SongcCommand::Render: render(o); break;
      case sp::SongcCommand::Play: return play(o);
      case sp::SongcCommand::Dump: {
        sp::DumpOptions dumpOptions;
        dumpOptions.units = o.units;
        // parseSongcOptions refuses dump and embed without -o, so *o.output holds a value here.
        dump(o.input, *o.output, dumpOptions);
        break;
      }
      case sp::SongcCommand::Graph: graph(o); break;
      case sp::SongcCommand::Info: {
        const ImageFile f = loadImage(o.input);
        std::printf("Song: %s\n%s", fs::path(o.input).filename().string().c_str(),
                    sp::describeSong(f.song, f.names).c_str());
        break;
      }
      case sp::SongcCommand::Embed: {
        const ImageFile f = loadImage(o.input);
        OutputFiles out;
        out.add(*o.output, sp::embedSongSource(f.bytes, fs::path(o.input).filename().string()));
        out.write();
        break;
      }
      case sp::SongcCommand::None: break;
    }
  } catch (const Failure& f) {
    // Each kind of failure maps to its own exit status: Failure gives 1, UsageFailure gives 2
    // through songcUsageError, and Stopped gives the signal's status.
    std::fprintf(stderr, "%s\n", sp::printable(f.message).c_str());
    return 1;
  } catch (const UsageFailure& f) {
    return sp::songcUsageError(f.message, sp::commandName(o.command));
  } catch (const Stopped& s) {
    std::fprintf(stderr, "stopped by %s: no file written\n", sp::signalName(s.signal).c_str());
    return sp::stopExitStatus(s.signal);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // status stays 1 when an exception escapes run. finishStandardOutput receives the status, and
  // its result is the exit status.
  int status = 1;
  try {
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "error: not enough memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  }
  return sp::finishStandardOutput(status);
}
