/*
 * Turns the command line into a ParsedCommand and later builds output names from the Options in
 * it. ParseCommandLine looks each argument up in kSpecs, checks its value at once, and weighs
 * options against each other only after the whole line is read, so their order does not matter
 * there. The first error ends the parse and comes back as text for the caller to print. Name
 * patterns go through one walker, WalkPattern, which serves checking, the search for a size field
 * and the expansion itself. Since a pattern is checked during parsing, the later walks do not look
 * at the walker's error again.
 */
#include "tools/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "road/formats.h"
#include "tools/quote.h"

namespace vistamorph::convert {

// Plain text that nothing ties to the code: a new row in kSpecs, a changed default or another
// limit has to be repeated here by hand. It is printed with fputs, so a % stands for itself and
// must not be doubled.
const char kHelpText[] =
    "Usage: vistamorph-convert [options] FILE...\n"
    "Resizes each JPEG, BMP, PNG, WebP, GIF, AVIF, HEIC, TIFF, ICO or PCX\n"
    "picture and saves it as a baseline JPEG, a 24-bit BMP, an 8-bit RGB PNG,\n"
    "a lossy WebP or an 8-bit AVIF.\n"
    "By default every picture is stretched to one size without keeping its\n"
    "aspect ratio, as the window program does, through a Lanczos3 filter;\n"
    "--filter nearest gives the window program's pictures byte for byte\n"
    "(a picture with a colour profile also needs --keep-metadata).\n"
    "A file whose first\n"
    "bytes name JPEG, BMP, PNG, WebP, GIF, AVIF, HEIC or TIFF is read as\n"
    "that, whatever its name; icons and PCX files go by their extension.\n"
    "Transparent parts become white; of an animation the first frame is\n"
    "taken.\n"
    "\n"
    "Size:\n"
    "  -s, --size SIZE       WxH, Wx, xH or N% (default 600x400); sides 1 to\n"
    "                        65500, N from 1 to 1000\n"
    "      --mode MODE       stretch (default), fit or fill, for -s WxH\n"
    "      --shrink-only     a picture no bigger than the size keeps its own\n"
    "      --filter FILTER   nearest, box, triangle, catrom or lanczos3\n"
    "                        (default lanczos3; see below)\n"
    "      --shrink-on-load  decode a JPEG at 1/2, 1/4 or 1/8 when that is\n"
    "                        still at least the size: fastest\n"
    "      --no-shrink-on-load  decode every JPEG whole\n"
    "      --auto-orient     turn a JPEG upright by its EXIF orientation\n"
    "\n"
    "Output:\n"
    "  -q, --quality N       JPEG, WebP and AVIF quality, 1 to 100\n"
    "                        (default 70)\n"
    "      --effort EFFORT   fast, default or small: how hard a PNG or WebP\n"
    "                        is compressed (see below)\n"
    "  -o, --output FILE     the output of the one input; .jpg, .jpeg, .bmp,\n"
    "                        .png, .webp or .avif, or a device or a pipe\n"
    "                        (as -f\n"
    "                        says), written as it comes\n"
    "  -d, --output-dir DIR  outputs in DIR (made if missing), named after\n"
    "                        their inputs\n"
    "      --name PATTERN    output names (see below)\n"
    "  -f, --format FORMAT   jpeg, bmp, png, webp or avif (or an extension:\n"
    "                        jpg),\n"
    "                        where -o does not name it (default jpeg)\n"
    "      --force           replace existing outputs\n"
    "      --skip-existing   an existing output counts as done (exit 0)\n"
    "  -n, --dry-run         print each input, output and size; write nothing\n"
    "  -v, --verbose         a note for each existing output skipped\n"
    "      --quiet           no notes, and no count at the end on a terminal\n"
    "      --notify          the count at the end also as a desktop\n"
    "                        notification (in Russian, through notify-send,\n"
    "                        if there is one; not for --dry-run)\n"
    "      --keep-metadata   copy a JPEG's ICC profile and EXIF into a JPEG,\n"
    "                        its colours as stored\n"
    "      --keep-date       give each output its input's modification time\n"
    "\n"
    "Inputs:\n"
    "  -r, --recursive       walk folders for pictures\n"
    "      --files-from FILE read input names from FILE, one a line (- for\n"
    "                        standard input)\n"
    "  -0, --null            the names in --files-from end in NUL bytes\n"
    "  -j, --jobs N          files converted at once (default: one per "
    "processor)\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Wx and xH derive the other side from the picture's aspect ratio; fit\n"
    "keeps the aspect ratio inside WxH, fill covers WxH and crops the\n"
    "middle. A derived side (and N% of a side) is rounded to the nearest\n"
    "pixel, halves up, and is at least 1: a 1000x333 picture at -s 500x\n"
    "is 500x167 (166.5 rounded up). Orientation counts before sizing.\n"
    "With --shrink-only, a picture already within the size (both sides for\n"
    "stretch, the limiting side for fit, Wx and xH, the covering side for\n"
    "fill, N% of 100 or more) keeps its own size; it is still decoded and\n"
    "saved again in the output format, never copied byte for byte.\n"
    "\n"
    "Filters: nearest takes the pixel under each output pixel's centre, as\n"
    "the window program does; box is the exact average of the pixels under\n"
    "each output pixel; triangle (bilinear), catrom (Catmull-Rom) and\n"
    "lanczos3 weigh the pixels around it, widened when shrinking, so that\n"
    "fine patterns turn into even tones instead of moire. Through a filter,\n"
    "a JPEG is decoded at 1/2, 1/4 or 1/8 where that still leaves twice the\n"
    "size on both sides (after orientation), which is much faster at\n"
    "nearly the same quality. --shrink-on-load goes down to the size\n"
    "itself, faster still but softer; with nearest it makes smoother\n"
    "pictures than the full decode, no longer identical to the window\n"
    "program's. With nearest a JPEG is decoded whole unless\n"
    "--shrink-on-load is given.\n"
    "\n"
    "Effort: on photos, fast writes a PNG in about half the default's\n"
    "time for 6% more bytes and a WebP in 0.4 of it at about the same\n"
    "size; small writes a WebP a tenth smaller in 1.3 times the time and a\n"
    "PNG at zlib's level 9, smaller only for flat pictures. A JPEG and a\n"
    "BMP are the same whatever the effort.\n"
    "\n"
    "Colours: a JPEG, PNG or WebP with an ICC profile (a CMYK JPEG too) is\n"
    "turned to sRGB before resizing and written without one; a profile\n"
    "that cannot be used is named in a warning and its pixels kept as they\n"
    "are.\n"
    "\n"
    "Names: PATTERN may hold {name} (the input's name without extension),\n"
    "{ext} (jpg, bmp, png, webp or avif), {w} and {h} (the output's size),\n"
    "{dir} (the input's folder as given) and {{ and }} for braces; a name\n"
    "without {ext} gets .jpg, .bmp, .png, .webp or .avif appended. Without\n"
    "-o or -d each output goes beside its input as {name}-{w}x{h}.jpg (or\n"
    ".bmp, .png, .webp, .avif); in -d it is {name}.jpg, and with -r the\n"
    "walked folder's tree is rebuilt under DIR. No output may replace an\n"
    "input, nor two inputs have one output. Outputs stay in their folder: a\n"
    "pattern that is absolute,\n"
    "holds '..', or whose {dir} would climb out of DIR is a command-line\n"
    "error, and a symbolic link found under an output's name (or as a\n"
    "folder below DIR) is replaced or refused, never followed.\n"
    "\n"
    "Missing folders of an output are made: -d's, -o's and those a pattern\n"
    "names; one that cannot be made is a command-line error.\n"
    "\n"
    "An existing output is left alone unless --force is given: a rerun\n"
    "skips what is done and names each skipped file. An input is taken for\n"
    "an output of an earlier run, and skipped with a note, when the name\n"
    "pattern in effect gives its name, by these options, to another picture\n"
    "of the run or another picture file in its folder ({w} and {h} standing\n"
    "for any size where the size comes from the picture): so a glob that\n"
    "takes in photo-600x400.jpg beside photo.jpg converts it no more. A\n"
    "picture named so without such an original is converted; with -o the\n"
    "rule is off.\n"
    "Exit status: 0 when every file was written (or, with --skip-existing,\n"
    "was there), 1 when some failed, 2 for a command-line error, 3 when\n"
    "none failed but some were skipped because their outputs exist.\n";

namespace {

// Decimal digits only, within [low, high].
std::optional<int32_t> ParseNumber(const std::string& text, int32_t low,
                                   int32_t high) {
  // Nine digits at most, so the largest value the loop can reach is 999999999, which fits an
  // int32_t, and the multiplication cannot overflow. Leading zeros count as digits too: a 5
  // written with nine zeros before it is refused.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    // A sign, a space or a decimal point is refused here as well, so "-5", "+5" and "1.5" are not
    // numbers.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// WxH, Wx, xH or N%.
bool ParseSize(const std::string& text, Options* o) {
  // Percent and sides exclude each other: each form clears the other's fields, so of several -s
  // the last one wins whole. "50%" leaves "50" for ParseNumber and sets percent to 50; a lone "%"
  // leaves an empty text, which ParseNumber refuses.
  if (!text.empty() && text.back() == '%') {
    auto p = ParseNumber(text.substr(0, text.size() - 1), 1, kMaxPercent);
    if (!p) return false;
    o->width = o->height = 0;
    o->percent = *p;
    return true;
  }
  // Only the first x divides the text. A second one stays in the right part and fails there as a
  // non-digit: "600x400x2" gives "600" and "400x2".
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const std::string wide = text.substr(0, x);
  const std::string high = text.substr(x + 1);
  if (wide.empty() && high.empty()) return false;
  // A side left out is stored as 0, meaning that it comes from the picture. A typed 0 is below
  // ParseNumber's lower limit, so the two cannot be confused: "500x" gives width 500 and height 0,
  // while "500x0" is an error.
  auto w =
      wide.empty() ? std::optional<int32_t>(0) : ParseNumber(wide, 1, kMaxSide);
  auto h =
      high.empty() ? std::optional<int32_t>(0) : ParseNumber(high, 1, kMaxSide);
  if (!w || !h) return false;
  // Written only when both sides have passed, so a refused size leaves the options as they were.
  o->width = *w;
  o->height = *h;
  o->percent = 0;
  return true;
}

// One option as the parser knows it. A short_name of 0 means there is no one-letter form;
// takes_value decides whether the next argument may be consumed as the option's value.
struct OptionSpec {
  char short_name;
  const char* long_name;
  bool takes_value;
};

// Each long name here needs its branch in ParseCommandLine: a row without one would be accepted
// and have no effect. Letters and names must stay unique, since the look-ups run through the whole
// table and keep the last match.
constexpr OptionSpec kSpecs[] = {
    {'s', "size", true},
    {'q', "quality", true},
    {'o', "output", true},
    {'d', "output-dir", true},
    {'f', "format", true},
    {'j', "jobs", true},
    {'h', "help", false},
    {'r', "recursive", false},
    {'0', "null", false},
    {0, "force", false},
    {'n', "dry-run", false},
    {'v', "verbose", false},
    {0, "version", false},
    {0, "mode", true},
    {0, "shrink-only", false},
    {0, "shrink-on-load", false},
    {0, "auto-orient", false},
    {0, "keep-metadata", false},
    {0, "keep-date", false},
    {0, "files-from", true},
    {0, "name", true},
    {0, "skip-existing", false},
    {0, "quiet", false},
    {0, "filter", true},
    {0, "no-shrink-on-load", false},
    {0, "notify", false},
    {0, "effort", true},
};

// Starts from a fresh ParsedCommand, so the options gathered before the error are dropped with it.
ParsedCommand Usage(std::string error) {
  ParsedCommand parsed;
  parsed.action = ParsedCommand::UsageError;
  parsed.error = std::move(error);
  return parsed;
}

// "jpeg or bmp", as the table lists the writable formats.
std::string WritableCodes() {
  // Gathered before joining, because " or " goes before the last writable code, and which one is
  // last is known only when the formats without a writer are left out. Three codes come out as "a,
  // b or c", two as "a or b".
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

// The closest long option to a misspelt one, as " (did you mean
// --size?)", or nothing when none is near enough to be the one meant.
std::string DidYouMean(const std::string& arg) {
  // Only long options get a suggestion, and only with at least two characters after the dashes.
  if (arg.size() < 4 || arg[1] != '-') return "";
  // Leaves out the dashes and any value: in "--sise=5" the sign is at index 6, so four characters,
  // "sise", are taken. Without a sign, find gives npos, and npos - 2 is still large enough to take
  // all the rest.
  const std::string typed = arg.substr(2, arg.find('=') - 2);
  const OptionSpec* best = nullptr;
  // The comparison below is strict, so two edits are the most that can pass.
  size_t best_distance = 3;  // more edits than this is another word
  for (const OptionSpec& s : kSpecs) {
    const std::string known = s.long_name;
    // Levenshtein distance, one row at a time.
    std::vector<size_t> row(known.size() + 1);
    for (size_t j = 0; j <= known.size(); ++j) row[j] = j;
    // Before each round row[j] holds the edits between the first i - 1 typed characters and the
    // first j of the known name. `diagonal` keeps the old value one place to the left, which the
    // round has already overwritten. "sise" against "size" ends at 1, for the one replaced letter.
    for (size_t i = 1; i <= typed.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= known.size(); ++j) {
        const size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                           diagonal + (typed[i - 1] != known[j - 1])});
        diagonal = above;
      }
    }
    // A prefix that only one option has is as good as one edit.
    size_t distance = row[known.size()];
    if (typed.size() >= 3 && known.starts_with(typed)) distance = 1;
    // The second limit tightens the first only for names of up to three letters: four letters give
    // 4 / 2 + 1 = 3, the same as the starting limit. On a tie the earlier row of kSpecs is kept.
    if (distance < best_distance && distance < known.size() / 2 + 1) {
      best = &s;
      best_distance = distance;
    }
  }
  if (best == nullptr) return "";
  return " (did you mean --" + std::string(best->long_name) + "?)";
}

// -f's value: a format's code or one of its extensions, with or without the
// dot, in any case ("jpg", ".JPEG", "png").
const PictureFormat* FormatOfValue(const std::string& value,
                                   std::string* problem) {
  // Only the ASCII letters are lowered, whatever the locale; other bytes pass through unchanged.
  std::string lower;
  for (char c : value) lower += c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  if (const PictureFormat* f = WritableFormatOfCode(lower)) return f;
  // The extension look-up is given a leading dot, so one is put in front where the user left it
  // out: "jpg" and ".jpg" both ask for ".jpg".
  const PictureFormat* format =
      FormatOfExtension(lower.starts_with('.') ? lower : "." + lower);
  if (format != nullptr && format->write != nullptr) return format;
  // A format that is known but has no writer gets a message of its own, so that the user is not
  // told that its name is invalid. `problem` is set only on the two paths that return null.
  if (format != nullptr) {
    *problem = std::string(format->name) + " is read but not written (" +
               WritableCodes() + ")";
  } else {
    *problem =
        "invalid format " + QuoteAlways(value) + " (" + WritableCodes() + ")";
  }
  return nullptr;
}

}  // namespace

