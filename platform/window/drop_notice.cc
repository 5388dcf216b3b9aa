#include "platform/window/drop_notice.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <deque>

#include "platform/window/internal/control_impl.h"
#include "platform/window/window_control.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

struct Notice {
  QPointer<QWidget> widget;  // gone: the window went before its notice
  WindowControl* control;
  std::vector<std::string> files;
};

std::deque<Notice>& Pending() {
  static auto* pending = new std::deque<Notice>;
  return *pending;
}

bool handling = false;

void HandlePending() {
  if (handling) return;
  handling = true;
  while (!Pending().empty()) {
    Notice notice = std::move(Pending().front());
    Pending().pop_front();
    if (notice.widget == nullptr) continue;
    Message m;
    m.kind = MessageKind::kDropFiles;
    m.files = std::move(notice.files);
    WindowControl* control = notice.control;
    Guarded([&] { control->SendMessage(m); });
  }
  handling = false;
}

}  // namespace

std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  }
  return files;
}

void PostDropNotice(WindowControl* control, std::vector<std::string> files) {
  if (control == nullptr || !control->Exists()) return;
  Pending().push_back({QPointer<QWidget>(control->Impl()->widget()), control,
                       std::move(files)});
  QTimer::singleShot(0, QCoreApplication::instance(), [] { HandlePending(); });
}

}  // namespace vistamorph::window
