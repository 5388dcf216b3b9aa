// The desktop notification at the end of a batch: for a run from a file
// manager's menu, where no terminal shows the closing count.
#ifndef VISTAMORPH_TOOLS_NOTIFY_H_
#define VISTAMORPH_TOOLS_NOTIFY_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vistamorph::convert {

struct Tally {
  size_t written = 0;
  size_t skipped = 0;                  // outputs there already
  std::vector<std::string> unread;     // inputs, as given
  std::vector<std::string> unwritten;  // inputs whose output failed
};

// The notification's two texts, in Russian like the menus: the counts
// ("12 картинок уменьшено, 1 не прочитана") and the failed files' names,
// as markup-safe text.
std::string NotificationSummary(const Tally& tally);
std::string NotificationBody(const Tally& tally);

// Shows the notification through notify-send, waiting for it to be taken.
// Without notify-send or a notification service nothing else changes;
// `verbose` tells why on standard error.
void Notify(const Tally& tally, bool verbose);

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_NOTIFY_H_
