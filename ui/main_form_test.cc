#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "platform/window/internal/control_impl.h"
#include "platform/window/position_store.h"
#include "platform/window/window_system.h"

namespace vistamorph {
namespace {

using window::WindowControl;

QWidget* WidgetOf(const TWin& win) { return win.Control()->Impl()->widget(); }

// The main window as the scheme configures it.
std::unique_ptr<TMainForm> MakeMainForm() {
  auto form = std::make_unique<TMainForm>();
  form->Left = 20;
  form->Top = 105;
  form->Width = 141;
  form->Height = 298;
  form->Color = 0x00FFFFFF;
  form->Font = MakeFontRec("MS Sans Serif", 8, 0, 0, 1);
  form->SetAlphaBlend(255);
  form->SetCaption("Vistamorph");
  form->SetBorderStyle(4);
  form->Placement = &TMainForm::CenterOnScreen;
  form->Init();
  form->EnableTabNavigation();
  return form;
}

// Counts the events it receives, and those after the close in particular.
struct Watcher {
  bool closed = false;
  bool dispatch_at_start = false;
  bool visible_at_start = true;
  TMainForm* form = nullptr;
  int closes = 0;
  int after_close = 0;
  int shows = 0;
  int activates = 0;
  int query_answer = 0;
  void Start(TData&, uint16_t) {
    dispatch_at_start = EventDispatch();
    visible_at_start = form->Control()->Visible();
  }
  void Show(TData&, uint16_t) {
    ++shows;
    Any();
  }
  void Activate(TData&, uint16_t) {
    ++activates;
    Any();
  }
  void Close(TData&, uint16_t) {
    ++closes;
    closed = true;
  }
  void Event(TData&, uint16_t) { Any(); }
  void Query(TData& data, uint16_t) { data = TData::Integer(query_answer); }
  void Any() {
    if (closed) ++after_close;
  }
  void WireTo(TMainForm& f) {
    form = &f;
    f.OnStart = MakeLink<&Watcher::Start>(*this);
    f.OnShow = MakeLink<&Watcher::Show>(*this);
    f.OnActivate = MakeLink<&Watcher::Activate>(*this);
    f.OnDeactivate = MakeLink<&Watcher::Event>(*this);
    f.OnMove = MakeLink<&Watcher::Event>(*this);
    f.OnPaint = MakeLink<&Watcher::Event>(*this);
    f.OnClose = MakeLink<&Watcher::Close>(*this);
    f.OnKillFocus = MakeLink<&Watcher::Event>(*this);
    f.OnSetFocus = MakeLink<&Watcher::Event>(*this);
    f.OnResize = MakeLink<&Watcher::Event>(*this);
  }
};

// A child that is a tab stop, as the radio buttons and the edit are.
class TabStopWin : public TWin {
 public:
  TabStopWin(WindowControl* parent, int left) : TWin(parent) {
    SetControl(WindowControl::CreatePanel(parent));
    control_->SetTabStopStyle(true);
    Left = left;
    Width = Height = 10;
  }
};

void SendKey(int key, Qt::KeyboardModifiers mods, QWidget* fallback) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) target = fallback;
  QKeyEvent press(QEvent::KeyPress, key, mods, key == Qt::Key_Tab ? "\t" : "");
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods,
                    key == Qt::Key_Tab ? "\t" : "");
  QApplication::sendEvent(target, &release);
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::EnsureWindowSystem();
    SetEventDispatch(false);
  }
  void TearDown() override { SetEventDispatch(false); }
};

TEST_F(MainFormTest, BorderStyleReplacesOnlyItsBits) {
  struct Case {
    uint8_t value;
    uint32_t style;
    uint32_t ex_style;
    bool caption;
    bool sizeable;
  };
  const Case cases[] = {
      {0, 0, 0, false, false},
      {1, 0x00C20000, 0, true, false},
      {2, 0x00C70000, 0, true, true},
      {3, 0x00C00000, 0x100, true, false},
      {4, 0x00C00000, 0x80, true, false},
      {5, 0x00C40000, 0x80, true, true},
      {6, 0, 0x1, false, false},
      {7, 0x00040000, 0, false, true},
  };
  auto form = std::make_unique<TMainForm>();
  for (const Case& c : cases) {
    form->SetBorderStyle(c.value);
    EXPECT_EQ(form->StyleBits() & kWsBorderStyleMask, c.style) << int{c.value};
    EXPECT_EQ(form->ExStyleBits() & kWsExBorderStyleMask, c.ex_style);
    EXPECT_TRUE(form->StyleBits() & kWsSysMenu);
    EXPECT_TRUE(form->ExStyleBits() & kWsExControlParent);
    EXPECT_EQ(form->Control()->Frame().caption, c.caption);
    EXPECT_EQ(form->Control()->Frame().sizeable, c.sizeable);
  }
  const uint32_t before = form->StyleBits();
  form->SetBorderStyle(8);
  EXPECT_EQ(form->StyleBits(), before);
  RunStartHandlers();
}

