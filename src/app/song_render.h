#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_format.h"
#include "engine/engine.h"

namespace sp {

// One file of a render: the mix, or one machine's stem.
struct RenderOutput {
  std::string path;  // "-": standard output
  AudioFormat format = AudioFormat::Wav16;
  int machine = 0;                         // 0: the mix (the master); 1..N-1: that machine's stem
  std::optional<int> rate = std::nullopt;  // the sample rate asked for, Hz; nothing: the format's own (outputRateFor)
};

// How the render shows its progress.
enum class ProgressStyle {
  None,      // nothing
  Stars,     // the 60-star bar, byte for byte as it always was
  Terminal,  // the same bar redrawn with percent and time left
};

// What to render.
struct RenderRequest {
  std::vector<RenderOutput> outputs;
  long long startFrame = 0;  // the stretch of the song, in frames from its start
  long long endFrame = 0;    // exclusive; at most the song's length
  double gain = 1.0;         // amplitude factor on the mix before conversion
  std::vector<bool> muted;   // machines to mute, one flag per machine (machinesMutedFor); empty: none
  std::string title;         // tagged into FLAC and Ogg files
  ProgressStyle progress = ProgressStyle::Stars;
  std::string announce;         // printed on `console` before the files are opened
  std::FILE* console = stdout;  // the progress bar's stream
};

// What the render measured.
struct RenderResult {
  long long frames = 0;  // frames written to each file
  double seconds = 0;    // render time
};

// Renders the frames [startFrame, endFrame) of the song of `engine` (fresh,
// at tick 0) into every output: the engine runs silently up to the start, so
// that the files hold exactly that stretch of the whole render (with the
// `muted` machines silent from the first tick on). Each block
// of the mix is scaled by `gain` (float(x x gain); 1 changes nothing) and
// converted at the tick's master volume; `measure`, when given, sees each
// block of the mix as written. All files are written side by side and put in
// place only when all are complete. A stop signal ends the render after the
// current block. False with `error` set ("cannot write FILE: reason",
// "stopped by SIGINT: ...", "not enough memory to render into FILE": under a
// memory limit it checks that the coders and the render find room before
// they are set up) and no partial regular file left behind. The progress bar
// names the first output's format.
class RenderMeter {
 public:
  virtual ~RenderMeter() = default;
  virtual void add(const float* block, int frames, int masterVolume) = 0;
};
bool renderSong(Engine& engine, const RenderRequest& request, RenderMeter* measure, RenderResult& result,
                std::string& error);

// The engine of a render: `song`'s machines, rendering with `threads`
// threads. Nothing with `error` set ("SONG: not enough memory to ...") when
// memory runs short.
std::unique_ptr<Engine> makeRenderEngine(const SongLayout& song, int threads, const std::string& songName,
                                         std::string& error);

// The progress line for a terminal: " Rendering WAV [****....] 42%  0:07 left",
// with the format's label ("WAV", "FLAC", formatInfo) in it.
std::string terminalProgressLine(const char* label, int stars, double fraction, double secondsLeft);

}  // namespace sp
