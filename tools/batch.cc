#include "tools/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "links/links.h"
#include "picture/bitmap.h"
#include "road/picture_stream.h"
#include "tools/inputs.h"
#include "tools/scheme.h"

namespace vistamorph::convert {
namespace {

constexpr char kExists[] = "output exists (use --force)";

struct Job {
  std::string input;
  std::string tree;     // where a walk found it, below the walked folder
  std::string output;   // empty for an input the loader would not take
  bool sized = false;   // the output's name waits for the picture's size
  std::string planned;  // a reason found before any file was touched
  std::string reason;   // the outcome: empty when written
};

std::string SystemMessage(int error) {
  return std::generic_category().message(error);
}

// The file a path names, for telling two spellings of one path apart.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result = real;
  std::free(real);
  return result;
}

// Of an output that may not exist yet: its folder resolved, its name kept.
// An existing one (a link too) is the file it is, as the saver replaces the
// file a link points to.
std::string OutputKey(const std::string& output) {
  if (char* real = realpath(output.c_str(), nullptr)) {
    std::string result = real;
    std::free(real);
    return result;
  }
  const size_t slash = output.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : output.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? output : output.substr(slash + 1);
  return RealPath(folder) + "/" + name;
}

// The outputs of a run: named and checked against each other before anything
// runs, so that what a file comes to does not depend on the order the
// workers take. A name that holds the picture's size is checked in its
// pattern form first ("{w}" standing for every width) and once more when
// the size is known.
class Outputs {
 public:
  std::vector<Job> Plan(const Options& options,
                        const std::vector<Input>& inputs) {
    std::vector<Job> jobs(inputs.size());
    const bool sized = NameHasSize(options) && SizeDependsOnPicture(options);
    for (size_t i = 0; i < jobs.size(); ++i) {
      Job& job = jobs[i];
      job.input = inputs[i].path;
      job.tree = inputs[i].tree;
      job.planned = inputs[i].problem;
      if (job.planned.empty() && FormatOfFile(job.input) != nullptr) {
        job.sized = sized;
        job.output = sized ? OutputName(options, job.input, job.tree, -1, -1)
                           : OutputName(options, job.input, job.tree,
                                        options.width, options.height);
      }
      inputs_.emplace(RealPath(job.input), i);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      Job& job = jobs[i];
      if (job.output.empty()) continue;
      const std::string key = OutputKey(job.output);
      auto same = planned_.find(key);
      if (same != planned_.end()) {
        job.planned =
            "same output " + job.output + " as " + jobs[same->second].input;
      } else if (!job.sized) {
        job.planned = ReplacesInput(jobs, job.output, key);
      }
      if (job.planned.empty()) planned_.emplace(key, i);
    }
    return jobs;
  }

  // For a name known only now: not an input's, and not another job's.
  std::string Claim(const std::vector<Job>& jobs, size_t i,
                    const std::string& output) {
    const std::string key = OutputKey(output);
    std::string reason = ReplacesInput(jobs, output, key);
    if (!reason.empty()) return reason;
    std::lock_guard<std::mutex> lock(mutex_);
    auto [at, added] = claimed_.emplace(key, i);
    if (!added && at->second != i) {
      return "same output " + output + " as " + jobs[at->second].input;
    }
    return "";
  }

 private:
  std::string ReplacesInput(const std::vector<Job>& jobs,
                            const std::string& output,
                            const std::string& key) const {
    auto input = inputs_.find(key);
    if (input == inputs_.end()) return "";
    // Not even with --force: an original is never replaced, and another
    // file's input might be replaced before it is read.
    return "output " + output + " would replace the input " +
           jobs[input->second].input;
  }

