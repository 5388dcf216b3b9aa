#include "tools/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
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

#include "picture/bitmap.h"
#include "picture/result.h"
#include "platform/file/file.h"
#include "platform/gfx/pixel_memory.h"
#include "road/formats.h"
#include "road/road.h"
#include "tools/convert.h"
#include "tools/inputs.h"
#include "tools/quote.h"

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

// The name a path gives in its folder: the folder resolved, the last part
// kept as it is. An output is this name, whatever is under it now: a link
// there is replaced, never written through.
std::string NameKey(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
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
      // Named by their extension, most inputs are opened only once, when
      // they are converted.
      if (job.planned.empty() &&
          (FormatOfExtension(FileExtension(job.input)) != nullptr ||
           road::FormatOfFile(job.input) != nullptr)) {
        job.sized = sized;
        job.output = sized ? OutputName(options, job.input, job.tree, -1, -1)
                           : OutputName(options, job.input, job.tree,
                                        options.width, options.height);
      }
      // An input is the file it reads and the name it has: an output may
      // take neither.
      inputs_.emplace(RealPath(job.input), i);
      inputs_.emplace(NameKey(job.input), i);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      Job& job = jobs[i];
      if (job.output.empty()) continue;
      const std::string key = NameKey(job.output);
      auto same = planned_.find(key);
      if (same != planned_.end()) {
        job.planned = "same output " + QuoteName(job.output) + " as " +
                      QuoteName(jobs[same->second].input);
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
    const std::string key = NameKey(output);
    std::string reason = ReplacesInput(jobs, output, key);
    if (!reason.empty()) return reason;
    std::lock_guard<std::mutex> lock(mutex_);
    auto [at, added] = claimed_.emplace(key, i);
    if (!added && at->second != i) {
      return "same output " + QuoteName(output) + " as " +
             QuoteName(jobs[at->second].input);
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
    return "output " + QuoteName(output) + " would replace the input " +
           QuoteName(jobs[input->second].input);
  }

  std::map<std::string, size_t> inputs_;
  std::map<std::string, size_t> planned_;
  std::mutex mutex_;
  std::map<std::string, size_t> claimed_;
};

// Makes the missing folders of an output below the output folder: a tree
// rebuilt, or folders a name pattern gives. Each is made and entered from
// the one above without following a link, so that a link planted below the
// output folder cannot lead an output out of it. Empty, or why the output
// cannot go there.
std::string MakeFolders(const Options& options, const std::string& output) {
  if (options.output_dir.empty()) return "";
  std::string base = options.output_dir;
  if (base.back() != '/') base += '/';
  if (output.compare(0, base.size(), base) != 0) return "";
  // A failure to open or make a folder shows when the output is written.
  int folder =
      open(options.output_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (size_t start = base.size(), slash = output.find('/', start);
       folder >= 0 && slash != std::string::npos;
       start = slash + 1, slash = output.find('/', start)) {
    const std::string part = output.substr(start, slash - start);
    if (part.empty() || part == ".") continue;
    mkdirat(folder, part.c_str(), 0777);
    const int next = openat(folder, part.c_str(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    const bool link =
        next < 0 &&
        fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode);
    close(folder);
    folder = next;
    if (link) {
      return "cannot write " + QuoteName(output) + ": " +
             QuoteName(output.substr(0, slash)) +
             " is a link, and outputs stay in the output folder";
    }
  }
  if (folder >= 0) close(folder);
  return "";
}

// The folder an output goes in, for sweeping it.
std::string FolderOf(const std::string& output) {
  const size_t slash = output.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : output.substr(0, slash);
}

// Leftovers of a killed run in the output folders go before the first file
// is looked at, even where every output exists already. Folders that only
// the picture's size names are swept once they are known.
void SweepOutputFolders(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) {
    if (job.output.empty() || job.sized || !job.planned.empty()) continue;
    file::RemoveStaleTemporariesOnce(FolderOf(job.output));
  }
}

// Why the input cannot go down the road, or empty. Only a regular file is
// read; a pipe or a device is opened without waiting and closed at once.
std::string CheckInput(const Result<road::Input>& input) {
  if (!input.ok()) return "cannot read: " + input.reason();
  if (S_ISDIR(input->info.st_mode)) return "is a folder";
  if (input->format == nullptr) {
    const std::string extension = FileExtension(input->path);
    if (extension.empty()) return "unsupported picture type (no extension)";
    return "unsupported picture type " +
           QuoteAlways(
               input->path.substr(input->path.size() - extension.size()));
  }
  if (!input->IsRegular()) return "not a regular file";
  return "";
}

std::string Process(const Options& options, std::vector<Job>& jobs, size_t i,
                    Outputs& outputs) {
  const Job& job = jobs[i];
  // What the walk found wrong with a folder or a name tells more than what
  // opening it now would.
  if (!job.planned.empty() && job.output.empty()) return job.planned;
  Result<road::Input> input = road::OpenInput(job.input);
  std::string reason = CheckInput(input);
  if (!reason.empty()) return reason;
  if (!job.planned.empty()) return job.planned;
  if (!SizeDependsOnPicture(options)) {
    if (PixelBlockSize(24, options.width, options.height) < 0) {
      return reason::TooBig(options.width, options.height);
    }
  }
  // A first look, so that no picture is decoded for nothing; the saver's
  // claim of the name is what settles it.
  struct stat st;
  if (!job.sized) {
    reason = MakeFolders(options, job.output);
    if (!reason.empty()) return reason;
    if (lstat(job.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return WriteFailure(job.output, EISDIR);
    }
    if (!options.force && lstat(job.output.c_str(), &st) == 0) return kExists;
  }
  const OutputNamer namer = [&](int32_t width, int32_t height,
                                std::string* name) -> std::string {
    if (!job.sized) {
      *name = job.output;
      return "";
    }
    *name = OutputName(options, job.input, job.tree, width, height);
    // The folders first: a name is told from another by the folder it
    // resolves to, and one that does not exist yet resolves to nothing.
    std::string refused = MakeFolders(options, *name);
    if (!refused.empty()) return refused;
    refused = outputs.Claim(jobs, i, *name);
    if (!refused.empty()) return refused;
    file::RemoveStaleTemporariesOnce(FolderOf(*name));
    struct stat out;
    if (lstat(name->c_str(), &out) == 0 && S_ISDIR(out.st_mode)) {
      return WriteFailure(*name, EISDIR);
    }
    if (!options.force && lstat(name->c_str(), &out) == 0) return kExists;
    return "";
  };
  std::string output;
  try {
    reason = ConvertInput(options, input.value(), namer, &output);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  }
  // A device or a pipe written as a stream keeps its own date.
  if (reason.empty() && options.keep_date && lstat(output.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, input->info.st_mtim};
    if (utimensat(AT_FDCWD, output.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      return "cannot set the date of " + QuoteName(output) + ": " +
             SystemMessage(errno);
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

// Files the memory budget could not hold beside the other workers' go
// again alone: their worker waits, holding nothing, until no other file is
// being converted, and the others start no new file until it is done.
// Waiting rather than failing, each file ends as it would on its own, at
// any number of workers. It cannot deadlock: a worker that waits here holds
// no memory, and the files being converted never wait here.
class AloneGate {
 public:
  void EnterShared() {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [this] { return !alone_ && waiting_ == 0; });
    ++running_;
  }
  void LeaveShared() {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    turn_.notify_all();
  }
  void EnterAlone() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    turn_.wait(lock, [this] { return !alone_ && running_ == 0; });
    --waiting_;
    alone_ = true;
  }
  void LeaveAlone() {
    std::lock_guard<std::mutex> lock(mutex_);
    alone_ = false;
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  int running_ = 0;  // files converted side by side
  int waiting_ = 0;  // workers waiting to convert one alone
  bool alone_ = false;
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
  // Before any file is touched: a folder an input's name gives ({dir})
  // must not take its output out of the output folder.
  for (const Input& input : inputs) {
    if (!input.problem.empty() || OutputStaysInside(options, input.path)) {
      continue;
    }
    std::fprintf(
        stderr,
        "%s: %s: the name pattern would put its output %s "
        "outside the output folder %s\n",
        kProgram, QuoteName(input.path).c_str(),
        QuoteName(OutputName(options, input.path, input.tree, -1, -1)).c_str(),
        QuoteName(options.output_dir).c_str());
    return 2;
  }
  Outputs outputs;
  std::vector<Job> jobs = outputs.Plan(options, inputs);
  SweepOutputFolders(jobs);
  const size_t requested =
      static_cast<size_t>(options.jobs > 0 ? options.jobs : ProcessorCount());
  const size_t workers = std::min(requested, jobs.size());
  Reporter reporter(jobs, jobs.size() > 1 && isatty(STDERR_FILENO) == 1);

  std::atomic<size_t> next{0};
  AloneGate gate;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      reporter.Started(i);
      gate.EnterShared();
      const uint64_t refused = MemoryBudgetRefusalsForOthers();
      jobs[i].reason = Process(options, jobs, i, outputs);
      // A file that failed for memory the other workers held goes again
      // alone; its memory is all given back by now.
      const bool crowded = workers > 1 && !jobs[i].reason.empty() &&
                           MemoryBudgetRefusalsForOthers() != refused;
      gate.LeaveShared();
      if (crowded) {
        gate.EnterAlone();
        // Alone, no other worker faults pages in beside it: huge pages
        // serve it best.
        const bool advice = gfx::HugePageAdvice();
        gfx::SetHugePageAdvice(true);
        jobs[i].reason = Process(options, jobs, i, outputs);
        gfx::SetHugePageAdvice(advice);
        gate.LeaveAlone();
      }
      reporter.Finished(i);
    }
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();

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
