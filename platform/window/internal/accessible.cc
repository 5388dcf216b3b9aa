#include "platform/window/internal/accessible.h"

#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace vistamorph::window {
namespace {

constexpr char kGroupProperty[] = "vistamorph_accessible_group";

// Top to bottom, then left to right, by where each one stands.
template <typename T>
void SortForReading(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
    return a.at.top() != b.at.top() ? a.at.top() < b.at.top()
                                    : a.at.left() < b.at.left();
  });
}

struct Placed {
  QRect at;  // in the parent's coordinates
  QWidget* widget = nullptr;
  QString group;  // set for a grouping
};

// The child widgets a reader is told about: windows of their own (dialogs
// owned by a form) are top-level for the reader too.
std::vector<QWidget*> ChildWidgets(const QWidget* parent) {
  std::vector<QWidget*> widgets;
  for (QObject* object : parent->children()) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && !widget->isWindow()) widgets.push_back(widget);
  }
  return widgets;
}

std::vector<QWidget*> Members(const QWidget* parent, const QString& group) {
  std::vector<Placed> members;
  for (QWidget* widget : ChildWidgets(parent)) {
    if (AccessibleGroup(widget) == group) {
      members.push_back({widget->geometry(), widget, {}});
    }
  }
  SortForReading(members);
  std::vector<QWidget*> widgets;
  for (const Placed& member : members) widgets.push_back(member.widget);
  return widgets;
}

std::vector<QAccessibleInterface*> InterfacesOf(
    const std::vector<QWidget*>& widgets) {
  std::vector<QAccessibleInterface*> interfaces;
  for (QWidget* widget : widgets) {
    if (QAccessibleInterface* iface =
            QAccessible::queryAccessibleInterface(widget)) {
      interfaces.push_back(iface);
    }
  }
  return interfaces;
}

}  // namespace

void InstallAccessibleFactory(QAccessible::InterfaceFactory factory) {
  // Qt keeps each factory once.
  QAccessible::installFactory(factory);
}

void SetAccessibleGroup(QWidget* widget, const QString& group) {
  widget->setProperty(kGroupProperty,
                      group.isEmpty() ? QVariant() : QVariant(group));
}

QString AccessibleGroup(const QWidget* widget) {
  return widget->property(kGroupProperty).toString();
}

ControlAccessible::ControlAccessible(QWidget* widget, QAccessible::Role role,
                                     std::function<QString()> fallback_name)
    : QAccessibleWidget(widget, role),
      fallback_name_(std::move(fallback_name)) {}

