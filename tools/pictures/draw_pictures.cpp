// draw_pictures: the pictures of docs/song-format.md, drawn from the engine's
// own code as SVG files:
//   drum-layers.svg       the drum synth's three layers, each rendered by the
//                         engine from one trigger, with the envelope shapes
//   adsr.svg              the poly synth's amplitude envelope, stage by stage
//   filter-responses.svg  the poly synth's six filter types and the stereo
//                         filter's four modes, measured from their coefficients
//                         and impulse responses
//
//   draw_pictures DIRECTORY
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/adsr.h"
#include "dsp/biquad.h"
#include "dsp/state_variable_filter.h"
#include "dsp/tables.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "machines/generators/drum_synth.h"
#include "machines/machine_types.h"

namespace {

using namespace sp;

// --- a small SVG canvas: panels with axes, polylines and labels ---------------------

constexpr const char* Colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b"};

// Maps data coordinates to page coordinates. The y axis is flipped because SVG's y grows downward.
struct Panel {
  double x, y, width, height;     // on the page
  double xMin, xMax, yMin, yMax;  // data range
  bool logX = false;

  // Takes the fraction of the range, on a log10 scale when logX is set, which then needs a
  // positive xMin. With 20..20000 on a log scale, 632 Hz maps to (2.80 - 1.30) / 3 ≈ 0.5, the
  // middle. x is not clamped.
  double px(double v) const {
    const double t =
        logX ? (std::log10(v) - std::log10(xMin)) / (std::log10(xMax) - std::log10(xMin)) : (v - xMin) / (xMax - xMin);
    return x + t * width;
  }
  double py(double v) const {
    // Clamping keeps curves inside the frame. On a -48..18 dB panel, a -180 dB floor value lands
    // on the bottom edge.
    const double t = (std::clamp(v, yMin, yMax) - yMin) / (yMax - yMin);
    return y + height - t * height;
  }
};

// Collects elements as text in body_. save wraps them with the svg header and a white background,
// so all drawing calls must come before save.
class Svg {
 public:
  Svg(int width, int height) : width_(width), height_(height) {}

  void text(double x, double y, const std::string& s, int size = 12, const char* anchor = "start",
            const char* colour = "#222") {
    body_ += format("<text x='%.1f' y='%.1f' font-size='%d' text-anchor='%s' fill='%s'>", x, y, size, anchor, colour) +
             escape(s) + "</text>\n";
  }
  void line(double x1, double y1, double x2, double y2, const char* colour = "#bbb", double width = 1,
            const char* dash = nullptr) {
    body_ += format("<line x1='%.1f' y1='%.1f' x2='%.1f' y2='%.1f' stroke='%s' stroke-width='%.1f'%s/>\n", x1, y1, x2, y2,
                    colour, width, dash ? format(" stroke-dasharray='%s'", dash).c_str() : "");
  }
  // The points are formatted one by one and appended outside format, so a long polyline is not cut
  // at format's buffer size.
  void polyline(const Panel& p, const std::vector<std::pair<double, double>>& points, const char* colour, double width = 1.5,
                const char* dash = nullptr) {
    std::string d;
    for (const auto& [vx, vy] : points) d += format("%.1f,%.1f ", p.px(vx), p.py(vy));
    body_ += format("<polyline fill='none' stroke='%s' stroke-width='%.1f'%s points='", colour, width,
                    dash ? format(" stroke-dasharray='%s'", dash).c_str() : "") +
             d + "'/>\n";
  }
  // Frame, grid lines at `xTicks` and `yTicks` with their labels, axis titles.
  void axes(const Panel& p, const std::vector<double>& xTicks, const std::vector<double>& yTicks, const std::string& xTitle,
            const std::string& yTitle, const char* xFormat = "%g", const char* yFormat = "%g") {
    // The grid lines are drawn before the frame, so the frame lies on top of them.
    for (double v : xTicks) {
      line(p.px(v), p.y, p.px(v), p.y + p.height, "#e4e4e4");
      text(p.px(v), p.y + p.height + 14, format(xFormat, v), 10, "middle", "#555");
    }
    for (double v : yTicks) {
      line(p.x, p.py(v), p.x + p.width, p.py(v), "#e4e4e4");
      text(p.x - 5, p.py(v) + 3, format(yFormat, v), 10, "end", "#555");
    }
    body_ += format("<rect x='%.1f' y='%.1f' width='%.1f' height='%.1f' fill='none' stroke='#888'/>\n", p.x, p.y, p.width,
                    p.height);
    text(p.x + p.width / 2, p.y + p.height + 30, xTitle, 11, "middle", "#333");
    // The y title is rotated -90 degrees about its own anchor, 38 units left of the panel.
    body_ +=
        format("<text x='%.1f' y='%.1f' font-size='11' text-anchor='middle' fill='#333' transform='rotate(-90 %.1f %.1f)'>",
               p.x - 38, p.y + p.height / 2, p.x - 38, p.y + p.height / 2) +
        escape(yTitle) + "</text>\n";
  }

