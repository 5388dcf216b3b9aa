/*
 * Checks the about text held as a resource and the message boxes that TMessage puts up. Showing a
 * box blocks until it is answered, so each fixture test first arms WhenShown and then calls Show.
 * The timer fires inside the modal loop, copies what the box displays into the fixture's fields
 * and answers it, and the expectations read those fields afterwards. The recorders and the button
 * list grow with each box, so a test looping over cases has to clear the ones it compares.
 */
#include "ui/message.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "ui/testing/form_fixture.h"

namespace vistamorph::testing {
namespace {

TEST(LoadTextResourceTest, AboutTextInCyrillicLetters) {
  const std::string text = LoadTextResource("Str1");
  // The name is matched without regard to case, and one that names no text gives an empty string.
  EXPECT_EQ(LoadTextResource("STR1"), text);
  EXPECT_EQ(LoadTextResource("Str9"), "");
  const std::string b(40, ' ');
  const char* const first_thirteen[] = {
      "Vistamorph v 1.0",
      "",
      "Программа для быстрого изменения размера ",
      "и конвертирования изображений JPEG, BMP,",
      "PNG, WebP, GIF, AVIF, HEIC, TIFF, ICO и PCX",
      "в JPEG, BMP, PNG, WebP и AVIF",
      "",
      "ИСПОЛЬЗОВАНИЕ ПРОГРАММЫ",
      "1. Выберите нужный вам размер и ",
      "качество выходного рисунка",
      "2. Перетащите изображение на форму ",
      "программы и сохраните файл рисунка",
      "",
  };
  const int blanks[] = {31, 0, 8, 8, 9, 19, 12, 14, 8, 13, 8, 12, 0};
  std::string start;
  for (int i = 0; i < 13; ++i) {
    start += b.substr(0, blanks[i]) + first_thirteen[i] + "\r\n";
  }
  EXPECT_EQ(text.substr(0, start.size()), start);
  size_t breaks = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++breaks;
  }
  EXPECT_EQ(breaks, 22u);                                 // 23 lines
  EXPECT_NE(text.find("«как есть»"), std::string::npos);  // 0xAB, 0xBB
  EXPECT_NE(text.find("© 2026 команда Vistamorph"), std::string::npos);
}

class MessageTest : public FormTest {
 protected:
  // Runs `answer` on the message box once it is up, from a timer, as a user
  // would act on it.
  void WhenShown(std::function<void(QMessageBox*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      // Stopped before the answer, so that one box gets one answer. The timer is inside its own
      // signal here, so its deletion is left to the event loop.
      timer->stop();
      timer->deleteLater();
      // Everything is copied before the answer runs, as that normally closes the box.
      seen = box;
      caption = box->windowTitle().toStdString();
      text = box->text().toStdString();
      icon = box->icon();
      owner = box->parentWidget();
      for (QAbstractButton* button : box->buttons()) {
        buttons.push_back(box->standardButton(button));
      }
      answer(box);
    });
    timer->start();
  }
  // OnResult to `events`; the button events to `named`, each link carrying
  // its button's code as its index.
  void Wire(TMessage& m) {
    m.OnResult = events.Link();
    // The order of the list gives the codes: OK gets 1, Cancel 2, and so on to Yes with 6 and No
    // with 7.
    uint16_t code = 1;
    for (EventLink* link :
         {&m.OnOkButton, &m.OnCancelButton, &m.OnAbortButton, &m.OnRetryButton,
          &m.OnIgnoreButton, &m.OnYesButton, &m.OnNoButton}) {
      *link = MakeLink<&Named::Record>(named, code++);
    }
  }
  struct Named {
    std::vector<std::pair<int, bool>> fired;  // (code, carried "NULL")
    void Record(TData& data, uint16_t index) {
      fired.emplace_back(index, data.IsNull());
    }
  };
  // As a link fires it, so that its hand-on is followed.
  static void Show(TMessage& m, TData data) {
    FireEvent(MakeLink<&TMessage::ShowMessage>(m), data);
  }
  static void Press(QMessageBox* box, QMessageBox::StandardButton which) {
    // The box must offer this button: button() gives null for one it lacks.
    box->button(which)->click();
  }

  Recorder events;
  Named named;
  QMessageBox* seen = nullptr;
  std::string caption, text;
  // Starts as an icon the about test does not expect, so the default cannot pass for a value read
  // from a box.
  QMessageBox::Icon icon = QMessageBox::Critical;
  QWidget* owner = nullptr;
  std::vector<QMessageBox::StandardButton> buttons;
};

