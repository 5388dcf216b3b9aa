// The command line of vistamorph-convert.
#ifndef VISTAMORPH_TOOLS_OPTIONS_H_
#define VISTAMORPH_TOOLS_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "road/formats.h"
#include "road/resample.h"

namespace vistamorph::convert {

inline constexpr char kProgram[] = "vistamorph-convert";
inline constexpr int32_t kMaxSide = 65500;
inline constexpr int32_t kMaxPercent = 1000;

enum class Mode { Stretch, Fit, Fill };

struct Options {
  // -s: WxH, or one side with the other 0 (derived from the picture), or a
  // percentage of the picture's own size with both sides 0.
  int32_t width = 600;
  int32_t height = 400;
  int32_t percent = 0;
  Mode mode = Mode::Stretch;
  bool shrink_only = false;
  int32_t quality = 70;
  Effort effort = Effort::kDefault;  // --effort: PNG and WebP only
  std::string output;                // -o: the one output file
  std::string output_dir;            // -d
  // A writable format of the loader's table.
  const PictureFormat* format = WritableFormatOfCode("jpeg");
  bool force = false;
  bool skip_existing = false;  // an existing output counts as done
  bool dry_run = false;        // tell what would be written, write nothing
  bool verbose = false;        // a note for every file skipped
  bool quiet = false;          // no notes and no closing count
  bool notify = false;         // a desktop notification at the end
  int jobs = 0;                // 0: one per processor
  bool auto_orient = false;
  bool keep_metadata = false;
  bool keep_date = false;
  // --shrink-on-load: the largest JPEG scale that covers the size.
  bool shrink_on_load = false;
  // --no-shrink-on-load: every JPEG decoded whole. With neither, a JPEG
  // through a filter is decoded at the scale that keeps twice the size.
  bool no_shrink_on_load = false;
  Filter filter = Filter::kLanczos3;  // --filter
  bool recursive = false;
  std::string files_from;       // "-" for standard input
  bool null_separated = false;  // -0: the list's names end in NUL bytes
  std::string name_pattern;     // --name; empty for the default
  std::vector<std::string> files;
};

// Whether the output's size can differ from one picture to the next.
bool SizeDependsOnPicture(const Options& options);

struct ParsedCommand {
  enum Action { Run, Help, Version, UsageError };
  Action action = Run;
  Options options;
  std::string error;  // for UsageError
};

ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The output format an output file name asks for, by the extension rule the
// saver uses; none for a name the saver would write nothing for.
const PictureFormat* FormatOfName(const std::string& name);

// Checks a --name pattern: empty when it is sound, else what is wrong.
std::string CheckNamePattern(const std::string& pattern);
// Whether the pattern in effect names the output's size.
bool NameHasSize(const Options& options);

// Where the output of an accepted input goes, for an output of width x
// height: -o's name, or the name pattern's result placed in -d (below
// `tree`, the folder a recursive walk found the input in, relative to the
// output folder) or else beside the input. The default pattern is
// {name}-{w}x{h} beside the input and {name} in -d; a pattern without {ext}
// gets ".{ext}" appended. A side below 0 stays "{w}" or "{h}".
std::string OutputName(const Options& options, const std::string& input,
                       const std::string& tree, int32_t width, int32_t height);

// Whether the pattern's name for `input` stays below -d: not absolute, and
// no ".." (from {dir}) climbing above it. Always true without -d.
bool OutputStaysInside(const Options& options, const std::string& input);

extern const char kHelpText[];

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_OPTIONS_H_
