#include "tools/options.h"

#include <optional>

#include "road/picture_stream.h"

namespace vistamorph::convert {

const char kHelpText[] =
    "Usage: vistamorph-convert [options] FILE...\n"
    "Stretches each BMP, icon, PCX, JPEG, PNG, WebP or GIF picture to one\n"
    "size, without keeping its aspect ratio, and saves it as a baseline\n"
    "JPEG, a 24-bit BMP, an 8-bit RGB PNG or a lossy WebP. A file whose\n"
    "first bytes name JPEG, PNG, WebP, GIF or BMP is read as that, whatever\n"
    "its name; icons and PCX files go by their extension. Of an animation\n"
    "the first frame is taken.\n"
    "\n"
    "  -s, --size WxH        target size, 1 to 65500 each way (default "
    "600x400)\n"
    "  -q, --quality N       JPEG and WebP quality, 1 to 100 (default 70)\n"
    "  -o, --output FILE     the output of the one input; .jpg, .jpeg, .bmp,\n"
    "                        .png or .webp\n"
    "  -d, --output-dir DIR  outputs in DIR, named after their inputs\n"
    "  -f, --format FORMAT   jpeg, bmp, png or webp, where -o does not name\n"
    "                        it (default jpeg)\n"
    "      --force           replace existing outputs\n"
    "  -j, --jobs N          files converted at once (default: one per "
    "processor)\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Without -o or -d each output goes beside its input as NAME-WxH.jpg\n"
    "(or .bmp, .png, .webp). An existing output is left alone unless --force "
    "is "
    "given.\n"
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

// "jpeg or bmp", as the table lists the writable formats.
std::string WritableCodes() {
  std::vector<std::string_view> codes;
  for (const PictureFormat& format : PictureFormats()) {
    if (format.write != nullptr) codes.push_back(format.code);
  }
  std::string text;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += i + 1 == codes.size() ? " or " : ", ";
    text += codes[i];
  }
  return text;
}

// ".jpg, .jpeg or .bmp": the extensions of the writable formats.
std::string WritableExtensionList() {
  const std::vector<std::string_view> extensions = WritableExtensions();
  std::string text;
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) text += i + 1 == extensions.size() ? " or " : ", ";
    text += extensions[i];
  }
  return text;
}

}  // namespace

const PictureFormat* FormatOfName(const std::string& name) {
  const PictureFormat* format = FormatOfExtension(FileExtension(name));
  return format != nullptr && format->write != nullptr ? format : nullptr;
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
        if (!option->takes_value) return Usage("unknown option '" + arg + "'");
        value = arg.substr(2);
      }
    }
    if (option == nullptr) return Usage("unknown option '" + arg + "'");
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
        return Usage("invalid size '" + *value +
                     "' (WxH, each from 1 to 65500)");
      }
    } else if (name == "quality") {
      auto q = ParseNumber(*value, 1, 100);
      if (!q) return Usage("invalid quality '" + *value + "' (1 to 100)");
      o.quality = *q;
    } else if (name == "jobs") {
      auto j = ParseNumber(*value, 1, 4096);
      if (!j) return Usage("invalid number of jobs '" + *value + "'");
      o.jobs = *j;
    } else if (name == "format") {
      o.format = WritableFormatOfCode(*value);
      if (o.format == nullptr) {
        return Usage("invalid format '" + *value + "' (" + WritableCodes() +
                     ")");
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
    const PictureFormat* named = FormatOfName(o.output);
    if (named == nullptr) {
      return Usage("cannot tell the output format of '" + o.output +
                   "' (name it " + WritableExtensionList() + ")");
    }
    if (format_given && named != o.format) {
      return Usage("-f " + std::string(o.format->code) +
                   " contradicts the name '" + o.output + "'");
    }
    o.format = named;
  }
  return parsed;
}

std::string OutputName(const Options& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  const std::string suffix(options.format->extensions.front());
  // The extension goes only where it lies within the base name: a file taken
  // by its first bytes may have none there ("my.pics/photo").
  const std::string extension = FileExtension(input);
  const std::string stem =
      extension.find('/') == std::string::npos
          ? input.substr(0, input.size() - extension.size())
          : input;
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
