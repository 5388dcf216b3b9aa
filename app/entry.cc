/*
 * Turns the command line into one run of the program. The caller reads the first argument with
 * FirstArgument, lets TakeOptions strip the program's own options out of argv, and hands what
 * remains through FileArguments to RunProgram. RunProgram either shows the info box or builds a
 * scheme and stays in the event loop until it ends. A Choice travels from TakeOptions to
 * ApplyChoice, and whether it holds anything also decides if files wait in the window or are
 * posted as a drop.
 */
#include "app/entry.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/scheme.h"
#include "app/waiting_files.h"
#include "platform/window/dialogs.h"
#include "platform/window/drop_notice.h"
#include "platform/window/window_system.h"
#include "resources/resources.h"

namespace vistamorph {
namespace {

// Grows by one for each scheme RunProgram builds and is not reset, so callers compare it with an
// earlier reading.
int schemes_built = 0;

struct Size {
  int32_t width, height;
};
// The sizes the window offers.
constexpr Size kSizes[] = {{600, 400}, {800, 600}, {1024, 768}};

// The whole text must equal one entry's "WIDTHxHEIGHT": "800x600" matches the second, while
// "800X600" gives nullopt.
std::optional<Size> ParseSize(std::string_view text) {
  for (const Size& size : kSizes) {
    if (text ==
        std::to_string(size.width) + "x" + std::to_string(size.height)) {
      return size;
    }
  }
  return std::nullopt;
}

std::optional<int32_t> ParseQuality(std::string_view text) {
  // Three digits at most keep the value within 999, so the sum below can't overflow; "085" passes
  // as 85.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 100) return std::nullopt;
  return value;
}

Options UsageError(std::string error) {
  // Starts from fresh Options, so a size or quality read earlier is dropped.
  Options options;
  options.action = Options::kUsageError;
  options.error = std::move(error);
  return options;
}

}  // namespace

const char kUsageText[] =
    "Usage: vistamorph [--size SIZE] [--quality N] [FILE...]\n"
    "       vistamorph /ih\n"
    "Opens the window. Named files wait in it until you press Enter or click\n"
    "the hint, so that you can choose the size and the quality first; with\n"
    "--size or --quality they are offered at once.\n"
    "\n"
    "  -s, --size SIZE     600x400, 800x600 or 1024x768 (default 600x400)\n"
    "  -q, --quality N     JPEG, WebP and AVIF quality, 1 to 100 (default 70)\n"
    "  -h, --help          print this and end\n"
    "  /ih                 as the first argument: who made the program\n";

// Compacts argv in place: kept is the next free slot and never passes i, so no unread argument is
// overwritten. From "-s 1024x768 a.jpg", a.jpg moves from slot 3 to slot 1 and argc becomes 2.
Options TakeOptions(int& argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.action = Options::kHelp;
      // The scan goes on, so a bad size after --help still ends in a usage error.
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const size_t equals = arg.find('=');
        arg.starts_with("--") && equals != std::string_view::npos) {
      // "--size=600x400" splits at index 6 into "--size" and "600x400". "-s=600x400" is not split
      // and stays in argv.
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const bool size = name == "--size" || name == "-s";
    const bool quality = name == "--quality" || name == "-q";
    if (!size && !quality) {
      argv[kept++] = argv[i];
      continue;
    }
    if (!value) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        return UsageError("option '" + std::string(name) + "' needs a value");
      }
      // Takes the next argument whatever it looks like, so "--quality -5" reports an invalid
      // quality, not a missing value.
      value = argv[++i];
    }
    if (size) {
      const std::optional<Size> chosen = ParseSize(*value);
      if (!chosen) {
        return UsageError("invalid size '" + std::string(*value) +
                          "' (600x400, 800x600 or 1024x768)");
      }
      options.choice.width = chosen->width;
      options.choice.height = chosen->height;
    } else {
      const std::optional<int32_t> chosen = ParseQuality(*value);
      if (!chosen) {
        return UsageError("invalid quality '" + std::string(*value) +
                          "' (1 to 100)");
      }
      options.choice.quality = *chosen;
    }
  }
  argc = kept;
  argv[kept] = nullptr;
  return options;
}

void ApplyChoice(TClassMainForm_4B85BF8& scheme, const Choice& choice) {
  if (choice.width != 0) {
    const struct {
      TRadioButton* radio;
      int32_t width;
    } radios[] = {{scheme.Radio600.get(), 600},
                  {scheme.Radio800.get(), 800},
                  {scheme.Radio1024.get(), 1024}};
    for (const auto& r : radios) {
      r.radio->SetSelected(r.width == choice.width ? 0 : 1);
    }
  }
  // ParseQuality refuses 0, which leaves 0 free to mean no choice.
  if (choice.quality != 0) {
    // The field reads the arrows' position when the program sets it.
    TData position = TData::Integer(choice.quality);
    scheme.QualityUpDown->SetPosition(position, 0);
    TData text = TData::Null();
    scheme.QualityEdit->SetText(text, 0);
  }
}

window::ProgramIdentity Identity() {
  return {resources::kVersionRecord.product_name, VM_VERSION, VM_APP_ID};
}

std::string RemoveEnclosingQuotes(const std::string& argument) {
  // The length test keeps a lone quote, which is both front and back, from being stripped to
  // nothing.
  if (argument.size() >= 2 && argument.front() == '"' &&
      argument.back() == '"') {
    return argument.substr(1, argument.size() - 2);
  }
  return argument;
}

std::string FirstArgument(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return std::string();
  return RemoveEnclosingQuotes(argv[1]);
}

std::vector<std::string> FileArguments(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::error_code error;
    const std::filesystem::path path =
        std::filesystem::absolute(argv[i], error);
    // A name that can't be made absolute is kept as given, so count and order hold.
    files.push_back(error ? std::string(argv[i]) : path.string());
  }
  return files;
}

bool IsInfoSwitch(const std::string& argument) { return argument == "/ih"; }

int SchemesBuilt() { return schemes_built; }

int RunProgram(const std::string& first_argument,
               std::vector<std::string> files, const Choice& choice) {
  // The program's own texts are Russian, so Qt's must be too.
  window::LoadToolkitTranslation("ru");
  if (IsInfoSwitch(first_argument)) {
    window::ShowMessageBox(nullptr, "Сделано в Linkwork.", "Linkwork Info", 0,
                           0);
    return 0;
  }
  auto scheme = std::make_unique<TClassMainForm_4B85BF8>();
  ++schemes_built;
  // Without a choice the files wait for the user's; the hint is up before
  // the window shows.
  auto waiting = std::make_unique<TWaitingFiles>(
      *scheme, choice.Any() ? std::vector<std::string>() : std::move(files));
  scheme->MainForm->Start();
  // Once events run, for the field reads the arrows through its link; the
  // loop has drawn nothing yet.
  ApplyChoice(*scheme, choice);
  // Handled from the loop, like a drop, after the window has been shown.
  if (choice.Any() && !files.empty()) {
    window::PostDropNotice(scheme->MainForm->Control(), std::move(files));
  }
  window::RunLoop();
  // Built on the scheme, so it is released before it.
  waiting.reset();
  scheme.reset();
  return 0;
}

}  // namespace vistamorph
