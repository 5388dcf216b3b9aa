#include "platform/window/edit_control.h"

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

#include "platform/window/control_kinds.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

class EditWidget : public QLineEdit {
 public:
  explicit EditWidget(QWidget* parent) : QLineEdit(parent) {
    // Files dropped on the field are meant for the window, not its text.
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, [this] {
      if (!setting_) Guarded([this] { Changed(); });
    });
  }

  void Set(const QString& text) {
    setting_ = true;
    setText(text);
    setCursorPosition(0);
    setting_ = false;
    // Reported even when the text stays the same.
    Changed();
  }

  void Changed() {
    if (!handler) return;
    // The handler may replace itself while it runs: hold this one.
    const std::function<void()> h = handler;
    h();
  }

  std::function<void()> handler;
  EditAlign align = EditAlign::kLeft;

 private:
  bool setting_ = false;
};

// Refuses what the component's check refuses, before the text changes.
class InputCheck : public QValidator {
 public:
  InputCheck(QObject* parent, std::function<bool(const std::string&)> accepts)
      : QValidator(parent), accepts_(std::move(accepts)) {}
  State validate(QString& input, int&) const override {
    bool accepted = false;
    Guarded([&] { accepted = accepts_(input.toStdString()); });
    return accepted ? Acceptable : Invalid;
  }

 private:
  std::function<bool(const std::string&)> accepts_;
};

EditWidget* EditOf(const WindowControl& control) {
  if (!control.Exists()) return nullptr;
  return dynamic_cast<EditWidget*>(control.Impl()->widget());
}

}  // namespace

std::unique_ptr<WindowControl> CreateEdit(WindowControl* parent,
                                          const EditOptions& options) {
  EnsureWindowSystem();
  auto* widget = new EditWidget(ParentWidgetOf(parent));
  widget->setEchoMode(options.password ? QLineEdit::Password
                                       : QLineEdit::Normal);
  widget->setReadOnly(options.read_only);
  widget->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ControlKindTraits traits;
  traits.ctl3d = true;
  traits.tab_stop_style = true;
  std::unique_ptr<WindowControl> control = WrapWidget(parent, widget, traits);
  if (parent != nullptr) widget->show();
  return control;
}

void SetEditAlign(WindowControl& control, EditAlign align) {
  EditWidget* edit = EditOf(control);
  if (edit == nullptr) return;
  edit->align = align;
  Qt::Alignment h = Qt::AlignLeft;
  if (align == EditAlign::kRight) h = Qt::AlignRight;
  if (align == EditAlign::kCenter) h = Qt::AlignHCenter;
  edit->setAlignment(h | Qt::AlignVCenter);
}

EditAlign GetEditAlign(const WindowControl& control) {
  const EditWidget* edit = EditOf(control);
  return edit != nullptr ? edit->align : EditAlign::kLeft;
}

bool EditPassword(const WindowControl& control) {
  const EditWidget* edit = EditOf(control);
  return edit != nullptr && edit->echoMode() == QLineEdit::Password;
}

bool EditReadOnly(const WindowControl& control) {
  const EditWidget* edit = EditOf(control);
  return edit != nullptr && edit->isReadOnly();
}

void SetEditText(WindowControl& control, const std::string& text) {
  if (EditWidget* edit = EditOf(control)) {
    edit->Set(QString::fromStdString(text));
  }
}

std::string EditText(const WindowControl& control) {
  const EditWidget* edit = EditOf(control);
  return edit != nullptr ? edit->text().toStdString() : std::string();
}

int32_t EditCaret(const WindowControl& control) {
  const EditWidget* edit = EditOf(control);
  if (edit == nullptr) return 0;
  return edit->hasSelectedText() ? edit->selectionStart()
                                 : edit->cursorPosition();
}

void SetEditCaret(WindowControl& control, int32_t caret) {
  EditWidget* edit = EditOf(control);
  if (edit == nullptr) return;
  const int length = static_cast<int>(edit->text().size());
  edit->setCursorPosition(std::clamp(caret, 0, length));
}

void SetEditInputCheck(WindowControl& control,
                       std::function<bool(const std::string&)> accepts) {
  EditWidget* edit = EditOf(control);
  if (edit == nullptr) return;
  QValidator* previous = const_cast<QValidator*>(edit->validator());
  edit->setValidator(accepts ? new InputCheck(edit, std::move(accepts))
                             : nullptr);
  delete previous;
}

void SetEditChangeHandler(WindowControl& control,
                          std::function<void()> handler) {
  if (EditWidget* edit = EditOf(control)) edit->handler = std::move(handler);
}

}  // namespace vistamorph::window
