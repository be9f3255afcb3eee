#include "engine/task_pool.h"

#include <algorithm>
#include <chrono>

namespace sp {

namespace {

// A task's time before it was measured (seconds): small, alike for all.
constexpr double InitialCost = 1e-6;
// The weight of a run's time in a task's average.
constexpr double CostSmoothing = 0.125;

}  // namespace

TaskPool::TaskPool(int threads) {
  for (int i = 1; i < threads; ++i) {
    WorkerThread worker;
    if (!worker.start([this] { workerLoop(); })) break;  // the system starts no more: work with those there are
    workers_.push_back(std::move(worker));
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (WorkerThread& t : workers_) t.join();
}

void TaskPool::setGraph(TaskGraph graph) {
  std::lock_guard<std::mutex> lock(mutex_);
  graph_ = std::move(graph);
  const size_t n = size_t(graph_.size());
  waiting_ = std::make_unique<std::atomic<int>[]>(n);
  ready_.assign(n, 0);
  // The order: tasks as they become ready when run one at a time.
  order_.clear();
  std::vector<int> waits(graph_.waitsFor);
  for (size_t t = 0; t < n; ++t)
    if (waits[t] == 0) order_.push_back(int(t));
  for (size_t i = 0; i < order_.size(); ++i) {
    const int t = order_[i];
    for (int s = graph_.successorStart[size_t(t)]; s < graph_.successorStart[size_t(t) + 1]; ++s)
      if (--waits[size_t(graph_.successors[size_t(s)])] == 0) order_.push_back(graph_.successors[size_t(s)]);
  }
  // Until measured, every task counts alike: the longest chain of tasks.
  cost_.assign(n, InitialCost);
  priority_.assign(n, 0.0);
  measure_ = true;
  updatePriorities();
}

void TaskPool::setCosts(const std::vector<double>& costs) {
  std::lock_guard<std::mutex> lock(mutex_);
  cost_.assign(costs.begin(), costs.end());
  cost_.resize(size_t(graph_.size()), 0.0);
  measure_ = false;
  updatePriorities();
}

void TaskPool::updatePriorities() {
  // Successors come later in order_: from the end, each task's own cost and
  // its most expensive successor's chain.
  for (size_t i = order_.size(); i-- > 0;) {
    const int t = order_[i];
    double after = 0.0;
    for (int s = graph_.successorStart[size_t(t)]; s < graph_.successorStart[size_t(t) + 1]; ++s)
      after = std::max(after, priority_[size_t(graph_.successors[size_t(s)])]);
    priority_[size_t(t)] = cost_[size_t(t)] + after;
  }
}

int TaskPool::takeReady() {
  if (readyCount_ == 0) return -1;
  size_t best = 0;
  for (size_t i = 1; i < readyCount_; ++i) {
    const int a = ready_[i], b = ready_[best];
    if (priority_[size_t(a)] > priority_[size_t(b)] || (priority_[size_t(a)] == priority_[size_t(b)] && a < b)) best = i;
  }
  const int task = ready_[best];
  ready_[best] = ready_[--readyCount_];
  return task;
}

void TaskPool::run(TaskFunction function, void* context) {
  const int n = graph_.size();
  if (n == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    function_ = function;
    context_ = context;
    if (measure_) updatePriorities();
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
  if (measure_) {
    const auto start = std::chrono::steady_clock::now();
    function_(context_, task);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double& cost = cost_[size_t(task)];
    cost += (seconds - cost) * CostSmoothing;
  } else {
    function_(context_, task);
  }
  const int* next = graph_.successors.data();
  int woken = 0;
  for (int s = graph_.successorStart[size_t(task)]; s < graph_.successorStart[size_t(task) + 1]; ++s) {
    const int successor = next[s];
    if (waiting_[size_t(successor)].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    ready_[readyCount_++] = successor;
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
