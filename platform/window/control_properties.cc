// The settings a control keeps and hands to its widget: geometry, colours,
// border, fonts, the Tab sequence, the frame and icon of a top-level window,
// and a static text's text.
#include <QAccessible>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/system_colors.h"
#include "platform/window/window_control.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {

void WindowControl::SetPosition(int32_t left, int32_t top) {
  if (!Exists()) return;
  impl_->widget()->move(left, top);
}

// For a top-level window the size includes the frame, so it is kept and FitOuterSize turns it into
// a client size. Clearing fitted_ is needed because FitOuterSize returns early while the margins
// are unchanged.
void WindowControl::SetSize(int32_t width, int32_t height) {
  if (!Exists()) return;
  if (IsTopLevel()) {
    outer_width_ = width;
    outer_height_ = height;
    fitted_ = false;
    FitOuterSize();
  } else {
    impl_->widget()->resize(width, height);
  }
}

int32_t WindowControl::Left() const {
  return Exists() ? impl_->widget()->x() : 0;
}

int32_t WindowControl::Top() const {
  return Exists() ? impl_->widget()->y() : 0;
}

// A top-level window's outer size is the one asked for, unless the smallest
// client area makes it larger; the frame may not be known yet.
int32_t WindowControl::Width() const {
  if (!Exists()) return 0;
  if (!IsTopLevel()) return impl_->widget()->width();
  // No outer size has been asked for yet, so the window's real one is reported.
  if (outer_width_ <= 0) return impl_->widget()->frameGeometry().width();
  // With an outer width of 300, a smallest client width of 320 and side margins of 8 each, the
  // result is max(300, 336) = 336.
  const Margins m = FrameMargins();
  return std::max(outer_width_, min_client_width_ + m.left + m.right);
}

int32_t WindowControl::Height() const {
  if (!Exists()) return 0;
  if (!IsTopLevel()) return impl_->widget()->height();
  if (outer_height_ <= 0) return impl_->widget()->frameGeometry().height();
  const Margins m = FrameMargins();
  return std::max(outer_height_, min_client_height_ + m.top + m.bottom);
}

// A top-level window goes through the outer size, so that Width and Height agree with it: a client
// area of 400 by 300 with margins of 4 left, 30 top, 4 right and 4 bottom asks SetSize for 408 by
// 334.
void WindowControl::SetClientSize(int32_t width, int32_t height) {
  if (!Exists()) return;
  if (IsTopLevel()) {
    const Margins m = FrameMargins();
    SetSize(width + m.left + m.right, height + m.top + m.bottom);
  } else {
    impl_->widget()->resize(width, height);
  }
}

int32_t WindowControl::ClientWidth() const {
  return Exists() ? impl_->widget()->width() : 0;
}

int32_t WindowControl::ClientHeight() const {
  return Exists() ? impl_->widget()->height() : 0;
}

// Gives zeros for child controls, and for a top-level widget that has no native window yet;
// callers then treat outer and client size as the same.
Margins WindowControl::FrameMargins() const {
  if (!Exists() || !IsTopLevel()) return {};
  QWindow* window = impl_->widget()->windowHandle();
  if (window == nullptr) return {};
  const QMargins m = window->frameMargins();
  return {m.left(), m.top(), m.right(), m.bottom()};
}

// The minimum is kept even without a widget. It takes effect through FitOuterSize, which does
// nothing until SetSize has given an outer width.
void WindowControl::SetMinimumClientSize(int32_t width, int32_t height) {
  min_client_width_ = width;
  min_client_height_ = height;
  fitted_ = false;
  FitOuterSize();
}

// Turns the wanted outer size into the widget's client size. The margins used are remembered in
// fitted_margins_, so a repeated call is cheap, while a call after the frame's margins have
// changed fits the window again. Code that changes the size, the minimum or the frame must clear
// fitted_ first.
void WindowControl::FitOuterSize() {
  if (!Exists() || !IsTopLevel() || outer_width_ <= 0) return;
  const Margins m = FrameMargins();
  if (fitted_ && m.left == fitted_margins_.left &&
      m.top == fitted_margins_.top && m.right == fitted_margins_.right &&
      m.bottom == fitted_margins_.bottom) {
    return;
  }
  fitted_ = true;
  fitted_margins_ = m;
  // An outer size of 300 by 200 with margins of 8 left, 31 top, 8 right and 8 bottom leaves 284 by
  // 161. The 1 keeps a tiny request from giving a zero or negative size.
  const int w =
      std::max({outer_width_ - m.left - m.right, min_client_width_, 1});
  const int h =
      std::max({outer_height_ - m.top - m.bottom, min_client_height_, 1});
  QWidget* widget = impl_->widget();
  if (frame_.sizeable) {
    // An earlier setFixedSize leaves equal minimum and maximum sizes behind; unless they are
    // lifted, resize would be held to the old size.
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget->resize(w, h);
  } else {
    widget->setFixedSize(w, h);
  }
}

