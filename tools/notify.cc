#include "tools/notify.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tools/options.h"
#include "tools/quote.h"

extern char** environ;

namespace vistamorph::convert {
namespace {

constexpr char kAppName[] = "Vistamorph";
// The desktop entry's own name and icon, so that the desktop groups the
// notification with the program.
constexpr char kDesktopId[] = "org.vistamorph.Vistamorph";
// Names listed in the body; the rest are counted.
constexpr size_t kNamesShown = 3;

// Singular, few (2-4) and many forms of a word going with a number.
using Forms = std::array<const char*, 3>;

const char* Plural(size_t n, const Forms& forms) {
  const size_t last = n % 10;
  const size_t tens = n % 100;
  if (last == 1 && tens != 11) return forms[0];
  if (last >= 2 && last <= 4 && (tens < 12 || tens > 14)) return forms[1];
  return forms[2];
}

constexpr Forms kPicture = {"картинка", "картинки", "картинок"};
constexpr Forms kWritten = {"уменьшена", "уменьшены", "уменьшено"};
constexpr Forms kSkipped = {"уже готова", "уже готовы", "уже готово"};
constexpr Forms kUnread = {"не прочитана", "не прочитаны", "не прочитано"};
constexpr Forms kUnwritten = {"не записана", "не записаны", "не записано"};
constexpr Forms kUnreadTitle = {"Не прочитана", "Не прочитаны", "Не прочитано"};
constexpr Forms kUnwrittenTitle = {"Не записана", "Не записаны", "Не записано"};

// A file's own name, as a notification body can carry it: D-Bus takes
// only UTF-8, and most servers read the body as markup.
std::string ShownName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name =
      slash == std::string::npos || slash + 1 == path.size()
          ? std::string_view(path)
          : std::string_view(path).substr(slash + 1);
  std::string shown = "«";
  for (size_t i = 0; i < name.size();) {
    uint32_t code = 0;
    const size_t length = Utf8Sequence(name, i, &code);
    const char c = name[i];
    if (length == 0 || static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
      shown += "\uFFFD";
      i += length == 0 ? 1 : length;
      continue;
    }
    if (c == '&') {
      shown += "&amp;";
    } else if (c == '<') {
      shown += "&lt;";
    } else if (c == '>') {
      shown += "&gt;";
    } else {
      shown.append(name.substr(i, length));
    }
    i += length;
  }
  return shown + "»";
}

std::string NamesLine(const Forms& title,
                      const std::vector<std::string>& names) {
  std::string line = std::string(Plural(names.size(), title)) + ": ";
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (i > 0) line += ", ";
    line += ShownName(names[i]);
  }
  if (names.size() > kNamesShown) {
    line += " и ещё " + std::to_string(names.size() - kNamesShown);
  }
  return line;
}

}  // namespace

std::string NotificationSummary(const Tally& tally) {
  struct Part {
    size_t count;
    const Forms& forms;
  };
  const Part parts[] = {{tally.written, kWritten},
                        {tally.skipped, kSkipped},
                        {tally.unread.size(), kUnread},
                        {tally.unwritten.size(), kUnwritten}};
  std::string summary;
  for (const Part& part : parts) {
    if (part.count == 0) continue;
    const std::string count = std::to_string(part.count);
    // The noun once, with the first number: "12 картинок уменьшено, 1 не
    // прочитана".
    summary += summary.empty()
                   ? count + " " + Plural(part.count, kPicture) + " "
                   : ", " + count + " ";
    summary += Plural(part.count, part.forms);
  }
  return summary.empty() ? "Нет картинок" : summary;
}

std::string NotificationBody(const Tally& tally) {
  std::string body;
  if (!tally.unread.empty()) body = NamesLine(kUnreadTitle, tally.unread);
  if (!tally.unwritten.empty()) {
    if (!body.empty()) body += "\n";
    body += NamesLine(kUnwrittenTitle, tally.unwritten);
  }
  return body;
}

void Notify(const Tally& tally, bool verbose) {
  const std::string summary = NotificationSummary(tally);
  const std::string body = NotificationBody(tally);
  const std::string app = std::string("--app-name=") + kAppName;
  const std::string icon = std::string("--icon=") + kDesktopId;
  const std::string hint =
      std::string("--hint=string:desktop-entry:") + kDesktopId;
  std::vector<char*> argv = {
      const_cast<char*>("notify-send"), const_cast<char*>(app.c_str()),
      const_cast<char*>(icon.c_str()),  const_cast<char*>(hint.c_str()),
      const_cast<char*>("--"),          const_cast<char*>(summary.c_str())};
  if (!body.empty()) argv.push_back(const_cast<char*>(body.c_str()));
  argv.push_back(nullptr);

  // Our standard output carries dry-run lines and may be a pipe a script
  // reads: notify-send's own words go nowhere, unless asked for.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  if (!verbose) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
  }
  pid_t pid;
  const int spawned =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    if (verbose) {
      std::fprintf(stderr, "%s: no desktop notification: notify-send: %s\n",
                   kProgram, std::strerror(spawned));
    }
    return;
  }
  // Waited for, so that the notification is taken before the menu's
  // process ends; the service's reply, or D-Bus's own timeout, ends it.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (verbose && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    std::fprintf(stderr, "%s: no desktop notification: notify-send failed\n",
                 kProgram);
  }
}

}  // namespace vistamorph::convert