TEST_F(MessageTest, AboutBoxShowsTheTextUnderItsCaption) {
  TMessage about;
  about.MessageSetting = LoadTextResource("Str1");
  about.CaptionSetting = "О программе";
  Wire(about);
  WhenShown([](QMessageBox* box) { Press(box, QMessageBox::Ok); });
  Show(about, TData::Null());
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(caption, "О программе");
  EXPECT_EQ(owner, FormWidget());  // modal over the main window
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons, std::vector{QMessageBox::Ok});
  // The resource's CR LF show as line breaks.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // A backward search from 0 can only match at 0, so this tests how the text starts.
  EXPECT_EQ(text.rfind(std::string(31, ' ') + "Vistamorph v 1.0\n\n", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);
  EXPECT_EQ(events.Integers(), std::vector<int32_t>{1});
  EXPECT_EQ(named.fired, (std::vector<std::pair<int, bool>>{{1, true}}));
}

// Every button set, every button: its code on OnResult first, then its own
// event with "NULL".
TEST_F(MessageTest, ButtonsGiveTheirCodesAndEvents) {
  using SB = QMessageBox::StandardButton;
  struct Case {
    uint8_t buttons;
    std::vector<SB> shown;
    SB pressed;
    int code;
  };
  // Values 0 to 5 select the sets; 9 lies beyond them and gives the lone OK button, as 0 does.
  const Case cases[] = {
      {0, {SB::Ok}, SB::Ok, 1},
      {1, {SB::Ok, SB::Cancel}, SB::Cancel, 2},
      {2, {SB::Yes, SB::No}, SB::No, 7},
      {2, {SB::Yes, SB::No}, SB::Yes, 6},
      {3, {SB::Yes, SB::No, SB::Cancel}, SB::Cancel, 2},
      {4, {SB::Retry, SB::Cancel}, SB::Retry, 4},
      {5, {SB::Abort, SB::Retry, SB::Ignore}, SB::Abort, 3},
      {5, {SB::Abort, SB::Retry, SB::Ignore}, SB::Ignore, 5},
      {9, {SB::Ok}, SB::Ok, 1},
  };
  for (const Case& c : cases) {
    TMessage m;
    m.MessageSetting = "Текст";
    m.CaptionSetting = "Заголовок";
    m.Buttons = c.buttons;
    events.events.clear();
    named = {};
    buttons.clear();
    Wire(m);
    WhenShown([&c](QMessageBox* box) { Press(box, c.pressed); });
    Show(m, TData::Null());
    // Both lists are sorted because the box may return its buttons in another order than the
    // table's.
    std::sort(buttons.begin(), buttons.end());
    std::vector<SB> shown = c.shown;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(buttons, shown) << int(c.buttons);
    EXPECT_EQ(events.Integers(), std::vector<int32_t>{c.code});
    EXPECT_EQ(named.fired, (std::vector<std::pair<int, bool>>{{c.code, true}}));
  }
}

TEST_F(MessageTest, EscapeAndCloseBoxGiveCancelOnlyWhereOffered) {
  struct Case {
    uint8_t buttons;
    bool close_box;  // else Esc
    int code;        // 0: the box stays until a button is pressed
  };
  // Where a set has Cancel, Esc and closing give its code 2, and a lone OK gives 1. Yes/No and
  // Abort/Retry/Ignore have no such way out, so their code is 0.
  const Case cases[] = {
      {1, false, 2}, {1, true, 2},  {3, false, 2}, {4, true, 2},  {0, false, 1},
      {0, true, 1},  {2, false, 0}, {2, true, 0},  {5, false, 0},
  };
  for (const Case& c : cases) {
    TMessage m;
    m.MessageSetting = "?";
    m.Buttons = c.buttons;
    events.events.clear();
    Wire(m);
    bool still_open = false;
    WhenShown([&](QMessageBox* box) {
      if (c.close_box) {
        box->close();
      } else {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
      }
      // Both calls above act at once, so the box has already reacted here. One that stayed open
      // must be ended through its first button, or Show would never return.
      still_open = box->isVisible();
      if (still_open) box->buttons().front()->click();
    });
    Show(m, TData::Null());
    EXPECT_EQ(still_open, c.code == 0) << int(c.buttons) << c.close_box;
    // With code 0 the result comes from the button clicked to end the box, so it says nothing
    // about Esc or closing.
    if (c.code != 0) {
      EXPECT_EQ(events.Integers(), std::vector<int32_t>{c.code});
    }
  }
}

TEST_F(MessageTest, IconsAndTextFromTheEvent) {
  // The value 7 is past the known icons and shows none, like 0.
  const std::pair<uint8_t, QMessageBox::Icon> cases[] = {
      {0, QMessageBox::NoIcon},      {1, QMessageBox::Critical},
      {2, QMessageBox::Question},    {3, QMessageBox::Warning},
      {4, QMessageBox::Information}, {7, QMessageBox::NoIcon},
  };
  for (const auto& [value, expected] : cases) {
    TMessage m;
    m.MessageIcon = value;
    WhenShown([](QMessageBox* box) { Press(box, QMessageBox::Ok); });
    // Empty settings take the event's own text, first for the message.
    Show(m, TData::String("из события"));
    EXPECT_EQ(icon, expected) << int(value);
    EXPECT_EQ(text, "из события");
    EXPECT_EQ(caption, "");
  }
}

}  // namespace
}  // namespace vistamorph::testing