  void save(const std::string& path) const {
    std::ofstream out(path);
    out << format(
               "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' viewBox='0 0 %d %d' "
               "font-family='sans-serif'>\n<rect width='100%%' height='100%%' fill='white'/>\n",
               width_, height_, width_, height_)
        << body_ << "</svg>\n";
    std::printf("wrote %s\n", path.c_str());
  }

  // snprintf into a fixed 512-byte buffer cuts off longer results. Callers therefore keep each
  // piece short and concatenate the pieces.
  template <typename... Args>
  static std::string format(const char* fmt, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
  }

 private:
  // Escapes only <, > and &, which is enough for text content between tags.
  static std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
  }
  int width_, height_;
  std::string body_;
};

// --- the drum synth ----------------------------------------------------------------------

// The drum synth of the built-in song (kick on the tone layer, snare on the
// mixed layer, its rattle on the noise layer), one layer triggered: the
// engine's output of the first `frames` frames.
std::vector<float> drumLayer(int triggerByte) {
  constexpr int Ticks = 16;
  // A 16-tick song with one drum machine. Row 0 carries the settings with the chosen trigger byte
  // at 254, and every other row is all 255.
  ImageBuilder b(120, 8, Ticks);
  std::vector<uint8_t> row = {0, 6, 22, 190, 70, 110, 44, 70, 40, 200, 48, 170, 30, 200, 0, 0, 0};
  row[size_t(triggerByte)] = 254;
  std::vector<std::vector<uint8_t>> rows(Ticks, std::vector<uint8_t>(DrumSynth::RowBytes, 255));
  rows[0] = row;
  const int drum = b.add({TypeDrumSynth, 0, 65535, 1, rows, {}});
  b.connect(drum, 0);
  const std::vector<uint8_t> image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine engine(song);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2), left;
  // Renders tick by tick until the engine's position reaches Ticks. The callback receives the
  // frame count of each block and returns true.
  while (engine.position() < Ticks)
    renderTick(engine, block.data(), [&](int frames) {
      // The block is interleaved stereo, so even indices are the left channel.
      for (int i = 0; i < frames; ++i) left.push_back(block[2 * size_t(i)]);
      return true;
    });
  return left;
}

