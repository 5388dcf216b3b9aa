#include "tools/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "links/links.h"
#include "picture/bitmap.h"
#include "platform/file/file.h"
#include "road/picture_stream.h"
#include "tools/quote.h"
#include "tools/scheme.h"

namespace vistamorph::convert {
namespace {

struct Job {
  std::string input;
  std::string output;   // empty for an input the loader would not take
  std::string planned;  // a reason found before any file was touched
  std::string reason;   // the outcome: empty when written
};

std::string SystemMessage(int error) {
  return std::generic_category().message(error);
}

bool IsPictureExtension(const std::string& extension) {
  return extension == ".bmp" || extension == ".ico" || extension == ".pcx" ||
         extension == ".jpg" || extension == ".jpeg";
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

// Outputs computed and checked against each other before anything runs, so
// that what a file comes to does not depend on the order the workers take.
std::vector<Job> Plan(const Options& options) {
  std::vector<Job> jobs(options.files.size());
  std::map<std::string, size_t> inputs;
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].input = options.files[i];
    if (IsPictureExtension(FileExtension(jobs[i].input))) {
      jobs[i].output = OutputName(options, jobs[i].input);
    }
    inputs.emplace(RealPath(jobs[i].input), i);
  }
  std::map<std::string, size_t> outputs;
  for (size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    if (job.output.empty()) continue;
    const std::string key = OutputKey(job.output);
    auto same = outputs.find(key);
    auto input = inputs.find(key);
    if (same != outputs.end()) {
      job.planned = "same output " + QuoteName(job.output) + " as " +
                    QuoteName(jobs[same->second].input);
    } else if (input != inputs.end()) {
      // Not even with --force: an original is never replaced, and another
      // file's input might be replaced before it is read.
      job.planned = "output " + QuoteName(job.output) +
                    " would replace the input " +
                    QuoteName(jobs[input->second].input);
    } else {
      outputs.emplace(key, i);
    }
  }
  return jobs;
}

// Leftovers of a killed run in the output folders go before the first file
// is looked at, even where every output exists already.
void SweepOutputFolders(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) {
    if (job.output.empty() || !job.planned.empty()) continue;
    const size_t slash = job.output.rfind('/');
    file::RemoveStaleTemporariesOnce(slash == std::string::npos ? "."
                                     : slash == 0
                                         ? "/"
                                         : job.output.substr(0, slash));
  }
}

// Why the input cannot go down the road, or empty. Only a regular file is
// opened, and without waiting: a pipe or a device could hold the worker
// forever.
std::string CheckInput(const std::string& input) {
  struct stat st;
  if (stat(input.c_str(), &st) != 0)
    return "cannot read: " + SystemMessage(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  const std::string extension = FileExtension(input);
  if (!IsPictureExtension(extension)) {
    if (extension.empty()) return "unsupported picture type (no extension)";
    return "unsupported picture type " +
           QuoteAlways(input.substr(input.size() - extension.size()));
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot read: " + SystemMessage(errno);
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? "" : "not a regular file";
}

std::string Process(const Options& options, const Job& job,
                    ConvertScheme& scheme) {
  std::string reason = CheckInput(job.input);
  if (!reason.empty()) return reason;
  if (!job.planned.empty()) return job.planned;
  const int64_t line = ScanLineSizeFor(24, options.width);
  if (line <= 0 || !PixelBlockAllowed(static_cast<uint64_t>(line) *
                                      static_cast<uint64_t>(options.height))) {
    return "a " + std::to_string(options.width) + "x" +
           std::to_string(options.height) + " picture is too big to hold";
  }
  // A first look, so that no picture is decoded for nothing; the saver's
  // claim of the name is what settles it.
  struct stat st;
  if (!options.force && lstat(job.output.c_str(), &st) == 0) {
    return "output exists (use --force)";
  }
  if (options.force && stat(job.output.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    return WriteFailure(job.output, EISDIR);
  }
  try {
    return scheme.Convert(job.input, job.output);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Failures in input order, each as soon as every file before it is done, and
// a progress line on a terminal.
class Reporter {
 public:
  Reporter(std::vector<Job>& jobs, bool progress)
      : jobs_(jobs), finished_(jobs.size(), false), progress_(progress) {}

  void Started(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = QuoteName(jobs_[i].input);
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
      const std::string line = std::string(kProgram) + ": " +
                               QuoteName(job.input) + ": " + job.reason + "\n";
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
  std::vector<Job> jobs = Plan(options);
  SweepOutputFolders(jobs);
  const size_t requested =
      static_cast<size_t>(options.jobs > 0 ? options.jobs : ProcessorCount());
  const size_t workers = std::min(requested, jobs.size());
  Reporter reporter(jobs, jobs.size() > 1 && isatty(STDERR_FILENO) == 1);

  // Switched on once, before any worker starts; the workers only read it.
  SetEventDispatch(true);
  std::atomic<size_t> next{0};
  auto work = [&] {
    ConvertScheme scheme(options.width, options.height, options.quality,
                         options.force);
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      reporter.Started(i);
      jobs[i].reason = Process(options, jobs[i], scheme);
      reporter.Finished(i);
    }
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();

  for (const Job& job : jobs) {
    if (!job.reason.empty()) return 1;
  }
  return 0;
}

}  // namespace vistamorph::convert