ControlAccessible::~ControlAccessible() {
  for (const auto& [key, id] : parts_)
    QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* ControlAccessible::parent() const {
  const QString group = AccessibleGroup(widget());
  QWidget* parent_widget = widget()->parentWidget();
  if (!group.isEmpty() && parent_widget != nullptr && !widget()->isWindow()) {
    if (auto* parent = dynamic_cast<ControlAccessible*>(
            QAccessible::queryAccessibleInterface(parent_widget))) {
      return parent->Grouping(group);
    }
  }
  return QAccessibleWidget::parent();
}

QAccessibleInterface* ControlAccessible::child(int index) const {
  const std::vector<QAccessibleInterface*> children = Children();
  return index >= 0 && static_cast<size_t>(index) < children.size()
             ? children[static_cast<size_t>(index)]
             : nullptr;
}

int ControlAccessible::childCount() const {
  return static_cast<int>(Children().size());
}

int ControlAccessible::indexOfChild(const QAccessibleInterface* child) const {
  const std::vector<QAccessibleInterface*> children = Children();
  const auto it = std::find(children.begin(), children.end(), child);
  return it == children.end() ? -1 : static_cast<int>(it - children.begin());
}

QString ControlAccessible::text(QAccessible::Text t) const {
  QString text = QAccessibleWidget::text(t);
  if (t == QAccessible::Name && text.isEmpty() && fallback_name_) {
    text = fallback_name_();
  }
  return text;
}

std::vector<QAccessibleInterface*> ControlAccessible::Children() const {
  std::vector<Placed> placed;
  std::map<QString, size_t> group_at;
  for (QWidget* child : ChildWidgets(widget())) {
    const QString group = AccessibleGroup(child);
    if (group.isEmpty()) {
      placed.push_back({child->geometry(), child, {}});
      continue;
    }
    const auto [it, made] = group_at.try_emplace(group, placed.size());
    if (made) {
      placed.push_back({child->geometry(), nullptr, group});
    } else {
      placed[it->second].at |= child->geometry();
    }
  }
  SortForReading(placed);
  std::vector<QAccessibleInterface*> children;
  for (const Placed& p : placed) {
    QAccessibleInterface* iface =
        p.widget != nullptr ? QAccessible::queryAccessibleInterface(p.widget)
                            : Grouping(p.group);
    if (iface != nullptr) children.push_back(iface);
  }
  return children;
}

QAccessibleInterface* ControlAccessible::Grouping(const QString& group) const {
  QWidget* parent = widget();
  return OwnedPart(QStringLiteral("group:") + group, [parent, group] {
    PartAccessible::Traits traits;
    traits.role = QAccessible::Grouping;
    traits.name = [group] { return group; };
    traits.rect = [parent, group] {
      QRect at;
      for (QWidget* member : Members(parent, group)) {
        at |= QRect(member->mapToGlobal(QPoint(0, 0)), member->size());
      }
      return at;
    };
    traits.children = [parent, group] {
      return InterfacesOf(Members(parent, group));
    };
    return new PartAccessible(parent, std::move(traits));
  });
}

QAccessibleInterface* ControlAccessible::OwnedPart(
    const QString& key,
    const std::function<QAccessibleInterface*()>& make) const {
  const auto it = parts_.find(key);
  if (it != parts_.end()) return QAccessible::accessibleInterface(it->second);
  QAccessibleInterface* part = make();
  parts_[key] = QAccessible::registerAccessibleInterface(part);
  return part;
}

PartAccessible::PartAccessible(QWidget* widget, Traits traits)
    : widget_(widget), traits_(std::move(traits)) {}

bool PartAccessible::isValid() const { return widget_ != nullptr; }

QObject* PartAccessible::object() const { return nullptr; }

QWindow* PartAccessible::window() const {
  return widget_ != nullptr ? widget_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* PartAccessible::childAt(int x, int y) const {
  for (int i = 0; i < childCount(); ++i) {
    QAccessibleInterface* iface = child(i);
    if (iface != nullptr && iface->rect().contains(x, y)) return iface;
  }
  return nullptr;
}

QAccessibleInterface* PartAccessible::parent() const {
  return widget_ != nullptr ? QAccessible::queryAccessibleInterface(widget_)
                            : nullptr;
}

QAccessibleInterface* PartAccessible::child(int index) const {
  if (!traits_.children || widget_ == nullptr) return nullptr;
  const std::vector<QAccessibleInterface*> children = traits_.children();
  return index >= 0 && static_cast<size_t>(index) < children.size()
             ? children[static_cast<size_t>(index)]
             : nullptr;
}

int PartAccessible::childCount() const {
  return traits_.children && widget_ != nullptr
             ? static_cast<int>(traits_.children().size())
             : 0;
}

int PartAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!traits_.children || widget_ == nullptr) return -1;
  const std::vector<QAccessibleInterface*> children = traits_.children();
  const auto it = std::find(children.begin(), children.end(), child);
  return it == children.end() ? -1 : static_cast<int>(it - children.begin());
}

QString PartAccessible::text(QAccessible::Text t) const {
  if (t != QAccessible::Name || !traits_.name || widget_ == nullptr) return {};
  return traits_.name();
}

QRect PartAccessible::rect() const {
  return traits_.rect && widget_ != nullptr ? traits_.rect() : QRect();
}

QAccessible::Role PartAccessible::role() const { return traits_.role; }

QAccessible::State PartAccessible::state() const {
  QAccessible::State state;
  if (widget_ == nullptr) {
    state.invisible = true;
    return state;
  }
  state.invisible = !widget_->isVisible();
  state.offscreen = !widget_->isVisible();
  state.disabled = !widget_->isEnabled();
  return state;
}

void* PartAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ActionInterface && traits_.press) {
    return static_cast<QAccessibleActionInterface*>(this);
  }
  return nullptr;
}

QStringList PartAccessible::actionNames() const {
  if (!traits_.press || widget_ == nullptr || !widget_->isEnabled()) return {};
  return {pressAction()};
}

void PartAccessible::doAction(const QString& action) {
  if (action == pressAction() && traits_.press && widget_ != nullptr &&
      widget_->isEnabled()) {
    traits_.press();
  }
}

}  // namespace vistamorph::window