TEST_F(MainFormTest, TheSchemesWindowIsAFixedToolWindowWithACloseBox) {
  auto form = MakeMainForm();
  const Qt::WindowFlags flags = WidgetOf(*form)->windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);  // a taskbar entry
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(WidgetOf(*form)->windowTitle(), "Vistamorph");
  EXPECT_EQ(WidgetOf(*form)->palette().color(QPalette::Window), Qt::white);
  form->Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form)));
  EXPECT_EQ(WidgetOf(*form)->minimumSize(), WidgetOf(*form)->maximumSize());
  EXPECT_EQ(WidgetOf(*form)->frameGeometry().size(), QSize(141, 298));
}

// However large the frame, the client area keeps room for the controls.
TEST_F(MainFormTest, ControlsKeepTheirRoomWhateverTheFrame) {
  auto form = MakeMainForm();
  TabStopWin low(form->Control(), 10);
  low.Top = 310;
  low.Init();
  form->Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form)));
  EXPECT_GE(form->Control()->ClientHeight(), 320);
  EXPECT_EQ(form->Control()->ClientWidth(),
            141 - form->Control()->FrameMargins().left -
                form->Control()->FrameMargins().right);
}

TEST_F(MainFormTest, CenterOnScreenReplacesTheGivenPosition) {
  auto form = MakeMainForm();
  const int left = (window::ScreenWidth() - 141) / 2;
  const int top = (window::ScreenHeight() - 298) / 2;
  EXPECT_EQ(form->Left, left);
  EXPECT_EQ(form->Top, top);
  EXPECT_EQ(form->Control()->Left(), left);
  form->Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form)));
  EXPECT_EQ(WidgetOf(*form)->frameGeometry().topLeft(), QPoint(left, top));
}

// Construction, Start, running, the close and the end of the loop, with
// EventDispatch in each phase; after OnClose nothing reaches a link.
TEST_F(MainFormTest, LifetimePhases) {
  auto form = MakeMainForm();
  Watcher watcher;
  watcher.WireTo(*form);
  EXPECT_FALSE(EventDispatch());
  EXPECT_FALSE(form->Control()->Visible());
  form->Start();
  EXPECT_TRUE(watcher.dispatch_at_start);
  EXPECT_FALSE(watcher.visible_at_start);  // OnStart comes before the show
  EXPECT_TRUE(form->Control()->Visible());
  EXPECT_TRUE(form->ShownOnce());
  EXPECT_EQ(watcher.shows, 1);
  QTimer::singleShot(20, [&] { form->Control()->Close(); });
  window::RunLoop();
  EXPECT_EQ(watcher.closes, 1);
  EXPECT_FALSE(EventDispatch());
  EXPECT_EQ(watcher.after_close, 0);
  EXPECT_TRUE(window::Terminated());
  // The loop's end destroyed the window before the component goes.
  EXPECT_TRUE(form->DestroyedElsewhere());
  EXPECT_FALSE(form->Control()->Exists());
  form.reset();
}

TEST_F(MainFormTest, EveryClosePathTakesTheSameRoad) {
  using Close = std::function<void(TMainForm&)>;
  const std::vector<std::pair<const char*, Close>> paths = {
      {"close request", [](TMainForm& f) { f.Control()->Close(); }},
      {"the window's close",
       [](TMainForm& f) { WidgetOf(f)->windowHandle()->close(); }},
      {"the window manager's close event",
       [](TMainForm& f) {
         QCloseEvent event;
         QApplication::sendEvent(WidgetOf(f), &event);
       }},
  };
  for (const auto& [name, close] : paths) {
    auto form = MakeMainForm();
    Watcher watcher;
    watcher.WireTo(*form);
    form->Start();
    QTimer::singleShot(10, [&, c = close] { c(*form); });
    window::RunLoop();
    EXPECT_EQ(watcher.closes, 1) << name;
    EXPECT_EQ(watcher.after_close, 0) << name;
    EXPECT_FALSE(EventDispatch()) << name;
    EXPECT_FALSE(form->Control()->Exists()) << name;
  }
}

TEST_F(MainFormTest, CloseQueryCanRefuseTheUsersClose) {
  auto form = MakeMainForm();
  Watcher watcher;
  watcher.WireTo(*form);
  form->OnCloseQuery = MakeLink<&Watcher::Query>(watcher);
  form->Start();
  watcher.query_answer = 1;
  form->Control()->Close();
  EXPECT_TRUE(form->Control()->Visible());
  EXPECT_EQ(watcher.closes, 0);
  EXPECT_TRUE(EventDispatch());
  // A close the program asks for is not put to the question.
  QTimer::singleShot(10, [&] { form->Control()->Close(true); });
  window::RunLoop();
  EXPECT_EQ(watcher.closes, 1);
}