  std::map<std::string, size_t> inputs_;
  std::map<std::string, size_t> planned_;
  std::mutex mutex_;
  std::map<std::string, size_t> claimed_;
};

// Makes the missing folders of an output below the output folder: a tree
// rebuilt, or folders a name pattern gives.
void MakeFolders(const Options& options, const std::string& output) {
  if (options.output_dir.empty()) return;
  std::string base = options.output_dir;
  if (base.back() != '/') base += '/';
  if (output.compare(0, base.size(), base) != 0) return;
  for (size_t slash = output.find('/', base.size()); slash != std::string::npos;
       slash = output.find('/', slash + 1)) {
    // A failure shows when the output is written.
    mkdir(output.substr(0, slash).c_str(), 0777);
  }
}

// Why the input cannot go down the road, or empty.
std::string CheckInput(const std::string& input) {
  struct stat st;
  if (stat(input.c_str(), &st) != 0)
    return "cannot read: " + SystemMessage(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (FormatOfFile(input) == nullptr) {
    const std::string extension = FileExtension(input);
    if (extension.empty()) return "unsupported picture type (no extension)";
    return "unsupported picture type '" +
           input.substr(input.size() - extension.size()) + "'";
  }
  const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot read: " + SystemMessage(errno);
  close(fd);
  return "";
}

std::string Process(const Options& options, std::vector<Job>& jobs, size_t i,
                    Outputs& outputs, ConvertScheme& scheme,
                    Reservation& reservation) {
  const Job& job = jobs[i];
  std::string reason = CheckInput(job.input);
  if (!reason.empty()) return reason;
  if (!job.planned.empty()) return job.planned;
  if (!SizeDependsOnPicture(options)) {
    if (PixelBlockSize(24, options.width, options.height) < 0) {
      return "a " + std::to_string(options.width) + "x" +
             std::to_string(options.height) + " picture is too big to hold";
    }
  }
  // A first look, so that no picture is decoded for nothing; the
  // reservation is what settles it.
  struct stat st;
  if (!job.sized) {
    MakeFolders(options, job.output);
    if (stat(job.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return "cannot write " + job.output + ": " + SystemMessage(EISDIR);
    }
    if (!options.force && lstat(job.output.c_str(), &st) == 0) return kExists;
  }
  struct stat input_stat {};
  if (options.keep_date && stat(job.input.c_str(), &input_stat) != 0) {
    return "cannot read: " + SystemMessage(errno);
  }
  const OutputNamer namer = [&](int32_t width, int32_t height,
                                std::string* name) -> std::string {
    if (!job.sized) {
      *name = job.output;
      return "";
    }
    *name = OutputName(options, job.input, job.tree, width, height);
    std::string refused = outputs.Claim(jobs, i, *name);
    if (!refused.empty()) return refused;
    MakeFolders(options, *name);
    struct stat out;
    if (stat(name->c_str(), &out) == 0 && S_ISDIR(out.st_mode)) {
      return "cannot write " + *name + ": " + SystemMessage(EISDIR);
    }
    return "";
  };
  std::string output;
  try {
    reason = scheme.Convert(job.input, namer, reservation, &output);
  } catch (const std::bad_alloc&) {
    reservation.Release(false);
    return "out of memory";
  } catch (const std::exception& e) {
    reservation.Release(false);
    return e.what();
  }
  if (reason.empty() && options.keep_date) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, input_stat.st_mtim};
    if (utimensat(AT_FDCWD, output.c_str(), times, 0) != 0) {
      return "cannot set the date of " + output + ": " + SystemMessage(errno);
    }
  }
  return reason;
}

// Failures in input order, each as soon as every file before it is done, and
// a progress line on a terminal.
class Reporter {
 public:
  Reporter(std::vector<Job>& jobs, bool progress)
      : jobs_(jobs), finished_(jobs.size(), false), progress_(progress) {}

  void Started(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = jobs_[i].input;
    DrawProgress();
  }

  void Finished(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_[i] = true;
    ++done_;
    for (; next_ < jobs_.size() && finished_[next_]; ++next_) {
      const Job& job = jobs_[next_];
      if (job.reason.empty()) continue;
      ClearProgress();
      const std::string line =
          std::string(kProgram) + ": " + job.input + ": " + job.reason + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (done_ == jobs_.size()) {
      ClearProgress();
    } else {
      DrawProgress();
    }
  }

 private:
  void ClearProgress() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  void DrawProgress() {
    if (!progress_) return;
    std::string line = "[" + std::to_string(done_) + "/" +
                       std::to_string(jobs_.size()) + "] " + current_;
    // A line that wraps could no longer be redrawn in place.
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        line.size() >= size.ws_col) {
      line.resize(size.ws_col - 1);
    }
    line = "\r" + line + "\033[K";
    std::fwrite(line.data(), 1, line.size(), stderr);
    shown_ = true;
  }