void drawDrumLayers(const std::string& path) {
  Svg svg(900, 760);
  svg.text(450, 24, "DrumSynth: the three layers, each from one trigger (level 254), the built-in song's settings", 14,
           "middle");
  struct Lane {
    const char* title;
    int trigger;
    int decayTime, decayShape;  // bytes, for the envelope drawn over it
  };
  const Lane lanes[] = {
      {"tone: a sine sweeping from 2 x base - sweep down to the base (toneDecayTime 70, toneDecayShape 110)",
       DrumSynth::ToneTrigger, 70, 110},
      {"mixed: a falling sine (mixedFrequency 44) blended with noise, mixedBalance 70 (mixedDecayTime 48, shape 170)",
       DrumSynth::MixedTrigger, 48, 170},
      {"noise (noiseDecayTime 30, noiseDecayShape 200)", DrumSynth::NoiseTrigger, 30, 200},
  };
  constexpr double Ms = 320;
  const Tables& tables = Tables::shared();
  for (int k = 0; k < 3; ++k) {
    const Panel p{80, 50 + k * 170.0, 780, 110, 0, Ms, -1.05, 1.05};
    const std::vector<float> wave = drumLayer(lanes[k].trigger);
    std::vector<std::pair<double, double>> points, envelope;
    // At 44100 Hz, 44.1 samples make one millisecond. The plot stops at Ms = 320.
    for (size_t i = 0; i < wave.size() && i / 44.1 <= Ms; ++i) points.emplace_back(i / 44.1, wave[i]);
    // The envelope's time advance per sample; it reaches 1 at the end of the decay. With decayTime
    // 70, one millisecond advances 256 / 70 / 1000 ≈ 0.00366, so the decay ends after about 273
    // ms.
    const double step = 256.0 / lanes[k].decayTime / 44100;
    for (double ms = 0; ms <= Ms; ms += 1) {
      const double time = ms * 44.1 * step;
      // The shape byte is shifted into the high byte of the blend argument. The factor 254/255
      // scales the curve to the trigger level 254.
      const double e = envelopeBlend(tables, uint32_t(lanes[k].decayShape) << 8, float(time)) * 254.0 / 255;
      // Past the end of the decay, the envelope is drawn as 0.
      envelope.emplace_back(ms, time <= 1 ? e : 0);
    }
    svg.axes(p, {0, 50, 100, 150, 200, 250, 300}, {-1, 0, 1}, k == 2 ? "milliseconds after the trigger" : "", "level");
    svg.polyline(p, points, Colours[k], 0.6);
    svg.polyline(p, envelope, "#222", 1.2, "4 3");
    svg.text(p.x, p.y - 6, lanes[k].title, 11);
  }
  // The envelope shapes: byte << 8 blends the cubic curve (0) into the root curve (254).
  const Panel p{80, 560, 360, 150, 0, 1, 0, 1};
  svg.axes(p, {0, 0.25, 0.5, 0.75, 1}, {0, 0.5, 1}, "time from trigger to the end of the decay", "envelope");
  svg.text(p.x, p.y - 6, "decay shapes (the dashed lines above): 0, 64, 128, 192, 254", 11);
  int c = 0;
  for (int shape : {0, 64, 128, 192, 254}) {
    std::vector<std::pair<double, double>> curve;
    for (int i = 0; i <= 200; ++i)
      curve.emplace_back(i / 200.0, envelopeBlend(tables, uint32_t(shape) << 8, float(i / 200.0)));
    svg.polyline(p, curve, Colours[c++], 1.5);
  }
  const Panel q{520, 560, 340, 150, 0, 1, 0, 1};
  svg.text(q.x, q.y - 6, "the same curves steer the pitch sweeps", 11);
  for (int i = 0; i < 5; ++i) {
    // Capped so that the fifth label reads 254, not 256.
    const int shape = std::min(i * 64, 254);
    svg.line(q.x, q.y + 20 + i * 25, q.x + 30, q.y + 20 + i * 25, Colours[i], 2);
    svg.text(q.x + 38, q.y + 24 + i * 25, "shape " + std::to_string(shape), 11);
  }
  svg.save(path);
}

// --- the envelope --------------------------------------------------------------------------

