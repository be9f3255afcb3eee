#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sp {

// Tasks 0..size()-1 and what each waits for: task t starts only after every
// task that lists t among its successors has finished.
struct TaskGraph {
  // Per task: how many tasks it waits for.
  std::vector<int> waitsFor;
  // Per task t: its successors are successors[successorStart[t] ..
  // successorStart[t + 1]) (size() + 1 entries).
  std::vector<int> successorStart;
  std::vector<int> successors;

  int size() const { return int(waitsFor.size()); }
};

// Runs the tasks of a graph on the calling thread and on worker threads that
// the pool starts once and keeps (they sleep between runs). A run allocates
// nothing and takes one lock per task started or finished.
class TaskPool {
 public:
  using TaskFunction = void (*)(void* context, int task);

  // Starts `threads` - 1 workers (threads >= 1); fewer when the system
  // refuses to start more (threads() tells how many run).
  explicit TaskPool(int threads);
  // Stops the workers, which finish no further task, and waits for them.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The calling thread and the workers.
  int threads() const { return int(workers_.size()) + 1; }

  // Takes the graph of the following runs (allocates).
  void setGraph(TaskGraph graph);

  // Runs `function(context, task)` once for every task of the graph, each
  // after all it waits for, the ready ones first come first served, on this
  // thread and the workers; returns when all have finished. What a task
  // wrote is seen by the tasks after it and by the caller afterwards.
  void run(TaskFunction function, void* context);

 private:
  void workerLoop();
  // Runs a task and makes ready the successors it was the last wait of.
  void execute(int task);
  // Under the lock: the next ready task, or -1.
  int takeReady();

  std::vector<std::thread> workers_;
  TaskGraph graph_;
  // Per task: the tasks it still waits for in this run.
  std::unique_ptr<std::atomic<int>[]> waiting_;
  // Tasks of this run not finished yet.
  std::atomic<int> unfinished_{0};

  // Guarded by mutex_: the ready tasks (a ring of graph size), the task
  // function of the run, and the request to stop.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> ready_;
  size_t readyHead_ = 0;
  size_t readyCount_ = 0;
  TaskFunction function_ = nullptr;
  void* context_ = nullptr;
  bool stopping_ = false;
};

}  // namespace sp
