/*
 * Formats the playback monitor and status lines, paces how often they are drawn, and prints
 * warnings without leaving a half-overwritten monitor line. It also turns terminal input bytes
 * into playback keys. KeyScanner reads one byte at a time through the states Text, Escape,
 * ControlSequence and SingleShift; it gathers a control sequence's parameter bytes and, at the
 * final byte, endControlSequence() maps them to a key. Its state persists between feed() calls, so
 * a sequence split across two reads still decodes; takeKeys() hands over what was gathered.
 */
#include "app/console.h"

#include <cstdio>

#include "audio/playback_clock.h"

namespace sp {

namespace {

constexpr uint8_t Esc = 0x1b;
// A control sequence's parameters longer than this are not a key of ours.
constexpr size_t MaxParameterBytes = 16;

}  // namespace

std::string monitorLine(int ms, int freeFrames) {
  // Sixty dots plus the terminator.
  char line[61];
  for (int i = 0; i < 60; ++i) line[i] = '.';
  line[60] = '\0';
  // The star moves one place every 40 ms and wraps every 2400 ms; at 1000 ms it stands at place
  // 25.
  line[(ms / 40) % 60] = '*';
  char text[128];
  std::snprintf(text, sizeof text, "%8d %s %5d\r", ms, line, freeFrames);
  return text;
}

std::string statusLine(int ms, int freeFrames, int bar, int beat, const std::string& note, bool terminal) {
  std::string line = monitorLine(ms, freeFrames);
  line.pop_back();  // its '\r'
  char tail[64];
  // The note is padded or cut to 7 characters: "seeking" fills it, "paused" gets one space.
  std::snprintf(tail, sizeof tail, " %6d:%d %-7.7s%c", bar, beat, note.c_str(), terminal ? '\r' : '\n');
  return line + tail;
}

bool StatusPace::due(long long nowMs) {
  // The first call is always due; with a 40 ms interval, calls at 0, 39 and 40 give true, false,
  // true.
  if (drawn_ && nowMs - lastMs_ < intervalMs_) return false;
  drawn_ = true;
  lastMs_ = nowMs;
  return true;
}

std::string lateWarning(int frames) {
  return "warning: playback cannot keep up: " + std::to_string(audioPositionMs(frames)) + " ms of audio late";
}

void printBesideMonitor(std::FILE* display, std::FILE* errors, const std::string& lastLine, const std::string& warning) {
  if (!lastLine.empty() && lastLine.back() == '\r') {
    // Spaces over everything but the '\r', then a '\r' back to the start, so the next line is
    // drawn on a clean row.
    const std::string blank = "\r" + std::string(lastLine.size() - 1, ' ') + "\r";
    std::fputs(blank.c_str(), display);
    std::fflush(display);
  }
  std::fprintf(errors, "%s\n", warning.c_str());
  // Flushing the display first and then the errors keeps the blanking ahead of the warning when
  // both go to one terminal.
  std::fflush(errors);
}

void KeyScanner::feed(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::Text:
        // In text only ESC and the space bar count; every other byte is dropped.
        if (b == Esc) state_ = State::Escape;
        else if (b == ' ') keys_.push_back(Key::Space);
        break;
      case State::Escape:
        // ESC followed by more: a sequence (CSI, SS3) or an Alt combination.
        if (b == '[') {
          state_ = State::ControlSequence;
          parameters_.clear();
        } else if (b == 'O') {
          state_ = State::SingleShift;
        } else if (b != Esc) {
          state_ = State::Text;
        }
        break;
      case State::ControlSequence:
        // Bytes 0x40 to 0x7e end a control sequence.
        if (b >= 0x40 && b <= 0x7e) {
          endControlSequence(b);  // the final byte
          state_ = State::Text;
        } else if (b == Esc) {
          state_ = State::Escape;
        } else if (parameters_.size() < MaxParameterBytes) {
          parameters_ += char(b);
        }
        break;
      case State::SingleShift:
        // The cursor keys in the terminal's application mode.
        if (b == 'C') keys_.push_back(Key::Right);
        else if (b == 'D') keys_.push_back(Key::Left);
        else if (b == 'H') keys_.push_back(Key::Home);
        // An SS3 sequence takes exactly one byte after "ESC O".
        state_ = b == Esc ? State::Escape : State::Text;
        break;
    }
  }
}

void KeyScanner::endControlSequence(uint8_t final) {
  // "1;2" is Shift; other modifiers (Alt, Ctrl) count as the plain key.
  const size_t semicolon = parameters_.find(';');
  // "1;2" gives first "1" and modifier "2", so Shift; "1;5" or "1;3" counts as the plain key, and
  // no parameters count as plain.
  const std::string first = parameters_.substr(0, semicolon);
  const std::string modifier = semicolon == std::string::npos ? "" : parameters_.substr(semicolon + 1);
  const bool plainOrFirst = first.empty() || first == "1";
  const bool shift = modifier == "2";
  if ((final == 'C' || final == 'D') && plainOrFirst) {
    if (final == 'C') keys_.push_back(shift ? Key::ShiftRight : Key::Right);
    else keys_.push_back(shift ? Key::ShiftLeft : Key::Left);
  } else if ((final == 'H' && plainOrFirst) || (final == '~' && (first == "1" || first == "7"))) {
    keys_.push_back(Key::Home);
  }
}

std::vector<Key> KeyScanner::takeKeys() {
  std::vector<Key> keys;
  // The swap leaves keys_ empty for the next reads.
  keys.swap(keys_);
  return keys;
}

}  // namespace sp
