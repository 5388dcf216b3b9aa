/*
 * Builds radio buttons that report clicks without changing their own mark, and keeps for each
 * parent the first and last button that bound a group. The widget switches off Qt's exclusivity
 * and automatic checking, so marks change through SetButtonChecked and CheckRadioButton. Group
 * bounds live in a map keyed by the parent's widget, filled when a bound is first set and emptied
 * when that widget is destroyed. Functions given a control of another kind, or one that no longer
 * exists, do nothing or answer an empty value.
 */
#include "platform/window/radio_control.h"

#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/window/control_kinds.h"
#include "platform/window/internal/accessible.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

class RadioWidget : public QRadioButton {
 public:
  explicit RadioWidget(QWidget* parent) : QRadioButton(parent) {
    // With exclusivity on, Qt would uncheck the sibling buttons whenever one is checked and would
    // refuse to uncheck the one that is checked. CheckRadioButton needs to set each mark freely.
    setAutoExclusive(false);
    // The control's colour fills the whole button, not only the mark.
    setBackgroundRole(QPalette::Window);
  }

 protected:
  // The click handling decides the check state.
  void nextCheckState() override {}
  // The whole button takes the click, not only its mark and text.
  bool hitButton(const QPoint& pos) const override {
    return rect().contains(pos);
  }
  // The arrows move the focus among the choices as they stand on the window,
  // Down and Right to the one below, Up and Left to the one above, round
  // at the ends. Qt's own would follow the order the buttons were made in.
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Any other key, Space included, and arrows held with Control or Alt keep Qt's handling.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier) ||
        (key != Qt::Key_Down && key != Qt::Key_Right && key != Qt::Key_Up &&
         key != Qt::Key_Left)) {
      QRadioButton::keyPressEvent(event);
      return;
    }
    // Gathered anew for each key press, so buttons moved, hidden or disabled since the last one
    // are taken as they are now. Only direct children of the same parent count; without a parent
    // the list stays empty.
    std::vector<RadioWidget*> choices;
    for (QObject* child :
         parentWidget() ? parentWidget()->children() : QObjectList{}) {
      auto* radio = dynamic_cast<RadioWidget*>(child);
      if (radio != nullptr && radio->isVisible() && radio->isEnabled()) {
        choices.push_back(radio);
      }
    }
    // Orders by top edge, then by left edge: buttons at (10, 40), (90, 10) and (10, 10) come out
    // as (10, 10), (90, 10), (10, 40). Equal positions keep their order among the children.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const RadioWidget* a, const RadioWidget* b) {
                       const QPoint pa = a->pos(), pb = b->pos();
                       return pa.y() != pb.y() ? pa.y() < pb.y()
                                               : pa.x() < pb.x();
                     });
    const auto here = std::find(choices.begin(), choices.end(), this);
    if (here == choices.end() || choices.size() < 2) return;
    const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
    const size_t n = choices.size();
    const size_t at = static_cast<size_t>(here - choices.begin());
    // Adding n before subtracting keeps the unsigned index from wrapping below zero. With three
    // choices, Up from 0 gives (0 + 3 - 1) % 3 = 2, and Down from 2 gives 0. Only the focus moves;
    // no mark changes.
    choices[forward ? (at + 1) % n : (at + n - 1) % n]->setFocus(
        forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  }
};

// A radio button to a reader, though it never checks itself (Qt's own
// interface calls such a button a check box): named by its text, checked as
// it shows, and its action a click, as the mouse gives.
class RadioAccessible : public ControlAccessible {
 public:
  // The name is passed as a function that reads the button's text when called, so it follows later
  // changes of the text.
  explicit RadioAccessible(RadioWidget* radio)
      : ControlAccessible(radio, QAccessible::RadioButton,
                          [radio] { return radio->text(); }),
        radio_(radio) {}

  QAccessible::State state() const override {
    QAccessible::State state = ControlAccessible::state();
    state.checkable = true;
    state.checked = radio_->isChecked();
    return state;
  }
  QStringList actionNames() const override {
    QStringList names = ControlAccessible::actionNames();
    // Press is put first in the list, and is left out while the button is disabled.
    if (radio_->isEnabled()) names.prepend(pressAction());
    return names;
  }
  // Press and toggle both become click(), which reports the click but leaves the mark alone, since
  // nextCheckState does nothing. The enabled test is repeated because an action can be asked for
  // without consulting actionNames; on a disabled button it is dropped.
  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) {
      if (radio_->isEnabled()) radio_->click();
      return;
    }
    ControlAccessible::doAction(action);
  }

 private:
  RadioWidget* radio_;
};

QAccessibleInterface* RadioAccessibleOf(const QString&, QObject* object) {
  auto* radio = dynamic_cast<RadioWidget*>(object);
  return radio != nullptr ? new RadioAccessible(radio) : nullptr;
}

// QPointer turns null when its widget is destroyed, so a remembered bound cannot dangle.
struct Group {
  QPointer<QWidget> first;
  QPointer<QWidget> last;
};

// Keyed by the parent's widget; an entry goes with that widget.
std::unordered_map<const QWidget*, Group>& Groups() {
  static auto* groups = new std::unordered_map<const QWidget*, Group>;
  return *groups;
}

