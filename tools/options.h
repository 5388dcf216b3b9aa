// The command line of vistamorph-convert.
#ifndef VISTAMORPH_TOOLS_OPTIONS_H_
#define VISTAMORPH_TOOLS_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "road/picture_stream.h"

namespace vistamorph::convert {

inline constexpr char kProgram[] = "vistamorph-convert";
inline constexpr int32_t kMaxSide = 65500;

struct Options {
  int32_t width = 600;
  int32_t height = 400;
  int32_t quality = 70;
  std::string output;      // -o: the one output file
  std::string output_dir;  // -d
  // A writable format of the loader's table.
  const PictureFormat* format = WritableFormatOfCode("jpeg");
  bool force = false;
  int jobs = 0;  // 0: one per processor
  std::vector<std::string> files;
};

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

// Where the output of an accepted input goes: -o's name, the input's base
// name in -d with its extension replaced, or NAME-WxH beside the input.
std::string OutputName(const Options& options, const std::string& input);

extern const char kHelpText[];

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_OPTIONS_H_
