/*
 * Shows message boxes, choice boxes and a save dialog over an owner window, and parses the filter
 * strings that a save dialog offers. Each entry point calls EnsureWindowSystem before it touches a
 * widget. RunSaveDialog sets up a SaveDialog with name-only icons, filters, default suffix and
 * proposed name, runs it modally and turns the choice into a SaveDialogResult. PatternExtension
 * links the parts: it supplies the known suffixes and the default one, which SaveDialog::accept
 * uses to complete a proposed name.
 */
#include "platform/window/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include "platform/window/internal/control_impl.h"
#include "platform/window/message_box.h"
#include "platform/window/window_control.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

QWidget* OwnerWidget(WindowControl* owner) {
  if (owner == nullptr || !owner->Exists()) return nullptr;
  return owner->Impl()->widget();
}

// Types and icons of the files listed, told by their names alone. Qt's own
// provider asks the MIME database, which reads a file whose name says
// nothing; a file in /proc can block that read for ever.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    if (info.isDir()) return icon(Folder);
    const QMimeType mime = MimeOf(info);
    const QIcon fallback = icon(File);
    // The default type means the name told nothing, so the plain file icon is used.
    if (mime.isDefault()) return fallback;
    // Tries the type's own icon, then the generic one for its family, then the plain file icon.
    return QIcon::fromTheme(mime.iconName(),
                            QIcon::fromTheme(mime.genericIconName(), fallback));
  }
  // In the language of the default locale.
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) {
      return database_.mimeTypeForName(QStringLiteral("inode/directory"))
          .comment();
    }
    return MimeOf(info).comment();
  }

 private:
  QMimeType MimeOf(const QFileInfo& info) const {
    // MatchExtension goes by the name alone and does not open the file.
    return database_.mimeTypeForFile(info.fileName(),
                                     QMimeDatabase::MatchExtension);
  }
  QMimeDatabase database_;
};

// Our own dialog. A proposed name whose own dots look like an extension
// ("my.photo-800x600") would get no extension from the filter: accepted as
// proposed, it gets the selected filter's one before Qt checks it.
class SaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    auto* name_box = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // With "png" as default suffix, "my.photo-800x600" has the unknown suffix "photo-800x600" and
    // becomes "my.photo-800x600.png", while "a.png" stays as it is. A name the user has edited is
    // left to Qt's own rules.
    if (name_box != nullptr && !proposed.isEmpty() &&
        name_box->text() == proposed && !defaultSuffix().isEmpty() &&
        !known_suffixes.contains(QFileInfo(proposed).suffix(),
                                 Qt::CaseInsensitive)) {
      name_box->setText(proposed + u'.' + defaultSuffix());
    }
    QFileDialog::accept();
  }

  QString proposed;
  QStringList known_suffixes;  // of every filter
};

}  // namespace

int ShowMessageBox(WindowControl* owner, const std::string& text,
                   const std::string& caption, int buttons, int icon) {
  EnsureWindowSystem();
  return RunMessageBox(OwnerWidget(owner), text, caption, buttons, icon);
}

int AskChoice(WindowControl* owner, const std::string& text,
              const std::string& caption,
              const std::vector<std::string>& buttons, int safe) {
  EnsureWindowSystem();
  return RunChoiceBox(OwnerWidget(owner), text, caption, buttons, safe);
}

// Splits "Images|*.png|All|*.*" into (Images, *.png) and (All, *.*). A description without a
// pattern is dropped, and an empty description ends the list.
std::vector<std::pair<std::string, std::string>> ParseFilter(
    const std::string& filter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    pairs.emplace_back(parts[i], parts[i + 1]);
  }
  return pairs;
}

// Looks at the first pattern alone: "*.jpg;*.jpeg" gives "jpg". "*.*" and other wildcard
// extensions give an empty string, which means no suffix is to be added.
std::string PatternExtension(const std::string& pattern) {
  const std::string first = pattern.substr(0, pattern.find(';'));
  if (first.size() < 3 || first.compare(0, 2, "*.") != 0) return "";
  const std::string ext = first.substr(2);
  if (ext.find_first_of("*?[ ") != std::string::npos) return "";
  return ext;
}

SaveDialogResult RunSaveDialog(const SaveDialogRequest& request) {
  EnsureWindowSystem();
  SaveDialogResult result;
  WindowControl* owner = request.owner ? request.owner : MainWindow();
  // Made in an empty folder: the listing starts at once, on a thread of
  // its own, and must not look at any file before our icons are in place.
  const QTemporaryDir empty;
  SaveDialog dialog(OwnerWidget(owner), QString::fromStdString(request.title),
                    empty.isValid() ? empty.path() : QDir::rootPath());
  NameOnlyIconProvider icons;
  dialog.setIconProvider(&icons);
  // Set after the icon provider, so that files of the real folder are listed with the name-only
  // icons.
  dialog.setDirectory(QFileInfo(QString::fromStdString(request.initial_dir))
                          .absoluteFilePath());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite,
                   !request.overwrite_prompt);
  QStringList filters;
  for (const auto& [description, pattern] : request.filters) {
    QString globs = QString::fromStdString(pattern);
    for (const QString& glob : globs.split(u';', Qt::SkipEmptyParts)) {
      // Extensions of every filter are gathered, so a proposed name ending in another filter's
      // extension is not given a second one.
      const std::string ext = PatternExtension(glob.toStdString());
      if (!ext.empty()) dialog.known_suffixes << QString::fromStdString(ext);
    }
    // Qt separates patterns by spaces inside the brackets: "Images (*.png *.jpg)".
    globs.replace(';', ' ');
    filters << QString::fromStdString(description) + " (" + globs + ")";
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // The request counts filters from 1. Zero or less picks the first, and 5 with two filters
    // picks the second.
    const int index =
        std::clamp(request.filter_index <= 0 ? 0 : request.filter_index - 1, 0,
                   static_cast<int>(filters.size()) - 1);
    dialog.selectNameFilter(filters[index]);
  }
  if (request.ext_from_filter) {
    // Finds the chosen filter by its display text, whose position in filters matches that in
    // request.filters, and makes its extension the default suffix.
    auto follow = [&dialog, &filters, &request](const QString& chosen) {
      const qsizetype i = filters.indexOf(chosen);
      dialog.setDefaultSuffix(
          i < 0 ? QString()
                : QString::fromStdString(PatternExtension(
                      request.filters[static_cast<size_t>(i)].second)));
    };
    // The signal is connected after the first filter was selected, so the suffix for that one is
    // set by hand.
    if (!filters.isEmpty()) follow(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
  } else if (!request.default_ext.empty()) {
    dialog.setDefaultSuffix(QString::fromStdString(request.default_ext));
  }
  if (!request.file_name.empty()) {
    // Kept beside the selection so that accept can tell whether the name was left as proposed.
    dialog.proposed = QString::fromStdString(request.file_name);
    dialog.selectFile(dialog.proposed);
  }
  // A cancelled dialog returns the untouched result.
  if (dialog.exec() != QDialog::Accepted) return result;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return result;
  result.accepted = true;
  result.path = QFileInfo(files.front()).absoluteFilePath().toStdString();
  // Back to counting from 1, with 0 when there were no filters.
  result.filter_index =
      filters.isEmpty()
          ? 0
          : static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return result;
}

}  // namespace vistamorph::window
