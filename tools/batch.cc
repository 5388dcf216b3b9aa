#include "tools/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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
#include "tools/notify.h"
#include "tools/quote.h"

namespace vistamorph::convert {
namespace {

constexpr char kExists[] = "output exists (use --force)";
// The namer's word that a dry run has its answer.
constexpr char kDryRun[] = "\x01dry run";

struct Job {
  std::string input;
  std::string tree;     // where a walk found it, below the walked folder
  std::string output;   // empty for an input the loader would not take
  bool sized = false;   // the output's name waits for the picture's size
  std::string planned;  // a reason found before any file was touched
  std::string reason;   // the outcome: empty when written
  std::string origin;   // the input this one is the output of, if any
  std::string dry;      // a dry run's line for standard output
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
    }
    if (options.output.empty()) RecogniseOwnOutputs(options, jobs);
    for (size_t i = 0; i < jobs.size(); ++i) {
      // An input is the file it reads and the name it has: an output may
      // take neither.
      inputs_.emplace(RealPath(jobs[i].input), i);
      inputs_.emplace(NameKey(jobs[i].input), i);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      Job& job = jobs[i];
      if (job.output.empty() || !job.origin.empty()) continue;
      const std::string key = NameKey(job.output);
      auto same = planned_.find(key);
      if (same != planned_.end()) {
        job.planned = "same output " + QuoteName(job.output) + " as " +
                      QuoteName(jobs[same->second].input);
      } else if (!job.sized) {
        job.planned = ReplacesInput(jobs, i, job.output, key);
      }
      if (job.planned.empty()) planned_.emplace(key, i);
    }
    return jobs;
  }

