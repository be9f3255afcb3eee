#include "engine/worker_thread.h"

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#include <system_error>
#include <thread>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace sp {

#if defined(_WIN32) || defined(__EMSCRIPTEN__)

// Windows sends no POSIX stop signals to threads (a console's Ctrl-C runs a
// handler on a thread of its own) and reserves a thread's stack without
// committing it; a WebAssembly build starts no workers.
struct WorkerThread::Thread {
  std::thread thread;
};

bool WorkerThread::start(std::function<void()> body) {
  auto t = std::make_unique<Thread>();
  try {
    t->thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  thread_ = std::move(t);
  return true;
}

void WorkerThread::join() {
  if (thread_ && thread_->thread.joinable()) thread_->thread.join();
  thread_.reset();
}

#else

struct WorkerThread::Thread {
  pthread_t id{};
  std::function<void()> body;
};

namespace {

void* runBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

bool WorkerThread::start(std::function<void()> body) {
  auto t = std::make_unique<Thread>();
  t->body = std::move(body);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, WorkerStackBytes);
  // The new thread inherits the signal mask of the one that creates it:
  // everything blocked for the moment of its creation.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int failed = pthread_create(&t->id, &attributes, runBody, &t->body);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (failed != 0) return false;
  thread_ = std::move(t);
  return true;
}

void WorkerThread::join() {
  if (thread_) pthread_join(thread_->id, nullptr);
  thread_.reset();
}

#endif

WorkerThread::WorkerThread() = default;
WorkerThread::~WorkerThread() { join(); }
WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;
WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  join();
  thread_ = std::move(other.thread_);
  return *this;
}

}  // namespace sp