  std::mutex mutex_;
  std::vector<Job>& jobs_;
  std::vector<bool> finished_;
  size_t next_ = 0;
  size_t done_ = 0;
  std::string current_;
  const bool progress_;
  bool shown_ = false;
};

// The workers' reservations, for a signal that ends the program while some
// are held: their empty files would keep the names taken.
std::atomic<Reservation*> held_reservations{nullptr};
std::atomic<size_t> held_count{0};

extern "C" void RemoveReservations(int signal_number) {
  Reservation* reservations = held_reservations.load();
  const size_t count = held_count.load();
  for (size_t i = 0; reservations != nullptr && i < count; ++i) {
    const char* name = reservations[i].path.load(std::memory_order_acquire);
    struct stat st;
    if (name != nullptr && lstat(name, &st) == 0 &&
        st.st_dev == reservations[i].device &&
        st.st_ino == reservations[i].inode && st.st_size == 0) {
      unlink(name);
    }
  }
  raise(signal_number);  // the default action, once this handler returns
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The actions the signals had before; an ignored signal (nohup) stays so.
struct SignalActions {
  struct sigaction before[std::size(kEndingSignals)];
};

void InstallSignalHandlers(Reservation* reservations, size_t count,
                           SignalActions* saved) {
  held_count.store(count);
  held_reservations.store(reservations);
  struct sigaction action {};
  action.sa_handler = RemoveReservations;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &saved->before[i]);
    if (saved->before[i].sa_handler == SIG_DFL) {
      sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
}

void RestoreSignalHandlers(const SignalActions& saved) {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &saved.before[i], nullptr);
  }
  held_reservations.store(nullptr);
  held_count.store(0);
}

}  // namespace

int ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

int RunBatch(const Options& options) {
  std::vector<Input> inputs;
  std::string error;
  if (!CollectInputs(options, &inputs, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 2;
  }
  if (!options.output.empty() && inputs.size() != 1) {
    std::fprintf(stderr,
                 "%s: -o takes exactly one input file\nTry '%s --help' for "
                 "more information.\n",
                 kProgram, kProgram);
    return 2;
  }
  if (inputs.empty()) return 0;  // an empty list: nothing to do
  Outputs outputs;
  std::vector<Job> jobs = outputs.Plan(options, inputs);
  const size_t requested =
      static_cast<size_t>(options.jobs > 0 ? options.jobs : ProcessorCount());
  const size_t workers = std::min(requested, jobs.size());
  Reporter reporter(jobs, jobs.size() > 1 && isatty(STDERR_FILENO) == 1);
  auto reservations = std::make_unique<Reservation[]>(workers);
  SignalActions signal_actions;
  InstallSignalHandlers(reservations.get(), workers, &signal_actions);

  // Switched on once, before any worker starts; the workers only read it.
  SetEventDispatch(true);
  std::atomic<size_t> next{0};
  auto work = [&](Reservation& reservation) {
    ConvertScheme scheme(options);
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      reporter.Started(i);
      jobs[i].reason = Process(options, jobs, i, outputs, scheme, reservation);
      reporter.Finished(i);
    }
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) {
    threads.emplace_back(work, std::ref(reservations[w]));
  }
  work(reservations[0]);
  for (std::thread& thread : threads) thread.join();
  RestoreSignalHandlers(signal_actions);

  bool skipped = false;
  for (const Job& job : jobs) {
    if (job.reason == kExists) {
      skipped = true;
    } else if (!job.reason.empty()) {
      return 1;
    }
  }
  return skipped ? 3 : 0;
}

}  // namespace vistamorph::convert
