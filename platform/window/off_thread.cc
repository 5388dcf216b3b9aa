#include "platform/window/off_thread.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// One piece of work, shared by the event thread and its worker.
struct Job {
  std::function<void()> work;
  std::exception_ptr failure;  // read only once the worker has ended
  // The event thread's own: its loop while it waits, and whether the worker
  // has said it is done.
  QEventLoop* loop = nullptr;
  bool done = false;
  // Set by the event thread when it stops waiting for the work; a worker
  // waiting for a call on the event thread gives up then.
  std::mutex mutex;
  std::condition_variable answered;
  bool abandoned = false;
};

thread_local std::shared_ptr<Job> worker_job;  // on a worker: its job

std::vector<std::thread>& AbandonedThreads() {
  static auto* threads = new std::vector<std::thread>;
  return *threads;
}

// Posts `call` to the event thread's queue; it runs between events, in
// whatever loop is running then.
template <typename F>
void Post(F&& call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(call),
                            Qt::QueuedConnection);
}

// Run by the window system once the run loop has ended and the windows are
// gone: waiting for a decode to see its stop costs the user nothing then.
void WaitForAbandonedWork() {
  std::vector<std::thread> threads = std::move(AbandonedThreads());
  AbandonedThreads().clear();
  for (std::thread& thread : threads) thread.join();
}

void Work(const std::shared_ptr<Job>& job) {
  // Named, so that a look from outside can tell the work is under way.
  pthread_setname_np(pthread_self(), "off-event-loop");
  worker_job = job;
  try {
    job->work();
  } catch (...) {
    job->failure = std::current_exception();
  }
  worker_job.reset();
  Post([job] {
    job->done = true;
    if (job->loop != nullptr) job->loop->quit();
  });
}

}  // namespace

bool RunOffEventThread(std::function<void()> work, std::function<void()> stop) {
  EnsureWindowSystem();
  SetAbandonedWorkWait(&WaitForAbandonedWork);
  if (QuitRequested()) return false;
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  std::thread worker([job] { Work(job); });
  {
    QEventLoop loop;
    job->loop = &loop;
    // Ends when the worker is done, or with every other loop when the
    // program begins to close.
    loop.exec();
    job->loop = nullptr;
  }
  if (!job->done) {
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      job->abandoned = true;
    }
    job->answered.notify_all();
    if (stop) stop();
    AbandonedThreads().push_back(std::move(worker));
    return false;
  }
  worker.join();
  if (job->failure) std::rethrow_exception(job->failure);
  return true;
}

void CallOnEventThread(const std::function<void()>& call) {
  const std::shared_ptr<Job> job = worker_job;
  if (job == nullptr) {
    call();
    return;
  }
  struct Answer {
    bool given = false;
    std::exception_ptr failure;
  };
  auto answer = std::make_shared<Answer>();
  // Runs on the event thread, which is also the one that abandons the job:
  // a job not abandoned yet has its worker waiting here, `call` alive.
  Post([job, answer, &call] {
    if (job->abandoned) return;
    try {
      call();
    } catch (...) {
      answer->failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    answer->given = true;
    job->answered.notify_all();
  });
  std::unique_lock<std::mutex> lock(job->mutex);
  job->answered.wait(lock, [&] { return answer->given || job->abandoned; });
  if (!answer->given) throw std::runtime_error("the program is closing");
  if (answer->failure) std::rethrow_exception(answer->failure);
}

}  // namespace vistamorph::window