TEST_F(MainFormTest, TabAndShiftTabFollowCreationOrder) {
  auto form = MakeMainForm();
  // Created as the scheme creates its tab stops; placed apart on the window.
  std::vector<std::unique_ptr<TabStopWin>> stops;
  for (int i = 0; i < 5; ++i) {
    stops.push_back(std::make_unique<TabStopWin>(form->Control(), 10 * i));
  }
  for (auto& s : stops) s->Init();
  form->Start();
  QWidget* window = WidgetOf(*form);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto focused = [&]() -> int {
    for (int i = 0; i < 5; ++i) {
      if (stops[i]->Control()->HasFocus()) return i;
    }
    return -1;
  };
  ASSERT_EQ(focused(), -1);
  std::vector<int> forward;
  for (int i = 0; i < 6; ++i) {
    SendKey(Qt::Key_Tab, Qt::NoModifier, window);
    forward.push_back(focused());
  }
  EXPECT_EQ(forward, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  SendKey(Qt::Key_Backtab, Qt::ShiftModifier, window);
  EXPECT_EQ(focused(), 4);
  // Disabled, hidden and flagged-off controls are passed over.
  stops[0]->Control()->SetEnabled(false);
  stops[1]->Control()->SetVisible(false);
  stops[2]->Control()->SetTabStopFlag(false);
  SendKey(Qt::Key_Tab, Qt::NoModifier, window);
  EXPECT_EQ(focused(), 3);
  // With Ctrl held Tab is left alone.
  SendKey(Qt::Key_Tab, Qt::ControlModifier, window);
  EXPECT_EQ(focused(), 3);
  stops.clear();
  form.reset();
}

TEST_F(MainFormTest, WithNoFocusShiftTabStartsAtTheLast) {
  auto form = MakeMainForm();
  TabStopWin a(form->Control(), 0), b(form->Control(), 20);
  a.Init();
  b.Init();
  form->Start();
  QWidget* window = WidgetOf(*form);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  SendKey(Qt::Key_Backtab, Qt::ShiftModifier, window);
  EXPECT_TRUE(b.Control()->HasFocus());
}

TEST_F(MainFormTest, TabKeysNeverReachTheComponents) {
  auto form = MakeMainForm();
  TabStopWin a(form->Control(), 0), b(form->Control(), 20);
  struct Keys {
    int downs = 0;
    void Down(TData&, uint16_t) { ++downs; }
  } keys;
  a.OnKeyDown = MakeLink<&Keys::Down>(keys);
  form->OnKeyDown = MakeLink<&Keys::Down>(keys);
  a.Init();
  b.Init();
  form->Start();
  QWidget* window = WidgetOf(*form);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  a.Control()->SetFocus();
  SendKey(Qt::Key_Tab, Qt::NoModifier, window);
  EXPECT_TRUE(b.Control()->HasFocus());
  EXPECT_EQ(keys.downs, 0);
  // Other keys in a child reach the main window first, then the child.
  a.Control()->SetFocus();
  SendKey(Qt::Key_A, Qt::NoModifier, window);
  EXPECT_EQ(keys.downs, 2);
}

TEST_F(MainFormTest, AlphaBlendIsTheOpacity) {
  auto form = MakeMainForm();
  EXPECT_FALSE(form->ExStyleBits() & kWsExLayered);
  form->SetAlphaBlend(128);
  EXPECT_TRUE(form->ExStyleBits() & kWsExLayered);
  EXPECT_EQ(form->Control()->Opacity(), 128);
  EXPECT_NEAR(WidgetOf(*form)->windowOpacity(), 128 / 255.0, 0.01);
  form->SetAlphaBlend(255);
  EXPECT_FALSE(form->ExStyleBits() & kWsExLayered);
  RunStartHandlers();
}

TEST_F(MainFormTest, IniPositionStoreSavesOnCloseAndLoadsAtTheFirstShow) {
  const std::string key = "vm_main_form_test.ini\\Window";
  std::remove(window::IniFileForKey(key).c_str());
  {
    auto form = std::make_unique<TMainForm>();
    form->Width = 141;
    form->Height = 298;
    form->PositionKey = key;
    form->Init();
    form->Control()->SetPosition(33, 44);
    form->Start();
    QTimer::singleShot(10, [&] { form->Control()->Close(); });
    window::RunLoop();
  }
  EXPECT_EQ(window::LoadBounds(key).left, 33);
  {
    auto form = std::make_unique<TMainForm>();
    form->Width = 141;
    form->Height = 298;
    form->PositionKey = key;
    form->Init();
    form->Start();
    EXPECT_EQ(form->Control()->Left(), 33);
    EXPECT_EQ(form->Control()->Top(), 44);
    QTimer::singleShot(10, [&] { form->Control()->Close(); });
    window::RunLoop();
  }
  std::remove(window::IniFileForKey(key).c_str());
}

}  // namespace
}  // namespace vistamorph
