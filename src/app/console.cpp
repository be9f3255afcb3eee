#include "app/console.h"

#include <cstdio>

#include "audio/playback_clock.h"

namespace sp {

namespace {

constexpr uint8_t Esc = 0x1b;

}  // namespace

std::string monitorLine(int ms, int freeFrames) {
  char line[61];
  for (int i = 0; i < 60; ++i) line[i] = '.';
  line[60] = '\0';
  line[(ms / 40) % 60] = '*';
  char text[128];
  std::snprintf(text, sizeof text, "%8d %s %5d\r", ms, line, freeFrames);
  return text;
}

std::string lateWarning(int frames) {
  return "warning: playback cannot keep up: " + std::to_string(audioPositionMs(frames)) + " ms of audio late";
}

void printBesideMonitor(std::FILE* display, std::FILE* errors, const std::string& lastLine, const std::string& warning) {
  if (!lastLine.empty()) {
    const std::string blank = "\r" + std::string(lastLine.size() - 1, ' ') + "\r";
    std::fputs(blank.c_str(), display);
    std::fflush(display);
  }
  std::fprintf(errors, "%s\n", warning.c_str());
  std::fflush(errors);
}

void EscapeScanner::feed(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::Text:
        if (b == Esc) state_ = State::Escape;
        break;
      case State::Escape:
        // ESC followed by more: a sequence (CSI, SS3) or an Alt combination.
        if (b == '[') state_ = State::ControlSequence;
        else if (b == 'O') state_ = State::SingleShift;
        else if (b == Esc) state_ = State::Escape;
        else state_ = State::Text;
        break;
      case State::ControlSequence:
        if (b >= 0x40 && b <= 0x7e) state_ = State::Text;  // the final byte
        else if (b == Esc) state_ = State::Escape;
        break;
      case State::SingleShift: state_ = b == Esc ? State::Escape : State::Text; break;
    }
  }
}

}  // namespace sp