// Looks up without adding, so asking for a bound leaves no entry behind for a parent that never
// had one set.
Group* GroupOf(const WindowControl& parent) {
  if (!parent.Exists()) return nullptr;
  auto it = Groups().find(parent.Impl()->widget());
  return it == Groups().end() ? nullptr : &it->second;
}

// Finds or adds the parent's entry. The pointer stays valid while other parents are added, because
// unordered_map does not move its elements; it ends when the parent's widget is destroyed.
Group* MakeGroup(WindowControl& parent) {
  if (!parent.Exists()) return nullptr;
  QWidget* widget = parent.Impl()->widget();
  auto [it, made] = Groups().try_emplace(widget);
  // Connected just once, when the entry is made. Without the erase, a later widget allocated at
  // the same address would inherit the old bounds. The handler uses the pointer merely as a key.
  if (made) {
    QObject::connect(widget, &QObject::destroyed, widget,
                     [widget] { Groups().erase(widget); });
  }
  return &it->second;
}

WindowControl* ControlOf(const QPointer<QWidget>& widget) {
  if (widget == nullptr) return nullptr;
  ControlImpl* impl = ControlImpl::Of(widget.data());
  return impl != nullptr ? impl->owner() : nullptr;
}

// A null control, or one that no longer exists, gives a null widget; the two setters then clear
// that bound.
QWidget* WidgetOf(WindowControl* control) {
  return control != nullptr && control->Exists() ? control->Impl()->widget()
                                                 : nullptr;
}

RadioWidget* RadioOf(const WindowControl& control) {
  if (!control.Exists()) return nullptr;
  return dynamic_cast<RadioWidget*>(control.Impl()->widget());
}

}  // namespace

std::unique_ptr<WindowControl> CreateRadioButton(WindowControl* parent) {
  EnsureWindowSystem();
  InstallAccessibleFactory(&RadioAccessibleOf);
  auto* widget = new RadioWidget(ParentWidgetOf(parent));
  widget->setText(QStringLiteral("RadioButton"));
  ControlKindTraits traits;
  traits.tab_stop_style = true;
  std::unique_ptr<WindowControl> control = WrapWidget(parent, widget, traits);
  // Without a parent, show() would open the button as a window of its own.
  if (parent != nullptr) widget->show();
  return control;
}

bool IsRadioButton(const WindowControl& control) {
  return RadioOf(control) != nullptr;
}

void SetButtonText(WindowControl& control, const std::string& text) {
  if (RadioWidget* radio = RadioOf(control)) {
    radio->setText(QString::fromStdString(text));
  }
}

std::string ButtonText(const WindowControl& control) {
  const RadioWidget* radio = RadioOf(control);
  return radio != nullptr ? radio->text().toStdString() : std::string();
}

void SetButtonChecked(WindowControl& control, bool checked) {
  if (RadioWidget* radio = RadioOf(control)) radio->setChecked(checked);
}

bool ButtonChecked(const WindowControl& control) {
  const RadioWidget* radio = RadioOf(control);
  return radio != nullptr && radio->isChecked();
}

void SetRadioGroupName(WindowControl& control, const std::string& name) {
  if (RadioWidget* radio = RadioOf(control)) {
    SetAccessibleGroup(radio, ToQ(name));
  }
}

std::string RadioGroupName(const WindowControl& control) {
  const RadioWidget* radio = RadioOf(control);
  return radio != nullptr ? AccessibleGroup(radio).toStdString()
                          : std::string();
}

WindowControl* FirstRadioButton(const WindowControl& parent) {
  const Group* group = GroupOf(parent);
  return group != nullptr ? ControlOf(group->first) : nullptr;
}

WindowControl* LastRadioButton(const WindowControl& parent) {
  const Group* group = GroupOf(parent);
  return group != nullptr ? ControlOf(group->last) : nullptr;
}

void SetFirstRadioButton(WindowControl& parent, WindowControl* control) {
  if (Group* group = MakeGroup(parent)) group->first = WidgetOf(control);
}

void SetLastRadioButton(WindowControl& parent, WindowControl* control) {
  if (Group* group = MakeGroup(parent)) group->last = WidgetOf(control);
}

// Walks the children once and touches only radio buttons. With children A, B, C, D and the range B
// to C, checking C unchecks B, checks C and leaves A and D as they were. A `check` that is null or
// outside the range leaves the whole range unchecked. If `first` is not among the children,
// nothing changes.
void CheckRadioButton(WindowControl& parent, WindowControl* first,
                      WindowControl* last, WindowControl* check) {
  // A bound that is gone leaves that end of the range open.
  bool inside = first == nullptr;
  for (WindowControl* child : parent.Children()) {
    if (child == first) inside = true;
    if (!inside) continue;
    if (IsRadioButton(*child)) SetButtonChecked(*child, child == check);
    // Tested after the button is set, so `last` itself belongs to the range. A null `last` never
    // matches, and one that comes before `first` is passed over, so the range then runs to the
    // final child.
    if (child == last) break;
  }
}

}  // namespace vistamorph::window
