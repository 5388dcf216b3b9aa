// What a screen reader is told about our kinds, read through Qt's
// accessibility interfaces as its bridge reads them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/internal/control_impl.h"
#include "platform/window/radio_control.h"
#include "platform/window/up_down_control.h"
#include "platform/window/window_control.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

QAccessibleInterface* Iface(const WindowControl& control) {
  return QAccessible::queryAccessibleInterface(control.Impl()->widget());
}

std::string Name(const QAccessibleInterface* iface) {
  return iface->text(QAccessible::Name).toStdString();
}

using Node = std::pair<QAccessible::Role, std::string>;

std::vector<Node> ChildNodes(const QAccessibleInterface* iface) {
  std::vector<Node> nodes;
  for (int i = 0; i < iface->childCount(); ++i) {
    nodes.emplace_back(iface->child(i)->role(), Name(iface->child(i)));
  }
  return nodes;
}

// A reader walks down by child and up by parent: both ways must meet, or it
// loses its place (or loops) in the tree.
void ExpectTreeHolds(QAccessibleInterface* iface, int depth = 0) {
  ASSERT_LT(depth, 8) << "a circle below " << Name(iface);
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    ASSERT_NE(child, nullptr) << Name(iface) << " child " << i;
    EXPECT_EQ(child->parent(), iface) << Name(child);
    EXPECT_EQ(iface->indexOfChild(child), i) << Name(child);
    ExpectTreeHolds(child, depth + 1);
  }
}

struct Form {
  std::unique_ptr<WindowControl> form = WindowControl::CreateForm("Окно");
  std::unique_ptr<WindowControl> Add(std::unique_ptr<WindowControl> c,
                                     int32_t left, int32_t top) {
    c->SetPosition(left, top);
    c->SetSize(40, 16);
    return c;
  }
};

class AccessibleTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureWindowSystem(); }
};

// Made in one order and stacked in another, the controls reach the reader
// as they stand, top to bottom, then left to right; the radio buttons of one
// group sit inside a grouping at the place of its first, another stands on
// its own.
TEST_F(AccessibleTest, TheTreeIsInReadingOrderWithGroupsAndArrows) {
  Form f;
  auto label = f.Add(WindowControl::CreateStatic(f.form.get()), 10, 50);
  label->SetText("  Под     текстом ");
  auto lower = f.Add(CreateRadioButton(f.form.get()), 10, 30);
  auto arrows = f.Add(CreateUpDown(f.form.get(), true), 60, 10);
  auto upper = f.Add(CreateRadioButton(f.form.get()), 10, 10);
  auto alone = f.Add(CreateRadioButton(f.form.get()), 10, 80);
  SetButtonText(*lower, "Нижний");
  SetButtonText(*upper, "Верхний");
  SetButtonText(*alone, "Один");
  SetRadioGroupName(*lower, "Выбор");
  SetRadioGroupName(*upper, "Выбор");
  SetUpDownArrowNames(*arrows, "Больше", "Меньше");
  arrows->SetAccessibleName("Шаг");
  upper->SendToBack();
  label->BringToFront();

  QAccessibleInterface* form = Iface(*f.form);
  EXPECT_EQ(form->role(), QAccessible::Window);
  EXPECT_EQ(Name(form), "Окно");
  const std::vector<Node> top = {{QAccessible::Grouping, "Выбор"},
                                 {QAccessible::Grouping, "Шаг"},
                                 {QAccessible::StaticText, "Под текстом"},
                                 {QAccessible::RadioButton, "Один"}};
  EXPECT_EQ(ChildNodes(form), top);
  const std::vector<Node> group = {{QAccessible::RadioButton, "Верхний"},
                                   {QAccessible::RadioButton, "Нижний"}};
  EXPECT_EQ(ChildNodes(form->child(0)), group);
  const std::vector<Node> steps = {{QAccessible::Button, "Больше"},
                                   {QAccessible::Button, "Меньше"}};
  EXPECT_EQ(ChildNodes(Iface(*arrows)), steps);
  ExpectTreeHolds(form);

  // The grouping covers its members on the screen, the arrows their halves.
  f.form->SetVisible(true);
  const QRect grouping = form->child(0)->rect();
  EXPECT_TRUE(grouping.contains(Iface(*upper)->rect()));
  EXPECT_TRUE(grouping.contains(Iface(*lower)->rect()));
  const QRect up = Iface(*arrows)->child(0)->rect();
  const QRect down = Iface(*arrows)->child(1)->rect();
  EXPECT_EQ(up.height() + down.height(), 16);
  EXPECT_EQ(up.bottom() + 1, down.top());

  // Out of the group, a button stands on its own again.
  SetRadioGroupName(*lower, "");
  EXPECT_EQ(Iface(*lower)->parent(), form);
  ExpectTreeHolds(form);
}

// A reader's press is a click: a radio button reports it and shows checked
// only once the program checks it; an arrow steps once and ends the press,
// and does nothing while the arrows are off.
TEST_F(AccessibleTest, AReadersPressActsAsAClick) {
  Form f;
  auto radio = f.Add(CreateRadioButton(f.form.get()), 10, 10);
  int clicks = 0;
  radio->OnClick = [&] { ++clicks; };
  QAccessibleInterface* choice = Iface(*radio);
  ASSERT_NE(choice->actionInterface(), nullptr);
  choice->actionInterface()->doAction(
      QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(choice->state().checkable);
  EXPECT_FALSE(choice->state().checked);
  SetButtonChecked(*radio, true);
  EXPECT_TRUE(choice->state().checked);

  auto arrows = f.Add(CreateUpDown(f.form.get(), true), 60, 10);
  SetUpDownMin(*arrows, 1);
  SetUpDownMax(*arrows, 100);
  SetUpDownPosition(*arrows, 100);
  std::vector<int32_t> codes;
  SetUpDownScrollHandler(*arrows, [&](int32_t code) { codes.push_back(code); });
  struct Case {
    int arrow;  // 0 up, 1 down
    int32_t position;
  };
  // At the top an up step is stopped, and still reported.
  for (const Case c : {Case{0, 100}, Case{1, 99}, Case{1, 98}, Case{0, 99}}) {
    codes.clear();
    QAccessibleActionInterface* action =
        Iface(*arrows)->child(c.arrow)->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(UpDownPosition(*arrows), c.position);
    EXPECT_EQ(codes, (std::vector<int32_t>{kSbThumbPosition, kSbEndScroll}));
  }
  arrows->SetEnabled(false);
  codes.clear();
  QAccessibleInterface* up = Iface(*arrows)->child(0);
  EXPECT_TRUE(up->state().disabled);
  EXPECT_TRUE(up->actionInterface()->actionNames().isEmpty());
  up->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(UpDownPosition(*arrows), 99);
  EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace vistamorph::window
