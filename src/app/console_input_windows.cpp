// Console input on Windows: a console's key events, or the bytes of a pipe or
// file.
#include <windows.h>

#include <io.h>

#include <algorithm>

#include "app/console.h"

namespace sp {

namespace {

constexpr uint8_t Esc = 0x1b;
constexpr DWORD ReadChunk = 256;
constexpr DWORD EventChunk = 64;

}  // namespace

ConsoleInput::ConsoleInput(int fd) : fd_(fd), stopSignals_(true) {
  const intptr_t os = _get_osfhandle(fd_);
  const HANDLE input = reinterpret_cast<HANDLE>(os);
  if (os == -1 || input == nullptr || input == INVALID_HANDLE_VALUE) {
    endOfInput_ = true;
    return;
  }
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    // Keys one at a time, not echoed; Ctrl-C stays a control event.
    savedMode_ = mode;
    if (SetConsoleMode(input, mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) {
      console_ = input;
      terminal_ = true;
    } else {
      endOfInput_ = true;  // leave a console we cannot set alone
    }
    return;
  }
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: pipe_ = true; break;
    case FILE_TYPE_DISK: break;
    default: endOfInput_ = true;  // a device that may block: not watched
  }
}

ConsoleInput::~ConsoleInput() {
  if (console_) SetConsoleMode(static_cast<HANDLE>(console_), DWORD(savedMode_));
}

bool ConsoleInput::readAvailable(int) {
  if (endOfInput_) return false;
  const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (terminal_) {
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(input, &pending) || pending == 0) return false;
    INPUT_RECORD records[EventChunk];
    DWORD read = 0;
    if (!ReadConsoleInputW(input, records, std::min(pending, EventChunk), &read)) return false;
    for (DWORD i = 0; i < read; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
      const bool shift = (r.Event.KeyEvent.dwControlKeyState & SHIFT_PRESSED) != 0;
      switch (r.Event.KeyEvent.wVirtualKeyCode) {
        case VK_ESCAPE: escapeSeen_ = true; break;
        case VK_LEFT: scanner_.press(shift ? Key::ShiftLeft : Key::Left); break;
        case VK_RIGHT: scanner_.press(shift ? Key::ShiftRight : Key::Right); break;
        case VK_HOME: scanner_.press(Key::Home); break;
        case VK_SPACE: scanner_.press(Key::Space); break;
        default: break;
      }
    }
    return read > 0;
  }
  DWORD available = ReadChunk;
  if (pipe_ && !PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
    endOfInput_ = true;  // the writer has closed it
    return false;
  }
  if (available == 0) return false;
  uint8_t bytes[ReadChunk];
  DWORD n = 0;
  if (!ReadFile(input, bytes, std::min(available, ReadChunk), &n, nullptr) || n == 0) {
    // End of input (or an error): keep playing, stop watching.
    endOfInput_ = true;
    return false;
  }
  for (DWORD i = 0; i < n; ++i)
    if (bytes[i] == Esc) escapeSeen_ = true;
  return true;
}

bool ConsoleInput::stopRequested() {
  if (StopSignals::pending() != 0 || escapeSeen_) return true;
  while (readAvailable(0)) {
  }
  return escapeSeen_ || StopSignals::pending() != 0;
}

}  // namespace sp