// Null covers both an unknown extension and a format that can be read but not written; callers
// cannot tell the two apart.
const PictureFormat* FormatOfName(const std::string& name) {
  const PictureFormat* format = FormatOfExtension(FileExtension(name));
  return format != nullptr && format->write != nullptr ? format : nullptr;
}

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  // One pass from left to right. A repeated option replaces its earlier value, and --help or
  // --version returns at once: what follows it is not looked at, but an error before it is still
  // reported.
  ParsedCommand parsed;
  Options& o = parsed.options;
  bool format_given = false;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Files and options may be mixed. A lone "-" and an empty argument are too short to be options
    // and count as files; after "--" everything does, which is how a name beginning with a dash
    // can be given.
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
    // Optional, because an empty value differs from none: "--size=" has an empty value, which
    // ParseSize refuses, while "--size" takes the next argument.
    std::optional<std::string> value;
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      // For "--size=50%" the sign is at index 6, so the name is the four characters from index 2.
      // Without a sign the count wraps to a huge number and the rest of the argument is the name.
      const std::string name = arg.substr(2, equals - 2);
      for (const OptionSpec& s : kSpecs) {
        // Whole names only: a shortened "--verb" is not accepted, though DidYouMean may suggest
        // the full option.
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
      // What follows the letter is its value: "-q70" gives "70". A letter that takes no value may
      // not be followed by anything, so flags cannot be joined: "-nv" is an unknown option, not -n
      // and -v.
      if (option != nullptr && arg.size() > 2) {
        if (!option->takes_value) {
          return Usage("unknown option " + QuoteAlways(arg));
        }
        value = arg.substr(2);
      }
    }
    if (option == nullptr) {
      return Usage("unknown option " + QuoteAlways(arg) + DidYouMean(arg));
    }
    // For messages: the short form where there is one, even if the long one was typed.
    const std::string shown = option->short_name != 0
                                  ? std::string("-") + option->short_name
                                  : std::string("--") + option->long_name;
    if (option->takes_value && !value) {
      if (i + 1 == args.size()) {
        return Usage("option '" + shown + "' needs a value");
      }
      // The next argument is taken whatever it looks like, even one with a leading dash or "--".
      // Moving i on keeps the loop from reading it a second time as a file or an option.
      value = args[++i];
    }

    // The table's long name, not the typed text, so both spellings reach the same branch. From
    // here on `value` is set for every option that takes one, and the branches may dereference it
    // without asking.
    const std::string name = option->long_name;
    if (name == "help") {
      parsed.action = ParsedCommand::Help;
      return parsed;
    } else if (name == "version") {
      parsed.action = ParsedCommand::Version;
      return parsed;
    } else if (name == "force") {
      o.force = true;
    } else if (name == "skip-existing") {
      o.skip_existing = true;
    } else if (name == "dry-run") {
      o.dry_run = true;
    } else if (name == "verbose") {
      o.verbose = true;
    } else if (name == "quiet") {
      o.quiet = true;
    } else if (name == "notify") {
      o.notify = true;
    } else if (name == "size") {
      if (!ParseSize(*value, &o)) {
        return Usage("invalid size " + QuoteAlways(*value) +
                     " (WxH, Wx, xH with sides from 1 to 65500, or N% "
                     "from 1 to 1000)");
      }
    } else if (name == "mode") {
      if (*value == "stretch") {
        o.mode = Mode::Stretch;
      } else if (*value == "fit") {
        o.mode = Mode::Fit;
      } else if (*value == "fill") {
        o.mode = Mode::Fill;
      } else {
        return Usage("invalid mode " + QuoteAlways(*value) +
                     " (stretch, fit or fill)");
      }
    } else if (name == "shrink-only") {
      o.shrink_only = true;
    } else if (name == "shrink-on-load") {
      // The two flags are opposites: each clears the other, so the later one on the command line
      // holds and both are never set together.
      o.shrink_on_load = true;
      o.no_shrink_on_load = false;
    } else if (name == "no-shrink-on-load") {
      o.no_shrink_on_load = true;
      o.shrink_on_load = false;
    } else if (name == "filter") {
      if (!FilterOfName(*value, &o.filter)) {
        return Usage("invalid filter " + QuoteAlways(*value) +
                     " (nearest, box, triangle, catrom or lanczos3)");
      }
    } else if (name == "auto-orient") {
      o.auto_orient = true;
    } else if (name == "keep-metadata") {
      o.keep_metadata = true;
    } else if (name == "keep-date") {
      o.keep_date = true;
    } else if (name == "recursive") {
      o.recursive = true;
    } else if (name == "null") {
      o.null_separated = true;
    } else if (name == "files-from") {
      if (value->empty()) {
        return Usage("option '--files-from' needs a file name");
      }
      o.files_from = *value;
    } else if (name == "name") {
      // Refused here, before any file is touched. NameHasSize and ExpandPattern rely on this check
      // and ignore the walker's result.
      const std::string problem = CheckNamePattern(*value);
      if (!problem.empty()) {
        return Usage("invalid name pattern " + QuoteAlways(*value) + ": " +
                     problem);
      }
      o.name_pattern = *value;
    } else if (name == "quality") {
      auto q = ParseNumber(*value, 1, 100);
      if (!q) {
        return Usage("invalid quality " + QuoteAlways(*value) + " (1 to 100)");
      }
      o.quality = *q;
    } else if (name == "effort") {
      if (*value == "fast") {
        o.effort = Effort::kFast;
      } else if (*value == "default") {
        o.effort = Effort::kDefault;
      } else if (*value == "small") {
        o.effort = Effort::kSmall;
      } else {
        return Usage("invalid effort " + QuoteAlways(*value) +
                     " (fast, default or small)");
      }
    } else if (name == "jobs") {
      auto j = ParseNumber(*value, 1, 4096);
      if (!j) return Usage("invalid number of jobs " + QuoteAlways(*value));
      o.jobs = *j;
    } else if (name == "format") {
      std::string problem;
      o.format = FormatOfValue(*value, &problem);
      if (o.format == nullptr) return Usage(problem);
      // Remembered apart from the format itself: only a format the user typed can contradict the
      // extension of -o's name.
      format_given = true;
    } else if (name == "output") {
      if (value->empty()) return Usage("option '-o' needs a file name");
      o.output = *value;
    } else if (name == "output-dir") {
      if (value->empty()) return Usage("option '-d' needs a folder name");
      o.output_dir = *value;
    }
  }

  // With --files-from the command line may name no file at all; whether the list holds any is not
  // known yet.
  if (o.files.empty() && o.files_from.empty()) {
    return Usage("no input files");
  }
  if (o.skip_existing && o.force) {
    return Usage("--skip-existing and --force exclude each other");
  }
  if (o.quiet && o.verbose) {
    return Usage("--quiet and --verbose exclude each other");
  }
  if (o.null_separated && o.files_from.empty()) {
    return Usage("-0 needs --files-from");
  }
  if (!o.output.empty()) {
    if (!o.output_dir.empty()) return Usage("-o and -d exclude each other");
    if (!o.name_pattern.empty()) {
      return Usage("-o and --name exclude each other");
    }
    // A list or a walk may give more than one: counted once they are read.
    if (o.files_from.empty() && !o.recursive && o.files.size() != 1) {
      return Usage("-o takes exactly one input file");
    }
    // The name decides first: a pipe called "out.png" is written as PNG, and the file system is
    // asked only when the extension names no writable format.
    const PictureFormat* named = FormatOfName(o.output);
    // A device or a pipe has no extension: it takes -f's format. One
    // reached through a link is no exception, since the link would be
    // replaced.
    struct stat st;
    if (named == nullptr && lstat(o.output.c_str(), &st) == 0 &&
        (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
      named = o.format;
    }
    if (named == nullptr) {
      return Usage("cannot tell the output format of " + QuoteAlways(o.output) +
                   " (name it " + WritableExtensionList() + ")");
    }
    // Compares pointers, so it relies on the look-ups by code and by extension giving the same
    // table entry for one format. "-f png -o a.jpg" is refused; without -f the name simply
    // decides. For a device or a pipe both sides are the same pointer.
    if (format_given && named != o.format) {
      return Usage("-f " + std::string(o.format->code) +
                   " contradicts the name " + QuoteAlways(o.output));
    }
    o.format = named;
  }
  return parsed;
}

