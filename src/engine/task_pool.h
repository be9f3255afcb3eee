#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/worker_thread.h"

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
// the pool starts once and keeps (they sleep between runs; see WorkerThread
// for their signals and stacks). A run allocates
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
  // after all it waits for, on this thread and the workers; returns when all
  // have finished. What a task wrote is seen by the tasks after it and by
  // the caller afterwards. Of the ready tasks, the one with the longest
  // chain of work still to follow it (its own time and that of the longest
  // path of successors after it) starts first, ties by task number: the
  // times are those the tasks took in earlier runs (an average), or those
  // given by setCosts. The order changes no result the graph allows.
  void run(TaskFunction function, void* context);

  // Fixes each task's time (seconds, one per task of the graph) instead of
  // measuring it: for tests of the order. Call after setGraph.
  void setCosts(const std::vector<double>& costs);

 private:
  void workerLoop();
  // Runs a task and makes ready the successors it was the last wait of.
  void execute(int task);
  // Under the lock: the ready task with the highest priority, or -1.
  int takeReady();
  // Under the lock: each task's priority from the costs.
  void updatePriorities();

  std::vector<WorkerThread> workers_;
  TaskGraph graph_;
  // Per task: the tasks it still waits for in this run.
  std::unique_ptr<std::atomic<int>[]> waiting_;
  // Tasks of this run not finished yet.
  std::atomic<int> unfinished_{0};
  // The tasks in an order in which every task comes after all it waits for.
  std::vector<int> order_;
  // Per task: its time (seconds; measured, an average over runs, written by
  // the thread that ran it, read between runs) and its priority.
  std::vector<double> cost_;
  std::vector<double> priority_;
  bool measure_ = true;

  // Guarded by mutex_: the ready tasks (ready_[0 .. readyCount_), in no
  // order), the task function of the run, and the request to stop.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> ready_;
  size_t readyCount_ = 0;
  TaskFunction function_ = nullptr;
  void* context_ = nullptr;
  bool stopping_ = false;
};

}  // namespace sp
