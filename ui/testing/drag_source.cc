// The other program of the real drag-and-drop test: a window that starts a
// drag of the files named on its command line when the mouse is pressed in
// it. It prints the monotonic clock in milliseconds when the drag starts,
// when a target answers a position (with the target's window), when the
// target's answer that the drop is finished arrives (the window system's
// drag-and-drop log reports both), and stays to serve the data.
#include <QApplication>
#include <QDrag>
#include <QLoggingCategory>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class Source : public QWidget {
 public:
  explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle("Drag source");
    setGeometry(20, 100, 200, 200);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* mime = new QMimeData;
    mime->setUrls(urls_);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    std::printf("%lld drag-start\n", NowMs());
    std::fflush(stdout);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    std::printf("%lld drag-end %s\n", NowMs(),
                action == Qt::CopyAction ? "copied" : "refused");
    std::fflush(stdout);
    QTimer::singleShot(10000, qApp, &QApplication::quit);
  }

 private:
  QList<QUrl> urls_;
};

// The test moves on once a target has answered a position over it.
void Watch(QtMsgType, const QMessageLogContext&, const QString& message) {
  static QString target;
  static const QString kPosition = "sending XdndPosition to target: ";
  if (message.startsWith(kPosition)) target = message.mid(kPosition.size());
  if (message.contains("received XdndStatus")) {
    std::printf("%lld status %s\n", NowMs(), target.toUtf8().constData());
    std::fflush(stdout);
  }
  if (message.contains("received XdndFinished")) {
    std::printf("%lld finished\n", NowMs());
    std::fflush(stdout);
    QTimer::singleShot(300, qApp, &QApplication::quit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QLoggingCategory::setFilterRules("qt.qpa.xdnd.debug=true");
  qInstallMessageHandler(Watch);
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (int i = 1; i < argc; ++i) {
    urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
  }
  Source source(urls);
  source.show();
  std::printf("%lld ready\n", NowMs());
  std::fflush(stdout);
  return app.exec();
}
