// songc: turns song sources into song images and back, draws the machine
// graph, summarizes an image and writes the built-in song's C++ source.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/output_file.h"
#include "app/stop_signals.h"
#include "authoring/song_dump.h"
#include "authoring/song_embed.h"
#include "authoring/song_graph.h"
#include "authoring/song_source.h"
#include "engine/file_read.h"
#include "engine/image_builder.h"
#include "engine/song_image.h"
#include "engine/song_info.h"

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

// A song image file (image + stored length), read and checked.
struct ImageFile {
  std::vector<uint8_t> bytes;
  sp::SongLayout song;
};

ImageFile loadImage(const std::string& path) {
  ImageFile f;
  f.bytes = readFile(path);
  try {
    f.song = sp::parseSongImage(sp::imageFromSongFile(f.bytes));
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

// Compiles a song source, printing its warnings.
sp::CompiledSong compile(const std::string& source) {
  sp::CompiledSong compiled;
  try {
    compiled = sp::compileSongFile(source);
  } catch (const sp::SongSourceError& e) {
    throw Failure{e.what()};
  }
  for (const sp::SourceMessage& w : compiled.warnings)
    std::fprintf(stderr, "%s\n", sp::SourceMessage{w.file, w.line, "warning: " + w.message}.text().c_str());
  return compiled;
}

void build(const std::string& source, const std::string& output, const std::string& depfile) {
  const sp::CompiledSong compiled = compile(source);
  OutputFiles out;
  out.add(output, sp::songFileFromImage(compiled.image));
  if (!depfile.empty()) {
    std::string text = depfileEscape(fs::absolute(output).string()) + ":";
    for (const fs::path& input : compiled.inputs) text += " \\\n  " + depfileEscape(fs::absolute(input).string());
    out.add(depfile, text + "\n");
  }
  out.write();
}

void dump(const std::string& image, const std::string& directory) {
  const ImageFile f = loadImage(image);
  const fs::path dir(directory);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Failure{directory + ": cannot create the directory: " + ec.message()};
  const sp::DumpedSong dumped = sp::dumpSong(f.song, fs::path(image).filename().string());
  OutputFiles out;
  for (const auto& [name, bytes] : dumped.files) out.add(dir / name, bytes);
  const fs::path source = dir / (fs::path(image).stem().string() + ".yaml");
  out.add(source, dumped.source);
  out.write();
  std::printf("%s\n", source.string().c_str());
}

int run(int argc, char** argv) {
  CLI::App app{"songc: builds song images from song sources and takes them apart again.", "songc"};
  app.set_version_flag("--version", std::string("songc ") + sp::ProgramVersion);
  app.require_subcommand(1);

  std::string source, image, output, depfile;
  auto* buildCmd = app.add_subcommand("build", "Compile a song source into a song image file");
  buildCmd->add_option("SOURCE", source, "Song source (YAML)")->required();
  buildCmd->add_option("-o,--output", output, "Song image file to write")->required();
  buildCmd->add_option("--depfile", depfile, "Also write a make-style list of the files the image was built from");

  auto* dumpCmd = app.add_subcommand("dump", "Write a song image back as a song source and its wave files");
  dumpCmd->add_option("IMAGE", image, "Song image file")->required();
  dumpCmd->add_option("-o,--output", output, "Directory for the source and the wave files")->required();

  auto* graphCmd = app.add_subcommand("graph", "Print the machine graph as Graphviz DOT");
  graphCmd->add_option("IMAGE", image, "Song image file, or a song source (.yaml) to show its machine names")->required();
  graphCmd->add_option("-o,--output", output, "Write the DOT text to this file instead");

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
      build(source, output, depfile);
    } else if (*dumpCmd) {
      dump(image, output);
    } else if (*graphCmd) {
      const std::string ext = fs::path(image).extension().string();
      ImageFile f;
      std::vector<std::string> names;
      if (ext == ".yaml" || ext == ".yml") {
        const sp::CompiledSong compiled = compile(image);
        f.bytes = compiled.image;
        f.song = sp::parseSongImage(f.bytes);
        names = compiled.machineNames;
      } else {
        f = loadImage(image);
      }
      const std::string dot = sp::songGraphDot(f.song, fs::path(image).filename().string(), names);
      if (output.empty()) {
        std::fwrite(dot.data(), 1, dot.size(), stdout);
      } else {
        OutputFiles out;
        out.add(output, dot);
        out.write();
      }
    } else if (*infoCmd) {
      const ImageFile f = loadImage(image);
      std::printf("Song: %s\n%s", fs::path(image).filename().string().c_str(), sp::describeSong(f.song).c_str());
    } else if (*embedCmd) {
      const ImageFile f = loadImage(image);
      OutputFiles out;
      out.add(output, sp::embedSongSource(f.bytes, fs::path(image).filename().string()));
      out.write();
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s\n", f.message.c_str());
    return 1;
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