void WindowControl::SetColor(uint32_t color) {
  color_ = color;
  ApplyPalette();
}

// Brings the widget's colours in line with color_, font_.color, transparent_ and plain_border_.
// The setters of these values call it after storing them, and it can be repeated freely, since it
// works from the kept fields.
void WindowControl::ApplyPalette() {
  if (!Exists()) return;
  QWidget* widget = impl_->widget();
  QPalette palette = LightPaletteKept() ? LightPalette() : widget->palette();
  const QColor background = ToQColor(color_);
  // Window is the background of plain widgets and Base that of text fields, so both get the
  // control's colour.
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::Base, background);
  const QColor text = ToQColor(font_.color);
  // The Disabled group is left out, so disabled controls keep the palette's own text colour.
  for (auto role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Active, role, text);
    palette.setColor(QPalette::Inactive, role, text);
  }
  widget->setPalette(palette);
  // A top-level window fills its background even when transparent_ is set.
  widget->setAutoFillBackground(IsTopLevel() || !transparent_);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // The one-pixel border of a line edit comes from a style sheet, which must then carry the
    // colours as well. The empty sheet in the other branch removes it and lets the palette apply
    // again.
    if (plain_border_) {
      edit->setStyleSheet(
          QString("QLineEdit { border: 1px solid %1; background: %2; "
                  "color: %3; padding: 0px; }")
              .arg(ToQColor(gfx::kColorWindowFrame).name(), background.name(),
                   text.name()));
    } else {
      edit->setStyleSheet(QString());
    }
  }
  widget->update();
}

// A real change sets client_edge_ and plain_border_ to opposites. A call that repeats the present
// state returns before that and leaves both flags as they were.
void WindowControl::SetCtl3D(bool on) {
  if (on == ctl3d_) return;
  ctl3d_ = on;
  client_edge_ = on;
  plain_border_ = !on;
  ApplyBorder();
}

// Line edits and QFrame widgets are given their border here; for other widgets the repaint at the
// end is enough, since kinds that draw their own border do so in PaintFrame.
void WindowControl::ApplyBorder() {
  if (!Exists()) return;
  QWidget* widget = impl_->widget();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setFrame(client_edge_);
    // A line edit's plain border lives in the style sheet that ApplyPalette sets, so that has to
    // be rebuilt too.
    ApplyPalette();
  } else if (auto* frame = qobject_cast<QFrame*>(widget)) {
    if (client_edge_) {
      frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    } else if (plain_border_) {
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      frame->setLineWidth(1);
    } else {
      frame->setFrameStyle(QFrame::NoFrame);
    }
  }
  widget->update();
}

void WindowControl::SetTransparent(bool on) {
  transparent_ = on;
  ApplyPalette();
}

void WindowControl::SetEnabled(bool on) {
  if (Exists()) impl_->widget()->setEnabled(on);
}

bool WindowControl::Enabled() const {
  // Tests the control's own setting: a child of a disabled parent still counts as enabled here,
  // where isEnabled() would say no.
  return Exists() && !impl_->widget()->testAttribute(Qt::WA_ForceDisabled);
}

void WindowControl::SetVisible(bool on) {
  if (!Exists()) return;
  // Fits the size before showing, so the window does not come up at an older one.
  if (IsTopLevel() && on) FitOuterSize();
  impl_->widget()->setVisible(on);
}

bool WindowControl::Visible() const {
  // isHidden() tells the control's own state, so a shown child of a hidden form counts as visible.
  return Exists() && !impl_->widget()->isHidden();
}

void WindowControl::SetCursor(uint32_t cursor) {
  cursor_ = cursor;
  if (!Exists()) return;
  // Zero removes the control's own cursor, and Qt then shows the parent's.
  if (cursor == 0) {
    impl_->widget()->unsetCursor();
  } else {
    impl_->widget()->setCursor(CursorShapeFor(cursor));
  }
}

