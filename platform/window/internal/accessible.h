// What a screen reader sees of our own kinds, for the window layer's own
// files. Qt's own interfaces know our widgets only by the Qt class they are
// made from: a form is a plain widget to them, a radio button that never
// checks itself a check box. Each kind installs a factory that answers for
// its widgets with the interfaces below, ahead of Qt's own.
#ifndef VISTAMORPH_PLATFORM_WINDOW_INTERNAL_ACCESSIBLE_H_
#define VISTAMORPH_PLATFORM_WINDOW_INTERNAL_ACCESSIBLE_H_

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

namespace vistamorph::window {

// Installs `factory` once, after Qt's own: factories are asked newest first.
// Call it after the application object exists, before the kind's first
// widget is made.
void InstallAccessibleFactory(QAccessible::InterfaceFactory factory);

// Children of one parent with the same group name are shown to a reader
// inside one grouping of that name; an empty name leaves `widget` alone.
void SetAccessibleGroup(QWidget* widget, const QString& group);
QString AccessibleGroup(const QWidget* widget);

// One of our widgets. Its children come in reading order, top to bottom and
// then left to right, as the window shows them, not in the order they were
// stacked; grouped children sit inside their grouping, at its place.
class ControlAccessible : public QAccessibleWidget {
 public:
  // `fallback_name`: the name when none is set (none: Qt's rule, the title
  // of a window).
  ControlAccessible(QWidget* widget, QAccessible::Role role,
                    std::function<QString()> fallback_name = nullptr);
  ~ControlAccessible() override;

  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text t) const override;

  // The grouping named `group` among this widget's children.
  QAccessibleInterface* Grouping(const QString& group) const;

 protected:
  // The children a reader sees, in their order.
  virtual std::vector<QAccessibleInterface*> Children() const;
  // The part `key` of this widget, made by `make` when first asked for and
  // kept while this interface lives.
  QAccessibleInterface* OwnedPart(
      const QString& key,
      const std::function<QAccessibleInterface*()>& make) const;

 private:
  std::function<QString()> fallback_name_;
  mutable std::map<QString, QAccessible::Id> parts_;
};

// A part of a widget that has no widget of its own: an arrow of an up-down,
// a grouping of choices. The widget's interface owns it.
class PartAccessible : public QAccessibleInterface,
                       public QAccessibleActionInterface {
 public:
  struct Traits {
    QAccessible::Role role = QAccessible::Button;
    std::function<QString()> name;
    // On the screen.
    std::function<QRect()> rect;
    std::function<std::vector<QAccessibleInterface*>()> children;
    // The press action; none: the part has no action.
    std::function<void()> press;
  };
  PartAccessible(QWidget* widget, Traits traits);

  bool isValid() const override;
  QObject* object() const override;
  QWindow* window() const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString& action) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QWidget> widget_;
  Traits traits_;
};

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_INTERNAL_ACCESSIBLE_H_