// True when the options alone do not fix the output's size. Stretch and fill with both sides given
// always end at WxH; fit does not: a 1000x333 picture fitted into 600x400 becomes 600x200.
bool SizeDependsOnPicture(const Options& options) {
  return options.percent != 0 || options.width == 0 || options.height == 0 ||
         options.mode == Mode::Fit || options.shrink_only;
}

namespace {

// A field added here also needs its line in ExpandPattern, or it passes the check and expands to
// nothing.
constexpr const char* kFields[] = {"name", "ext", "w", "h", "dir"};

// Calls `literal(text)` and `field(name)` in order; false on a lone brace or
// an unknown field, with `problem` set.
template <typename Literal, typename Field>
bool WalkPattern(const std::string& pattern, Literal literal, Field field,
                 std::string* problem) {
  // Every branch either moves i forward or returns. The callbacks may already have been called for
  // the first pieces when an error is found later, so what they gathered counts only if the walk
  // returns true.
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    // Doubled braces are tested before single ones: "{{name}}" is the literal text "{name}". In
    // "{name}}}" the field takes the first closing brace and the other two make one literal brace.
    if ((c == '{' || c == '}') && i + 1 < pattern.size() &&
        pattern[i + 1] == c) {
      literal(std::string(1, c));
      i += 2;
    } else if (c == '}') {
      *problem = "a '}' without its '{' (write }} for one)";
      return false;
    } else if (c == '{') {
      const size_t close = pattern.find('}', i);
      if (close == std::string::npos) {
        *problem = "a '{' without its '}' (write {{ for one)";
        return false;
      }
      // In "{ext}" at index 0 the closing brace is at 4, which leaves three characters. An empty
      // "{}" gives an empty name and fails as unknown.
      const std::string name = pattern.substr(i + 1, close - i - 1);
      bool known = false;
      for (const char* f : kFields) known = known || name == f;
      if (!known) {
        *problem = "unknown field " + QuoteAlways("{" + name + "}");
        return false;
      }
      field(name);
      i = close + 1;
    } else {
      // A run of plain text up to the next brace. The character at i is not a brace here, so the
      // run has at least one character.
      const size_t next = pattern.find_first_of("{}", i);
      const size_t end = next == std::string::npos ? pattern.size() : next;
      literal(pattern.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

// Beside its input an output needs the size in its name: "{name}" alone would turn photo.jpg into
// photo.jpg, the input itself. In a folder of its own the plain name is enough.
std::string PatternInEffect(const Options& options) {
  if (!options.name_pattern.empty()) return options.name_pattern;
  return options.output_dir.empty() ? "{name}-{w}x{h}" : "{name}";
}

}  // namespace

// Gives the reason for refusing the pattern, or an empty string if it can be used. Each field is
// replaced by "x" to judge the shape of the result: "{name}/.." becomes "x/.." and is refused.
// What {dir} really holds depends on the input, so that part is left to OutputStaysInside.
std::string CheckNamePattern(const std::string& pattern) {
  if (pattern.empty()) return "empty";
  std::string problem;
  std::string result;
  if (!WalkPattern(
          pattern, [&](const std::string& text) { result += text; },
          [&](const std::string&) { result += "x"; }, &problem)) {
    return problem;
  }
  // The result is not empty here: the pattern is not, and each piece of it adds at least one
  // character. back() and [0] depend on that.
  if (result.back() == '/') return "it names a folder";
  // Outputs go in their folder, never above it or elsewhere.
  if (result[0] == '/') return "an absolute name leaves the output folder";
  // The four places where ".." can be a whole path part: alone, first, last and in the middle.
  // Dots within a name, as in "a..b", are allowed.
  if (result == ".." || result.starts_with("../") || result.ends_with("/..") ||
      result.find("/../") != std::string::npos) {
    return "'..' leaves the output folder";
  }
  return "";
}

bool NameHasSize(const Options& options) {
  if (!options.output.empty()) return false;
  bool has = false;
  std::string problem;
  // The walker tells fields from escaped braces, which a search of the text would not: "{{w}}" is
  // literal and does not count as a size.
  WalkPattern(
      PatternInEffect(options), [](const std::string&) {},
      [&](const std::string& f) { has = has || f == "w" || f == "h"; },
      &problem);
  return has;
}

namespace {

// The pattern's result for an input, before it is placed in a folder.
std::string ExpandPattern(const Options& options, const std::string& input,
                          int32_t width, int32_t height) {
  // "jpg", "bmp", "png", "webp": the format's first extension.
  const std::string ext(options.format->extensions.front().substr(1));
  // The folder keeps its slash: "photos/2024/a.png" splits into "photos/2024/" and "a.png".
  const size_t slash = input.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : input.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? input : input.substr(slash + 1);
  // Of the base name only: a file taken by its first bytes may have its only
  // dot in a folder's name ("my.pics/photo").
  const std::string name =
      base.substr(0, base.size() - FileExtension(base).size());
  // {dir} is "." for an input without a folder, so that "{dir}/{name}" does not turn into an
  // absolute path. The closing slash is dropped, except for the root folder, where it is the whole
  // name.
  std::string dir = folder.empty() ? "." : folder;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  std::string result;
  bool has_ext = false;
  std::string problem;
  WalkPattern(
      PatternInEffect(options),
      [&](const std::string& text) { result += text; },
      [&](const std::string& f) {
        if (f == "name") result += name;
        if (f == "ext") result += ext, has_ext = true;
        // A negative side leaves the field's own text in the result, which gives a caller the name
        // with the size still open.
        if (f == "w") result += width < 0 ? "{w}" : std::to_string(width);
        if (f == "h") result += height < 0 ? "{h}" : std::to_string(height);
        if (f == "dir") result += dir;
      },
      &problem);
  // Only the field counts, not an extension spelt out in the pattern: "{name}.png" with JPEG
  // output gives "a.png.jpg".
  if (!has_ext) result += "." + ext;
  return result;
}

// Whether a relative name stays below its folder: no "..", counted against
// the parts before it, climbs above.
bool StaysBelow(const std::string& name) {
  // Works on the text alone. The depth is tested at each "..", not at the end: "a/../b" goes 1, 0,
  // 1 and stays, while "a/../../b" goes 1, 0, -1 and is refused although b would bring it back to
  // 0.
  if (!name.empty() && name[0] == '/') return false;
  int depth = 0;
  for (size_t start = 0; start <= name.size();) {
    size_t slash = name.find('/', start);
    // The end of the name closes the last part; start then moves past the size and ends the loop.
    if (slash == std::string::npos) slash = name.size();
    const std::string part = name.substr(start, slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      // Empty parts and "." do not count as a level, so "a//./.." is back at 0 and one more ".."
      // would leave the folder.
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

}  // namespace

std::string OutputName(const Options& options, const std::string& input,
                       const std::string& tree, int32_t width, int32_t height) {
  if (!options.output.empty()) return options.output;
  const std::string result = ExpandPattern(options, input, width, height);
  // An absolute result is not put under any folder. It can come from {dir} when the input was
  // given by an absolute path, since CheckNamePattern refuses a pattern that itself begins with a
  // slash.
  if (!result.empty() && result[0] == '/') return result;
  if (options.output_dir.empty()) {
    const size_t slash = input.rfind('/');
    return (slash == std::string::npos ? "" : input.substr(0, slash + 1)) +
           result;
  }
  std::string out = options.output_dir;
  // back() needs a non-empty folder name, which the return above ensures. With -d out, the tree
  // "photos/2024" and the result "a.jpg" the name is "out/photos/2024/a.jpg".
  if (out.back() != '/') out += '/';
  if (!tree.empty()) out += tree + "/";
  return out + result;
}

bool OutputStaysInside(const Options& options, const std::string& input) {
  // Without -d, or with -o, there is no output folder to hold the name to.
  if (options.output_dir.empty() || !options.output.empty()) return true;
  // Any size gives the same answer, since digits add neither a slash nor a "..", so 1 by 1 will do
  // before the picture is read. The tree is left out of the count: a name may not climb out of its
  // rebuilt folder either. With "{dir}/{name}" the input "../b/a.png" is refused.
  return StaysBelow(ExpandPattern(options, input, 1, 1));
}

}  // namespace vistamorph::convert
