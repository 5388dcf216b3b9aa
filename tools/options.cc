#include "tools/options.h"

#include <optional>

#include "road/picture_stream.h"
#include "tools/quote.h"

namespace vistamorph::convert {

const char kHelpText[] =
    "Usage: vistamorph-convert [options] FILE...\n"
    "Stretches each BMP, icon, PCX or JPEG picture to one size, without\n"
    "keeping its aspect ratio, and saves it as a baseline JPEG or a 24-bit "
    "BMP.\n"
    "\n"
    "  -s, --size WxH        target size, 1 to 65500 each way (default "
    "600x400)\n"
    "  -q, --quality N       JPEG quality, 1 to 100 (default 70)\n"
    "  -o, --output FILE     the output of the one input; .jpg, .jpeg or .bmp\n"
    "  -d, --output-dir DIR  outputs in DIR, named after their inputs\n"
    "  -f, --format FORMAT   jpeg or bmp, where -o does not name it "
    "(default jpeg)\n"
    "      --force           replace existing outputs\n"
    "  -j, --jobs N          files converted at once (default: one per "
    "processor)\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Without -o or -d each output goes beside its input as NAME-WxH.jpg\n"
    "(or .bmp). An existing output is left alone unless --force is given.\n"
    "Exit status: 0 when every file was written, 1 when some failed, 2 for\n"
    "a command-line error.\n";

namespace {

// Decimal digits only, within [low, high].
std::optional<int32_t> ParseNumber(const std::string& text, int32_t low,
                                   int32_t high) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  auto w = ParseNumber(text.substr(0, x), 1, kMaxSide);
  auto h = ParseNumber(text.substr(x + 1), 1, kMaxSide);
  if (!w || !h) return false;
  *width = *w;
  *height = *h;
  return true;
}

struct OptionSpec {
  char short_name;
  const char* long_name;
  bool takes_value;
};

constexpr OptionSpec kSpecs[] = {
    {'s', "size", true},       {'q', "quality", true}, {'o', "output", true},
    {'d', "output-dir", true}, {'f', "format", true},  {'j', "jobs", true},
    {'h', "help", false},      {0, "force", false},    {0, "version", false},
};

ParsedCommand Usage(std::string error) {
  ParsedCommand parsed;
  parsed.action = ParsedCommand::UsageError;
  parsed.error = std::move(error);
  return parsed;
}

const char* FormatName(OutputFormat format) {
  return format == OutputFormat::Bmp ? "bmp" : "jpeg";
}

}  // namespace

bool FormatOfName(const std::string& name, OutputFormat* format) {
  const std::string extension = FileExtension(name);
  if (extension == ".jpg" || extension == ".jpeg") {
    *format = OutputFormat::Jpeg;
  } else if (extension == ".bmp") {
    *format = OutputFormat::Bmp;
  } else {
    return false;
  }
  return true;
}

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommand parsed;
  Options& o = parsed.options;
  bool format_given = false;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Find the option: --name, --name=value, -x, -xvalue.
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals - 2);
      for (const OptionSpec& s : kSpecs) {
        if (name == s.long_name) option = &s;
      }
      if (option != nullptr && equals != std::string::npos) {
        if (!option->takes_value) {
          return Usage("option '--" + name + "' takes no value");
        }
        value = arg.substr(equals + 1);
      }
    } else {
      for (const OptionSpec& s : kSpecs) {
        if (arg[1] == s.short_name) option = &s;
      }
      if (option != nullptr && arg.size() > 2) {
        if (!option->takes_value)
          return Usage("unknown option " + QuoteAlways(arg));
        value = arg.substr(2);
      }
    }
    if (option == nullptr) return Usage("unknown option " + QuoteAlways(arg));
    const std::string shown = option->short_name != 0
                                  ? std::string("-") + option->short_name
                                  : std::string("--") + option->long_name;
    if (option->takes_value && !value) {
      if (i + 1 == args.size()) {
        return Usage("option '" + shown + "' needs a value");
      }
      value = args[++i];
    }

    const std::string name = option->long_name;
    if (name == "help") {
      parsed.action = ParsedCommand::Help;
      return parsed;
    } else if (name == "version") {
      parsed.action = ParsedCommand::Version;
      return parsed;
    } else if (name == "force") {
      o.force = true;
    } else if (name == "size") {
      if (!ParseSize(*value, &o.width, &o.height)) {
        return Usage("invalid size " + QuoteAlways(*value) +
                     " (WxH, each from 1 to 65500)");
      }
    } else if (name == "quality") {
      auto q = ParseNumber(*value, 1, 100);
      if (!q)
        return Usage("invalid quality " + QuoteAlways(*value) + " (1 to 100)");
      o.quality = *q;
    } else if (name == "jobs") {
      auto j = ParseNumber(*value, 1, 4096);
      if (!j) return Usage("invalid number of jobs " + QuoteAlways(*value));
      o.jobs = *j;
    } else if (name == "format") {
      if (*value == "jpeg") {
        o.format = OutputFormat::Jpeg;
      } else if (*value == "bmp") {
        o.format = OutputFormat::Bmp;
      } else {
        return Usage("invalid format " + QuoteAlways(*value) +
                     " (jpeg or bmp)");
      }
      format_given = true;
    } else if (name == "output") {
      if (value->empty()) return Usage("option '-o' needs a file name");
      o.output = *value;
    } else if (name == "output-dir") {
      if (value->empty()) return Usage("option '-d' needs a folder name");
      o.output_dir = *value;
    }
  }

  if (o.files.empty()) return Usage("no input files");
  if (!o.output.empty()) {
    if (!o.output_dir.empty()) return Usage("-o and -d exclude each other");
    if (o.files.size() != 1) {
      return Usage("-o takes exactly one input file");
    }
    OutputFormat named;
    if (!FormatOfName(o.output, &named)) {
      return Usage("cannot tell the output format of " + QuoteAlways(o.output) +
                   " (name it .jpg, .jpeg or .bmp)");
    }
    if (format_given && named != o.format) {
      return Usage(std::string("-f ") + FormatName(o.format) +
                   " contradicts the name " + QuoteAlways(o.output));
    }
    o.format = named;
  }
  return parsed;
}

std::string OutputName(const Options& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  const char* suffix = options.format == OutputFormat::Bmp ? ".bmp" : ".jpg";
  // An accepted input's extension lies within its base name.
  const std::string stem =
      input.substr(0, input.size() - FileExtension(input).size());
  if (options.output_dir.empty()) {
    return stem + "-" + std::to_string(options.width) + "x" +
           std::to_string(options.height) + suffix;
  }
  const size_t slash = stem.rfind('/');
  const std::string base =
      slash == std::string::npos ? stem : stem.substr(slash + 1);
  std::string folder = options.output_dir;
  if (folder.back() != '/') folder += '/';
  return folder + base + suffix;
}

}  // namespace vistamorph::convert