  // For a name known only now: not an input's, and not another job's.
  std::string Claim(const std::vector<Job>& jobs, size_t i,
                    const std::string& output) {
    const std::string key = NameKey(output);
    std::string reason = ReplacesInput(jobs, i, output, key);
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
  // Marks each input whose name the pattern in effect gives another picture
  // file in the same folder, by these options (w and h standing for any
  // size where they wait for the picture), whether or not it is one of the
  // run's inputs. Such an
  // input is this converter's output of an earlier run and is not
  // converted again; a picture named like an output with no such original
  // is converted as any other.
  void RecogniseOwnOutputs(const Options& options, std::vector<Job>& jobs) {
    std::map<std::string, std::string> exact;  // output's key -> original
    std::map<std::string, std::vector<std::pair<std::string, std::string>>>
        sized;  // literal start -> (output's key with markers, original)
    std::map<std::string, std::string> folders;  // resolved, memoised
    auto folder_of = [&](const std::string& path) {
      const size_t slash = path.rfind('/');
      const std::string folder =
          slash == std::string::npos ? "." : path.substr(0, slash + 1);
      auto [at, added] = folders.emplace(folder, "");
      if (added) at->second = RealPath(folder);
      return at->second;
    };
    auto key_of = [&](const std::string& path) {
      const size_t slash = path.rfind('/');
      return folder_of(path) + "/" +
             (slash == std::string::npos ? path : path.substr(slash + 1));
    };
    const bool by_size = NameHasSize(options) && SizeDependsOnPicture(options);
    auto add = [&](const std::string& original, const std::string& tree) {
      const std::string output =
          by_size ? OutputName(options, original, tree, -1, -1)
                  : OutputName(options, original, tree, options.width,
                               options.height);
      const std::string key = key_of(output);
      if (!by_size) {
        exact.emplace(key, original);
        return;
      }
      const size_t marker = std::min(key.find("{w}"), key.find("{h}"));
      sized[key.substr(0, marker)].emplace_back(key, original);
    };
    std::map<std::string, bool> scanned;
    for (const Job& job : jobs) {
      if (job.output.empty()) continue;
      const size_t slash = job.input.rfind('/');
      const std::string folder =
          slash == std::string::npos ? "" : job.input.substr(0, slash + 1);
      if (!scanned.emplace(folder, true).second) continue;
      DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
      if (dir == nullptr) continue;
      while (const dirent* entry = readdir(dir)) {
        const std::string path = folder + entry->d_name;
        if (FormatOfExtension(FileExtension(entry->d_name)) == nullptr) {
          continue;
        }
        // Only a regular file is an original; the inputs themselves are
        // not asked of by name here.
        struct stat st;
        if (entry->d_type == DT_REG || (entry->d_type == DT_UNKNOWN &&
                                        fstatat(dirfd(dir), entry->d_name, &st,
                                                AT_SYMLINK_NOFOLLOW) == 0 &&
                                        S_ISREG(st.st_mode))) {
          add(path, job.tree);
        }
      }
      closedir(dir);
    }
    for (Job& job : jobs) {
      if (job.output.empty() || !job.planned.empty()) continue;
      const std::string key = key_of(job.input);
      const std::string folder = folder_of(job.input);
      auto is_other = [&](const std::string& original) {
        return key_of(original) != key && folder_of(original) == folder;
      };
      auto found = exact.find(key);
      if (found != exact.end() && is_other(found->second)) {
        job.origin = found->second;
        continue;
      }
      for (size_t length = 0; length <= key.size() && job.origin.empty();
           ++length) {
        auto group = sized.find(key.substr(0, length));
        if (group == sized.end()) continue;
        for (const auto& [pattern, original] : group->second) {
          if (MatchesSized(pattern, 0, key, 0) && is_other(original)) {
            job.origin = original;
            break;
          }
        }
      }
    }
  }

  // Whether `name` is `pattern` with each "{w}" and "{h}" a side's digits.
  static bool MatchesSized(const std::string& pattern, size_t p,
                           const std::string& name, size_t n) {
    while (p < pattern.size()) {
      if (pattern.compare(p, 3, "{w}") == 0 ||
          pattern.compare(p, 3, "{h}") == 0) {
        if (n >= name.size() || name[n] < '1' || name[n] > '9') return false;
        for (size_t end = n + 1; end <= name.size() && end - n <= 5; ++end) {
          if (MatchesSized(pattern, p + 3, name, end)) return true;
          if (end == name.size() || name[end] < '0' || name[end] > '9') break;
        }
        return false;
      }
      if (n >= name.size() || pattern[p] != name[n]) return false;
      ++p, ++n;
    }
    return n == name.size();
  }

  std::string ReplacesInput(const std::vector<Job>& jobs, size_t i,
                            const std::string& output,
                            const std::string& key) const {
    auto input = inputs_.find(key);
    if (input == inputs_.end()) return "";
    // An input taken for this job's output of an earlier run is never read:
    // it is that output, and only this job may replace it.
    const Job& other = jobs[input->second];
    if (!other.origin.empty() &&
        NameKey(other.origin) == NameKey(jobs[i].input)) {
      return "";
    }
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
std::string MakeFolders(const Options& options, const std::string& input,
                        const std::string& output) {
  if (!options.output.empty() || options.dry_run) return "";
  // Below -d, or else below the input's own folder.
  std::string base = options.output_dir;
  if (base.empty()) {
    const size_t slash = input.rfind('/');
    base = slash == std::string::npos ? "" : input.substr(0, slash + 1);
  } else if (base.back() != '/') {
    base += '/';
  }
  if (output.compare(0, base.size(), base) != 0) return "";
  // A failure to open or make a folder shows when the output is written.
  int folder =
      open(base.empty() ? "." : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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

// Makes the folder -d names, or the one -o goes in, with every missing
// folder above it: the user named them, so a link among them is followed.
// Empty, or why it cannot be made.
std::string MakeOutputFolder(const Options& options) {
  std::string folder = options.output_dir;
  if (!options.output.empty()) {
    const size_t slash = options.output.rfind('/');
    if (slash == std::string::npos || slash == 0) return "";
    folder = options.output.substr(0, slash);
  }
  if (folder.empty()) return "";
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    struct stat st;
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return "cannot make the output folder " + QuoteName(part) + ": " +
             SystemMessage(errno);
    }
    if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return "cannot make the output folder " + QuoteName(folder) + ": " +
             QuoteName(part) + " is not a folder";
    }
    if (end == std::string::npos) break;
  }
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
  if (S_ISDIR(input->info.st_mode)) {
    return "is a folder: give -r to convert the pictures inside";
  }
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
  if (!job.origin.empty()) return "";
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
    reason = MakeFolders(options, job.input, job.output);
    if (!reason.empty()) return reason;
    if (lstat(job.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return WriteFailure(job.output, EISDIR);
    }
    if (!options.force && lstat(job.output.c_str(), &st) == 0) return kExists;
  }
  Job& told = jobs[i];
  const OutputNamer namer = [&](int32_t width, int32_t height,
                                std::string* name) -> std::string {
    if (!job.sized) {
      *name = job.output;
      if (!options.dry_run) return "";
      told.dry = QuoteName(job.input) + " -> " + QuoteName(*name) + " (" +
                 std::to_string(width) + "x" + std::to_string(height) + ")";
      return kDryRun;
    }
    *name = OutputName(options, job.input, job.tree, width, height);
    // The folders first: a name is told from another by the folder it
    // resolves to, and one that does not exist yet resolves to nothing.
    std::string refused = MakeFolders(options, job.input, *name);
    if (!refused.empty()) return refused;
    refused = outputs.Claim(jobs, i, *name);
    if (!refused.empty()) return refused;
    if (!options.dry_run) file::RemoveStaleTemporariesOnce(FolderOf(*name));
    struct stat out;
    if (lstat(name->c_str(), &out) == 0 && S_ISDIR(out.st_mode)) {
      return WriteFailure(*name, EISDIR);
    }
    if (!options.force && lstat(name->c_str(), &out) == 0) return kExists;
    if (!options.dry_run) return "";
    told.dry = QuoteName(job.input) + " -> " + QuoteName(*name) + " (" +
               std::to_string(width) + "x" + std::to_string(height) + ")";
    return kDryRun;
  };
  std::string output;
  try {
    reason = ConvertInput(options, input.value(), namer, &output);
    if (reason == kDryRun) return "";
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

// Whether a failure was the output's rather than the input's, by the
// reasons above and WriteFailure's.
bool IsOutputFailure(const std::string& reason) {
  for (const char* start :
       {"cannot write ", "cannot make the output folder ",
        "cannot set the date of ", "cannot tell the output format ",
        "same output ", "output "}) {
    if (reason.rfind(start, 0) == 0) return true;
  }
  return false;
}

// Failures in input order, each as soon as every file before it is done, and
// a progress line on a terminal.
class Reporter {
 public:
  Reporter(const Options& options, std::vector<Job>& jobs, bool progress)
      : options_(options),
        jobs_(jobs),
        finished_(jobs.size(), false),
        progress_(progress) {}

  // The closing count, for a terminal.
  void Summary(double seconds) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "%s: %zu %s, %zu skipped, %zu failed in %.1f s\n", kProgram,
                  tally_.written, options_.dry_run ? "to write" : "written",
                  tally_.skipped,
                  tally_.unread.size() + tally_.unwritten.size(), seconds);
    std::fputs(line, stderr);
  }

  const Tally& tally() const { return tally_; }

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
      std::string told = job.reason;
      if (!job.dry.empty()) {
        const std::string line = job.dry + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
      }
      if (!job.origin.empty()) {
        ++tally_.skipped;
        told = options_.quiet ? ""
                              : "skipped: the output of " +
                                    QuoteName(job.origin) + " by these options";
      } else if (job.reason == kExists && options_.skip_existing) {
        ++tally_.skipped;
        told = options_.verbose ? "output exists: skipped" : "";
      } else if (job.reason == kExists) {
        ++tally_.skipped;
      } else if (job.reason.empty()) {
        ++tally_.written;
      } else {
        (IsOutputFailure(job.reason) ? tally_.unwritten : tally_.unread)
            .push_back(job.input);
      }
      if (told.empty()) continue;
      ClearProgress();
      const std::string line = std::string(kProgram) + ": " +
                               QuoteName(job.input) + ": " + told + "\n";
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
  const Options& options_;
  std::vector<Job>& jobs_;
  Tally tally_;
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
  if (!options.dry_run) {
    const std::string problem = MakeOutputFolder(options);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  Outputs outputs;
  std::vector<Job> jobs = outputs.Plan(options, inputs);
  if (!options.dry_run) SweepOutputFolders(jobs);
  const size_t requested =
      static_cast<size_t>(options.jobs > 0 ? options.jobs : ProcessorCount());
  const size_t workers = std::min(requested, jobs.size());
  const bool terminal = isatty(STDERR_FILENO) == 1;
  Reporter reporter(options, jobs, jobs.size() > 1 && terminal);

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
  if (terminal && !options.quiet && jobs.size() > 1) {
    reporter.Summary(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // A run from a file manager's menu has no terminal to show the count.
  if (options.notify && !options.dry_run) {
    Notify(reporter.tally(), options.verbose);
  }

  bool skipped = false;
  for (const Job& job : jobs) {
    if (job.reason == kExists) {
      skipped = skipped || !options.skip_existing;
    } else if (!job.reason.empty()) {
      return 1;
    }
  }
  return skipped ? 3 : 0;
}

}  // namespace vistamorph::convert