void drawAdsr(const std::string& path) {
  // ampAttack 20, ampDecay 30, ampSustain 150, ampSustainTime 5, ampRelease 40; the note off comes
  // after 400 ms, during the sustain; a second note without a note off releases by itself.
  Adsr a;
  // The times are in samples: 441 samples is 10 ms and 4410 is 100 ms, so the 8820-sample attack
  // lasts 200 ms. This matches the marks below.
  a.attackTime = 20 * 441;
  a.decayTime = 30 * 441;
  a.sustainLevel = float(150 / 255.0);
  a.sustainTime = 5 * 4410;
  a.releaseTime = 40 * 441;
  std::vector<std::pair<double, double>> held, free;
  a.trigger();
  // 66150 samples is 1500 ms, the panel's width. The note off falls at sample 30870, which is 700
  // ms.
  for (int i = 0; i < 66150; ++i) {
    if (i == 44100 * 700 / 1000) a.release();
    held.emplace_back(i / 44.1, a.next());
  }
  // b copies a's state after the first run and is retriggered, and is then never released.
  Adsr b = a;
  b.trigger();
  for (int i = 0; i < 66150; ++i) free.emplace_back(i / 44.1, b.next());

  Svg svg(900, 520);
  svg.text(450, 24,
           "PolySynth amplitude envelope: ampAttack 20, ampDecay 30, ampSustain 150, ampSustainTime 5, ampRelease 40", 13,
           "middle");
  const Panel p{80, 50, 780, 160, 0, 1500, 0, 1.05};
  svg.axes(p, {0, 200, 400, 600, 800, 1000, 1200, 1400}, {0, 0.5, 1}, "", "level");
  svg.polyline(p, held, Colours[0], 2);
  svg.text(p.x, p.y - 6, "a note released (off) at 700 ms, during its sustain", 11);
  struct Mark {
    double ms;
    const char* label;
  };
  int n = 0;
  // The comma operator draws each mark's line and label in one statement. The labels alternate
  // between two heights so that neighbours do not overlap.
  for (const Mark& m : {Mark{0, "note"}, Mark{200, "attack ends (20 x 10 ms)"}, Mark{500, "decay ends (30 x 10 ms)"},
                        Mark{700, "off: release (40 x 10 ms)"}, Mark{1100, "silent"}})
    svg.line(p.px(m.ms), p.y, p.px(m.ms), p.y + p.height, "#999", 1, "3 3"),
        svg.text(p.px(m.ms) + 3, p.y + 12 + 13 * (n++ % 2), m.label, 10);
  svg.text(p.px(560), p.py(150 / 255.0) - 6, "sustain 150/255", 10);

  const Panel q{80, 290, 780, 160, 0, 1500, 0, 1.05};
  svg.axes(q, {0, 200, 400, 600, 800, 1000, 1200, 1400}, {0, 0.5, 1}, "milliseconds", "level");
  svg.polyline(q, free, Colours[1], 2);
  svg.text(q.x, q.y - 6, "no note off: the sustain lasts ampSustainTime (5 x 100 ms), then the envelope releases by itself",
           11);
  for (const Mark& m : {Mark{500, "sustain starts"}, Mark{1000, "sustain time over: release"}, Mark{1400, "silent"}})
    svg.line(q.px(m.ms), q.y, q.px(m.ms), q.y + q.height, "#999", 1, "3 3"), svg.text(q.px(m.ms) + 3, q.y + 12, m.label, 10);
  svg.save(path);
}

// --- the filters ---------------------------------------------------------------------------

std::vector<double> logFrequencies() {
  std::vector<double> f;
  // 241 log-spaced points. i = 120 gives 20 · √1000 ≈ 632 Hz, and i = 240 gives 20000 Hz.
  for (int i = 0; i <= 240; ++i) f.push_back(20 * std::pow(1000.0, i / 240.0));  // 20 Hz .. 20 kHz
  return f;
}

// The response in dB of a biquad's stored coefficients at `hz`.
double biquadDb(const Biquad& q, double hz) {
  // Evaluates the transfer function at z⁻¹ = e^(-jω) for a 44100 Hz rate, with a leading
  // denominator coefficient of 1. The floor of 1e-9 keeps log10 finite, at -180 dB.
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / 44100), z2 = z1 * z1;
  const std::complex<double> h =
      (double(q.b0) + double(q.b1) * z1 + double(q.b2) * z2) / (1.0 + double(q.a1) * z1 + double(q.a2) * z2);
  return 20 * std::log10(std::max(std::abs(h), 1e-9));
}

// The response in dB of a state-variable filter output at `hz`, from its impulse response.
std::vector<double> svfDb(float frequencyArgument, float resonance, int output, const std::vector<double>& hz) {
  StateVariableFilter f;
  f.setCoefficients(frequencyArgument, resonance);
  std::vector<double> impulse;
  // A 32768-sample impulse response, then a direct DFT at each frequency. The result is only as
  // good as the response's decay within that length.
  for (int i = 0; i < 1 << 15; ++i) impulse.push_back(f.process(i == 0 ? 1.0f : 0.0f, output));
  std::vector<double> db;
  for (double frequency : hz) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < impulse.size(); ++n)
      sum += impulse[n] * std::polar(1.0, -2 * std::numbers::pi * frequency * double(n) / 44100);
    db.push_back(20 * std::log10(std::max(std::abs(sum), 1e-9)));
  }
  return db;
}

