/*
 * Builds a QMessageBox, runs it modally and turns the clicked button into a number: a fixed code
 * in RunMessageBox, an index into the caller's list in RunChoiceBox. Both show the text as plain
 * text, so markup in it appears literally. They differ in what Escape and the close box may
 * answer, which is settled before exec().
 */
#include "platform/window/message_box.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace vistamorph::window {
namespace {

// A box without Cancel and with more than one button can only be closed by
// a button: Esc and the close box do nothing.
class ButtonsOnly : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // A close event starts out accepted; swallowing it without ignore() would still let the box
      // close.
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress ||
        event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      return key->key() == Qt::Key_Escape;
    }
    return false;
  }
};

// The pair is replaced first: "a\r\nb" gives one line break, while the other order would give two.
QString BoxText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

}  // namespace

int RunMessageBox(QWidget* parent, const std::string& text,
                  const std::string& caption, int buttons, int icon) {
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(BoxText(text));
  switch (icon) {
    case 1:
      box.setIcon(QMessageBox::Critical);
      break;
    case 2:
      box.setIcon(QMessageBox::Question);
      break;
    case 3:
      box.setIcon(QMessageBox::Warning);
      break;
    case 4:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int code;
  };
  // The order counts: the first choice becomes the default button. An unknown `buttons` value
  // gives a single OK.
  std::vector<Choice> choices;
  switch (buttons) {
    case 1:
      choices = {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}};
      break;
    case 2:
      choices = {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}};
      break;
    case 3:
      choices = {{QMessageBox::Yes, 6},
                 {QMessageBox::No, 7},
                 {QMessageBox::Cancel, 2}};
      break;
    case 4:
      choices = {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, 2}};
      break;
    case 5:
      choices = {{QMessageBox::Abort, 3},
                 {QMessageBox::Retry, 4},
                 {QMessageBox::Ignore, 5}};
      break;
    default:
      choices = {{QMessageBox::Ok, 1}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const Choice& c : choices) set |= c.button;
  box.setStandardButtons(set);
  box.setDefaultButton(choices.front().button);
  bool has_cancel = false;
  for (const Choice& c : choices) {
    // Code 2 is Cancel in each set that has it, and Escape answers it.
    if (c.code == 2) {
      box.setEscapeButton(c.button);
      has_cancel = true;
    }
  }
  // Lives on the stack beside the box and so outlasts exec(), during which it filters.
  ButtonsOnly buttons_only;
  // With a single button, Escape and the close box count as pressing it.
  if (choices.size() == 1) {
    box.setEscapeButton(choices.front().button);
  } else if (!has_cancel) {
    // Reached by Yes/No and Abort/Retry/Ignore. The flag is changed before exec() because changing
    // it hides a visible window.
    box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    box.installEventFilter(&buttons_only);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const Choice& c : choices) {
    if (clicked != nullptr && clicked == box.button(c.button)) return c.code;
  }
  // No button of the set was clicked; 0 is none of the codes above.
  return 0;
}

// Returns the index of the chosen button in `buttons`.
int RunChoiceBox(QWidget* parent, const std::string& text,
                 const std::string& caption,
                 const std::vector<std::string>& buttons, int safe) {
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(BoxText(text));
  box.setIcon(QMessageBox::Question);
  std::vector<QPushButton*> made;
  for (size_t i = 0; i < buttons.size(); ++i) {
    // The safe answer takes the reject role, so that Escape and the close
    // box give it; the others only a click or Enter on them.
    const QMessageBox::ButtonRole role = static_cast<int>(i) == safe
                                             ? QMessageBox::RejectRole
                                             : QMessageBox::AcceptRole;
    made.push_back(box.addButton(QString::fromStdString(buttons[i]), role));
  }
  // With `safe` outside the list no button is made default or escape here, and `safe` itself comes
  // back if none was clicked.
  if (safe >= 0 && static_cast<size_t>(safe) < made.size()) {
    box.setDefaultButton(made[safe]);
    box.setEscapeButton(made[safe]);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (size_t i = 0; i < made.size(); ++i) {
    if (clicked == made[i]) return static_cast<int>(i);
  }
  return safe;
}

}  // namespace vistamorph::window
