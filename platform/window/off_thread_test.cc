// Work off the event thread: the loop runs meanwhile, calls come back onto
// the event thread, failures come back to the caller, and a quit abandons
// the work, stops it and waits for it once the run loop has ended.
#include "platform/window/off_thread.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// A flag one thread waits for and another sets.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

TEST(OffThreadTest, TheEventLoopRunsWhileTheWorkDoes) {
  EnsureWindowSystem();
  const std::thread::id event_thread = std::this_thread::get_id();
  auto timer_fired = std::make_shared<Signal>();
  QTimer::singleShot(0, [timer_fired] { timer_fired->Set(); });
  std::thread::id worker, called_on;
  // The work ends only once a timer has fired on the event thread.
  EXPECT_TRUE(RunOffEventThread(
      [&, timer_fired] {
        worker = std::this_thread::get_id();
        timer_fired->Wait();
        CallOnEventThread([&] { called_on = std::this_thread::get_id(); });
      },
      nullptr));
  EXPECT_NE(worker, event_thread);
  EXPECT_EQ(called_on, event_thread);

  EXPECT_THROW(RunOffEventThread(
                   [] {
                     CallOnEventThread([] {
                       throw std::invalid_argument("on the way back");
                     });
                   },
                   nullptr),
               std::invalid_argument);
  EXPECT_THROW(RunOffEventThread([] { throw std::out_of_range("in the work"); },
                                 nullptr),
               std::out_of_range);
}

// Last in this file: after a quit, the window system stays closing until a
// run loop starts again.
TEST(OffThreadTest, AQuitAbandonsTheWorkAndStopsIt) {
  EnsureWindowSystem();
  auto stopped = std::make_shared<Signal>();
  auto state = std::make_shared<std::atomic<int>>(0);
  QTimer::singleShot(0, [] { PostQuit(); });
  bool stop_called = false;
  const bool done = RunOffEventThread(
      [stopped, state] {
        stopped->Wait();
        // Abandoned: no call comes back onto the event thread.
        try {
          CallOnEventThread([state] { state->store(-1); });
        } catch (const std::runtime_error&) {
          state->store(1);
        }
        state->store(state->load() == 1 ? 2 : -2);
      },
      [&, stopped] {
        stop_called = true;
        stopped->Set();
      });
  EXPECT_FALSE(done);
  EXPECT_TRUE(stop_called);
  EXPECT_TRUE(QuitRequested());
  bool ran = false;
  EXPECT_FALSE(RunOffEventThread([&] { ran = true; }, nullptr));
  EXPECT_FALSE(ran) << "nothing starts once the program is closing";
  // The quit is still pending: the loop ends at once and waits for the work.
  RunLoop();
  EXPECT_EQ(state->load(), 2);
}

}  // namespace
}  // namespace vistamorph::window