void WindowControl::SetFlat(bool on) {
  flat_ = on;
  if (!Exists()) return;
  if (auto* button = qobject_cast<QPushButton*>(impl_->widget())) {
    button->setFlat(on);
  }
  impl_->widget()->update();
}

void WindowControl::SetFontColor(uint32_t color) {
  font_.color = color;
  ApplyPalette();
}

void WindowControl::SetFontStyle(uint8_t style) {
  if (style == font_.Style()) return;
  font_.SetStyle(style);
  ApplyFont();
}

void WindowControl::SetFontName(const std::string& name) {
  font_.name = name;
  ApplyFont();
}

void WindowControl::SetFontHeight(int32_t height) {
  font_.height = height;
  ApplyFont();
}

// The colour is not part of a QFont but lives in the palette, so both Apply calls are needed.
void WindowControl::SetFont(const gfx::Font& font) {
  font_ = font;
  ApplyFont();
  ApplyPalette();
}

void WindowControl::ApplyFont() {
  if (!Exists()) return;
  impl_->widget()->setFont(ToQFont(font_, ScreenDpiY()));
  impl_->widget()->update();
}

void WindowControl::SetTabStopStyle(bool on) { tab_stop_style_ = on; }

void WindowControl::SetTabStopFlag(bool on) { tab_stop_flag_ = on; }

// Moves the control within its parent's Tab order. The place counts positions after the control
// has been taken out: in A, B, C, moving A to 2 gives B, C, A. Places outside the range are
// clamped, so 9 also puts A last and -1 puts it first.
void WindowControl::SetTabPlace(int place) {
  if (parent_ == nullptr) return;
  auto& order = parent_->tab_order_;
  std::erase(order, this);
  place = std::clamp(place, 0, static_cast<int>(order.size()));
  order.insert(order.begin() + place, this);
}

// A control missing from its parent's order gets the order's length as its place.
int WindowControl::TabPlace() const {
  if (parent_ == nullptr) return 0;
  const auto& order = parent_->tab_order_;
  return static_cast<int>(std::find(order.begin(), order.end(), this) -
                          order.begin());
}

// Both the style and the flag must be on. Unlike Enabled and Visible, this asks for the effective
// state, so a control inside a disabled or hidden parent is no stop.
bool WindowControl::IsTabStop() const {
  return tab_stop_style_ && tab_stop_flag_ && Exists() &&
         impl_->widget()->isEnabled() && impl_->widget()->isVisible();
}

void WindowControl::SetTabNavigation(bool on) { tab_navigation_ = on; }

// Walks the tree depth first, a container before its children: a panel P holding X and Y, followed
// by B, gives P, X, Y, B. Controls that are not tab stops are included, so a caller has to test
// IsTabStop.
std::vector<WindowControl*> WindowControl::TabSequence() const {
  std::vector<WindowControl*> sequence;
  for (WindowControl* child : tab_order_) {
    sequence.push_back(child);
    for (WindowControl* nested : child->TabSequence()) {
      sequence.push_back(nested);
    }
  }
  return sequence;
}

void WindowControl::SendToBack() {
  if (Exists()) impl_->widget()->lower();
}

void WindowControl::BringToFront() {
  if (Exists()) impl_->widget()->raise();
}

// Qt keeps a widget's children in stacking order, lowest first, and raise and lower reorder them,
// so the index is the number of sibling widgets below this one. Children that are not widgets are
// not counted.
int WindowControl::StackIndex() const {
  if (!Exists() || parent_ == nullptr || !parent_->Exists()) return 0;
  int index = 0;
  for (QObject* child : parent_->impl_->widget()->children()) {
    if (child == impl_->widget()) return index;
    if (child->isWidgetType()) ++index;
  }
  return index;
}

void WindowControl::SetToolTip(const std::string& text) {
  if (Exists()) impl_->widget()->setToolTip(ToQ(text));
}

void WindowControl::SetAccessibleName(const std::string& name) {
  if (Exists()) impl_->widget()->setAccessibleName(ToQ(name));
}

std::string WindowControl::AccessibleName() const {
  return Exists() ? impl_->widget()->accessibleName().toStdString()
                  : std::string();
}

std::string WindowControl::ToolTip() const {
  return Exists() ? impl_->widget()->toolTip().toStdString() : std::string();
}

void WindowControl::SetCaption(const std::string& caption) {
  if (Exists()) impl_->widget()->setWindowTitle(ToQ(caption));
}

