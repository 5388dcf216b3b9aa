// The drop target of the real drag-and-drop test: a main window with a file
// drop component. Prints one line per event, each with the monotonic clock
// in milliseconds; the first name's handling runs a local event loop for
// 1.5 s, as a modal save dialog would, and the end of the drop ends the
// program. It wants every name but those ending in ".txt".
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "links/links.h"
#include "platform/window/window_system.h"
#include "ui/drop_file.h"
#include "ui/main_form.h"

namespace vistamorph {
namespace {

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Print(const char* what, const std::string& text = {}) {
  std::printf("%lld %s %s\n", NowMs(), what, text.c_str());
  std::fflush(stdout);
}

struct Printer {
  int names = 0;
  void Start(TData&, uint16_t) { Print("start"); }
  void Dropped(TData& data, uint16_t) {
    Print("name", ToText(data));
    if (names++ > 0) return;
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    Print("handled");
  }
  void End(TData&, uint16_t) {
    Print("end");
    window::PostQuit();
  }
};

bool Wanted(const std::string& path) {
  return path.size() < 4 || path.compare(path.size() - 4, 4, ".txt") != 0;
}

}  // namespace
}  // namespace vistamorph

int main(int argc, char** argv) {
  using namespace vistamorph;
  window::WindowSystem system(argc, argv, {"drop_target", "1", "drop_target"});
  TMainForm form;
  form.Left = 300;
  form.Top = 100;
  form.Width = 141;
  form.Height = 298;
  form.Color = 0x00FFFFFF;
  form.SetCaption("Drop target");
  form.Init();
  TDropFile drop(form.Control());
  drop.Wanted = &Wanted;
  Printer printer;
  drop.OnDropStart = MakeLink<&Printer::Start>(printer);
  drop.OnDropped = MakeLink<&Printer::Dropped>(printer);
  drop.OnDropEnd = MakeLink<&Printer::End>(printer);
  form.Start();
  Print("ready");
  window::RunLoop();
  return 0;
}