void drawFilterResponses(const std::string& path) {
  const std::vector<double> hz = logFrequencies();
  const std::vector<double> octaves = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  Svg svg(900, 860);
  svg.text(450, 24, "Filter responses, computed from the machines' own filter code", 14, "middle");

  // PolySynth: the six biquad types at 1000 Hz, q 0.71 (filterResonance 18) and q 4 (102).
  const char* names[] = {"lowpass", "highpass", "bandpassSkirt", "bandpassPeak", "notch", "allpass"};
  int row = 0;
  for (float q : {0.70588f, 4.0f}) {
    // The dB range is -48..18, so deep notches are clamped to the bottom edge by py.
    const Panel p{80, 60 + row * 270.0, 560, 200, 20, 20000, -48, 18, true};
    svg.axes(p, octaves, {-48, -36, -24, -12, 0, 12}, row == 1 ? "Hz" : "", "dB");
    svg.text(p.x, p.y - 6,
             row == 0 ? "PolySynth filterType at filterCutoff 1000 Hz (byte 54), filterResonance 18 (q 0.71)"
                      : "the same with filterResonance 102 (q 4): a peak at the cutoff",
             11);
    // The types run 1 to 6, indexing names and Colours from 0. The allpass is drawn thicker and
    // dashed, so its flat line stays visible over the others.
    for (int type = 1; type <= 6; ++type) {
      Biquad b;
      b.setup(type, 1000.0f, q);
      std::vector<std::pair<double, double>> points;
      for (double f : hz) points.emplace_back(f, biquadDb(b, f));
      svg.polyline(p, points, Colours[type - 1], type == 6 ? 2.5 : 1.5, type == 6 ? "6 3" : nullptr);
      // The legend is drawn once, with the first row.
      if (row == 0) {
        svg.line(660, 80 + type * 20.0, 690, 80 + type * 20.0, Colours[type - 1], 2);
        svg.text(698, 84 + type * 20.0, std::to_string(type) + " " + names[type - 1], 11);
      }
    }
    ++row;
  }
  svg.text(660, 240, "allpass: flat, shifts the phase", 10, "start", "#555");

  // StereoFilter: the four modes at cutoff byte 23 (about 990 Hz), resonance 0 and 200.
  const char* modes[] = {"lowpass", "highpass", "bandpass", "notch"};
  const Panel p{80, 620, 560, 190, 20, 20000, -48, 18, true};
  svg.axes(p, octaves, {-48, -36, -24, -12, 0, 12}, "Hz", "dB");
  svg.text(p.x, p.y - 6, "StereoFilter mode at cutoff 23 (990 Hz); solid resonance 0, dashed resonance 200", 11);
  for (int mode = 1; mode <= 4; ++mode) {
    for (int resonance : {0, 200}) {
      // The cutoff byte is scaled by 44100/255 and the resonance byte to a 0..1 fraction before
      // they reach setCoefficients.
      const std::vector<double> db = svfDb(float(23 * (44100.0 / 255)), float(resonance / 255.0), mode, hz);
      std::vector<std::pair<double, double>> points;
      for (size_t i = 0; i < hz.size(); ++i) points.emplace_back(hz[i], db[i]);
      svg.polyline(p, points, Colours[mode - 1], 1.5, resonance ? "5 3" : nullptr);
    }
    svg.line(660, 630 + mode * 20.0, 690, 630 + mode * 20.0, Colours[mode - 1], 2);
    svg.text(698, 634 + mode * 20.0, std::to_string(mode) + " " + modes[mode - 1], 11);
  }
  svg.text(660, 740, "its cutoff reaches 7350 Hz at most", 10, "start", "#555");
  svg.save(path);
}

}  // namespace

// Writes three files into DIRECTORY, which is used as given without being checked or created
// first.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_pictures DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  drawDrumLayers(dir + "/drum-layers.svg");
  drawAdsr(dir + "/adsr.svg");
  drawFilterResponses(dir + "/filter-responses.svg");
  return 0;
}
