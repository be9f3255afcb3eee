#pragma once
#include <cstddef>
#include <functional>
#include <memory>

namespace sp {

// The stack of each of the engine's worker threads. A machine's work keeps
// a few KiB of runs on its stack; a thread's default stack (on Linux the
// stack limit, usually 8 MiB) would take that much address space per thread,
// which under a memory limit (ulimit -v) runs out long before the memory
// the song needs.
inline constexpr size_t WorkerStackBytes = size_t(1) << 20;

// A thread of the engine's own that runs one function. It starts with every
// signal blocked, so that a stop signal (Ctrl-C, SIGTERM) is taken by one of
// the program's own threads, which handle it, never by a worker in the
// middle of a block; and with a stack of WorkerStackBytes.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();  // joins a thread not joined yet
  WorkerThread(WorkerThread&&) noexcept;
  WorkerThread& operator=(WorkerThread&&) noexcept;

  // Starts the thread running `body`. False when the system starts no more
  // threads (the object is then not started).
  bool start(std::function<void()> body);
  // Waits for the thread's function to return.
  void join();

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace sp
