/*
 * Saves and loads a window's four bounds as integers under a caller's key. The form of the key
 * alone picks the store: WithSettings opens the matching QSettings group and hands it to a body
 * that writes for SaveBounds and reads for LoadBounds. An empty key runs no body, so saving does
 * nothing and loading answers four absent values.
 */
#include "platform/window/position_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace vistamorph::window {
namespace {

constexpr const char* kNames[] = {"Left", "Top", "Width", "Height"};

// Position of the first ".ini\", matched case-sensitively. For "app.ini\Main" it is 3: the file
// name is the first 3 + 4 characters and the section starts at 3 + 5.
size_t IniMark(const std::string& key) { return key.find(".ini\\"); }

// A missing entry and one that does not convert to an integer both answer nullopt, so one bad
// value leaves the other three usable.
std::optional<int32_t> Read(QSettings& settings, const char* name) {
  const QVariant value = settings.value(name);
  if (!value.isValid()) return std::nullopt;
  bool ok = false;
  const int v = value.toInt(&ok);
  if (!ok) return std::nullopt;
  return v;
}

template <typename F>
void WithSettings(const std::string& key, F&& body) {
  switch (PositionStoreKindOf(key)) {
    case PositionStoreKind::kNone:
      return;
    case PositionStoreKind::kIniFile: {
      QSettings settings(QString::fromStdString(IniFileForKey(key)),
                         QSettings::IniFormat);
      settings.beginGroup(QString::fromStdString(IniSectionForKey(key)));
      body(settings);
      return;
    }
    case PositionStoreKind::kUserSettings: {
      QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                         "Vistamorph", "positions");
      QString group = QString::fromStdString("Software\\" + key);
      // QSettings separates groups with a slash, so "Acme\Main" becomes the nested group
      // "Software/Acme/Main".
      group.replace('\\', '/');
      settings.beginGroup(group);
      body(settings);
      return;
    }
  }
}

}  // namespace

PositionStoreKind PositionStoreKindOf(const std::string& key) {
  if (key.empty()) return PositionStoreKind::kNone;
  if (IniMark(key) != std::string::npos) return PositionStoreKind::kIniFile;
  return PositionStoreKind::kUserSettings;
}

std::string IniFileForKey(const std::string& key) {
  const size_t mark = IniMark(key);
  if (mark == std::string::npos) return std::string();
  const std::string name = key.substr(0, mark + 4);
  // applicationDirPath needs an application object; before there is one, the current directory
  // stands in.
  const QString dir = QCoreApplication::instance()
                          ? QCoreApplication::applicationDirPath()
                          : QDir::currentPath();
  return QDir(dir).filePath(QString::fromStdString(name)).toStdString();
}

std::string IniSectionForKey(const std::string& key) {
  const size_t mark = IniMark(key);
  return mark == std::string::npos ? std::string() : key.substr(mark + 5);
}

void SaveBounds(const std::string& key, int32_t left, int32_t top,
                int32_t width, int32_t height) {
  WithSettings(key, [&](QSettings& settings) {
    const int32_t values[] = {left, top, width, height};
    for (int i = 0; i < 4; ++i) settings.setValue(kNames[i], values[i]);
    settings.sync();
  });
}

StoredBounds LoadBounds(const std::string& key) {
  StoredBounds bounds;
  WithSettings(key, [&](QSettings& settings) {
    bounds.left = Read(settings, kNames[0]);
    bounds.top = Read(settings, kNames[1]);
    bounds.width = Read(settings, kNames[2]);
    bounds.height = Read(settings, kNames[3]);
  });
  return bounds;
}

}  // namespace vistamorph::window
