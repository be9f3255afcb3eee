#include "engine/task_pool.h"

#include <system_error>

namespace sp {

TaskPool::TaskPool(int threads) {
  for (int i = 1; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
      break;  // the system starts no more threads: work with those there are
    }
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TaskPool::setGraph(TaskGraph graph) {
  std::lock_guard<std::mutex> lock(mutex_);
  graph_ = std::move(graph);
  waiting_ = std::make_unique<std::atomic<int>[]>(size_t(graph_.size()));
  ready_.assign(size_t(graph_.size()), 0);
}

int TaskPool::takeReady() {
  if (readyCount_ == 0) return -1;
  const int task = ready_[readyHead_];
  readyHead_ = (readyHead_ + 1) % ready_.size();
  --readyCount_;
  return task;
}

void TaskPool::run(TaskFunction function, void* context) {
  const int n = graph_.size();
  if (n == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    function_ = function;
    context_ = context;
    readyHead_ = 0;
    readyCount_ = 0;
    unfinished_.store(n, std::memory_order_relaxed);
    for (int t = 0; t < n; ++t) {
      waiting_[size_t(t)].store(graph_.waitsFor[size_t(t)], std::memory_order_relaxed);
      if (graph_.waitsFor[size_t(t)] == 0) ready_[readyCount_++] = t;
    }
  }
  changed_.notify_all();
  // The caller works too, until every task has finished.
  for (;;) {
    int task = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return readyCount_ != 0 || unfinished_.load(std::memory_order_acquire) == 0; });
      task = takeReady();
    }
    if (task < 0) return;  // all finished
    execute(task);
  }
}

void TaskPool::workerLoop() {
  for (;;) {
    int task = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || readyCount_ != 0; });
      if (stopping_) return;
      task = takeReady();
    }
    execute(task);
  }
}

void TaskPool::execute(int task) {
  function_(context_, task);
  const int* next = graph_.successors.data();
  int woken = 0;
  for (int s = graph_.successorStart[size_t(task)]; s < graph_.successorStart[size_t(task) + 1]; ++s) {
    const int successor = next[s];
    if (waiting_[size_t(successor)].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    ready_[(readyHead_ + readyCount_) % ready_.size()] = successor;
    ++readyCount_;
    ++woken;
  }
  const bool last = unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  if (last) {
    // Taking the lock orders the count's change before the caller's check.
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  } else {
    // This thread takes one of the tasks it made ready itself; others are
    // woken for the rest.
    for (int i = 1; i < woken; ++i) changed_.notify_one();
  }
}

}  // namespace sp