std::string WindowControl::Caption() const {
  return Exists() ? impl_->widget()->windowTitle().toStdString()
                  : std::string();
}

// Keeps the frame even when it cannot be applied yet, then rebuilds the window flags from nothing.
void WindowControl::SetFrame(const FrameSpec& frame) {
  frame_ = frame;
  if (!Exists() || !IsTopLevel()) return;
  QWidget* widget = impl_->widget();
  // setWindowFlags hides the widget, so its visibility is noted here and restored at the end.
  const bool was_visible = widget->isVisible();
  Qt::WindowFlags flags = Qt::Window;
  if (!frame.caption && !frame.sizeable && !frame.dialog_frame) {
    flags |= Qt::FramelessWindowHint;
  } else {
    // Turns off Qt's default title bar hints, so the window gets just those added below. The menu
    // and the buttons sit in the title bar and are asked for together with a caption.
    flags |= Qt::CustomizeWindowHint;
    if (frame.caption) flags |= Qt::WindowTitleHint;
    if (frame.caption && frame.system_menu) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (frame.caption && frame.minimize_box) {
      flags |= Qt::WindowMinimizeButtonHint;
    }
    if (frame.caption && frame.maximize_box) {
      flags |= Qt::WindowMaximizeButtonHint;
    }
  }
  if (!taskbar_entry_) flags |= Qt::Tool;
  widget->setWindowFlags(flags);
  // A different frame can mean other margins, or a change between fixed and sizeable, so the size
  // must be fitted anew.
  fitted_ = false;
  FitOuterSize();
  if (was_visible) widget->show();
}

void WindowControl::SetIcon(const IconImage& icon) {
  if (!Exists()) return;
  // The buffer must hold every pixel before QImage reads it: 16 by 16 needs 1024 bytes. The
  // product is computed in size_t, because 32-bit integers could overflow. An unusable image
  // clears the icon.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.bgra.size() < static_cast<size_t>(icon.width) *
                             static_cast<size_t>(icon.height) * 4) {
    impl_->widget()->setWindowIcon(QIcon());
    return;
  }
  // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine.
  QImage image(icon.bgra.data(), icon.width, icon.height, icon.width * 4,
               QImage::Format_ARGB32);
  // The QImage merely points at the caller's pixels; copy() gives the icon data of its own.
  impl_->widget()->setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
}

bool WindowControl::HasIcon() const {
  return Exists() && !impl_->widget()->windowIcon().isNull();
}

void WindowControl::SetOpacity(uint8_t alpha) {
  opacity_ = alpha;
  // Qt takes the opacity from 0.0 to 1.0, so 255 is opaque and 128 about 0.5.
  if (Exists()) impl_->widget()->setWindowOpacity(alpha / 255.0);
}

void WindowControl::SetTaskbarEntry(bool on) {
  if (on == taskbar_entry_) return;
  taskbar_entry_ = on;
  // The taskbar entry is one of the window flags, so the kept frame is applied again.
  SetFrame(frame_);
}

void WindowControl::SetAcceptFiles(bool on) {
  accept_files_ = on;
  if (Exists()) impl_->widget()->setAcceptDrops(on);
}

void WindowControl::SetDropFilter(
    std::function<bool(const std::string&)> wanted) {
  drop_filter_ = std::move(wanted);
}

// One wanted file is enough to take the whole drop. Without a filter each file is wanted, but an
// empty list is refused.
bool WindowControl::TakesDrop(const std::vector<std::string>& files) const {
  if (!accept_files_) return false;
  for (const std::string& file : files) {
    if (!drop_filter_ || drop_filter_(file)) return true;
  }
  return false;
}

void WindowControl::SetText(const std::string& text) {
  if (!Exists()) return;
  // Compared before the text is overwritten, so that setting the same text again does not announce
  // a new name.
  const bool changed = impl_->text != text;
  impl_->text = text;
  impl_->widget()->update();
  // A static text without a name of its own is named by its text.
  if (changed && impl_->widget()->accessibleName().isEmpty()) {
    QAccessibleEvent event(impl_->widget(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

std::string WindowControl::Text() const { return impl_ ? impl_->text : ""; }

void WindowControl::SetTextAlign(TextAlign align) {
  text_align_ = align;
  // The alignment is read at paint time, so a repaint is enough.
  if (Exists()) impl_->widget()->update();
}

}  // namespace vistamorph::window
