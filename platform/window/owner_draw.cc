/*
 * Paints push buttons and plain child widgets through handlers that their component supplies. A
 * paint event fills an off-screen 32-bit image with the control's background, wraps its pixels in
 * a drawing surface, runs the handler inside Guarded and then copies the image to the widget.
 * Storing a handler asks for a repaint; without one the bare background shows. The functions that
 * set handlers or read button state cast the control's widget to the class they expect, so a
 * control of another kind, or one that no longer exists, is ignored or answers a default.
 */
#include "platform/window/owner_draw.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/gfx/surface.h"
#include "platform/window/control_kinds.h"
#include "platform/window/internal/accessible.h"
#include "platform/window/internal/control_impl.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// A paint into a picture of the client area: our raster code and the style
// draw into the same pixels, which the widget then shows.
class ImagePaint : public OwnerPaint {
 public:
  // The surface draws straight into the pixels of `image`, which is held by reference, so the
  // image must outlive this object and keep its buffer meanwhile. Passing bytesPerLine lets the
  // surface step over any padding at the end of a row.
  ImagePaint(QWidget* widget, QImage& image) : widget_(widget), image_(image) {
    surface_ = gfx::Surface::WrapDevice(image.bits(), image.width(),
                                        image.height(), image.bytesPerLine());
    context_.Select(surface_.get());
  }

  gfx::DrawContext& Context() override { return context_; }
  int32_t Width() const override { return image_.width(); }
  int32_t Height() const override { return image_.height(); }

  // Draws the bevel alone, without caption or icon, then shrinks `rect` by the style's frame width
  // on each side. With a frame of 2, a rect of (0, 0, 80, 24) answers (2, 2, 78, 22).
  gfx::Rect DrawButtonFrame(const gfx::Rect& rect, bool pushed) override {
    QStyle* style = widget_->style();
    QStyleOptionButton option;
    option.initFrom(widget_);
    option.rect = QRect(rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top);
    // initFrom copies the widget's live state, focus and hover included. Clearing those bits
    // leaves `pushed` to decide between sunken and raised, while the enabled bit stays, so a
    // disabled button can still get the style's disabled look.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver |
                      QStyle::State_Sunken | QStyle::State_On);
    option.state |= pushed ? QStyle::State_Sunken : QStyle::State_Raised;
    option.features = QStyleOptionButton::None;
    {
      // The painter's own block ends it before the handler goes on drawing into the same pixels
      // through the context.
      QPainter painter(&image_);
      style->drawControl(QStyle::CE_PushButtonBevel, &option, &painter,
                         widget_);
    }
    const int frame =
        style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, widget_);
    return {rect.left + frame, rect.top + frame, rect.right - frame,
            rect.bottom - frame};
  }

 private:
  QWidget* widget_;
  QImage& image_;
  std::unique_ptr<gfx::Surface> surface_;
  gfx::DrawContext context_;
};

// The picture a paint starts from: the control's colour.
QImage ClientImage(QWidget* widget, const QColor& background) {
  // A QImage with a zero side is null and has no pixels to wrap, so a collapsed widget still gets
  // a 1 by 1 picture.
  QImage image(std::max(1, widget->width()), std::max(1, widget->height()),
               QImage::Format_RGB32);
  image.fill(background);
  return image;
}

// Our raster code leaves the fourth byte as it likes; the window system
// reads it as opacity.
void Show(QWidget* widget, QImage& image) {
  const int n = image.width();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Sets the top byte and keeps the colour: 0x00112233 becomes 0xFF112233. It has to come after
    // the handler, whose drawing may have changed that byte.
    for (int x = 0; x < n; ++x) row[x] |= 0xFF000000u;
  }
  QPainter painter(widget);
  painter.drawImage(0, 0, image);
}

class OwnerDrawButton : public QPushButton {
 public:
  OwnerDrawButton(const QString& caption, QWidget* parent)
      : QPushButton(caption, parent) {
    setAutoDefault(false);
  }

  // Pressed wins over disabled, and disabled over focused. Hot replaces just the normal and
  // focused states, so a focused button under the mouse answers kHot, while a pressed one there
  // stays kPressed.
  ButtonDrawState State() const {
    ButtonDrawState state = ButtonDrawState::kNormal;
    if (isDown()) {
      state = ButtonDrawState::kPressed;
    } else if (!isEnabled()) {
      state = ButtonDrawState::kDisabled;
    } else if (hasFocus()) {
      state = ButtonDrawState::kFocused;
    }
    if (hot && (state == ButtonDrawState::kNormal ||
                state == ButtonDrawState::kFocused)) {
      state = ButtonDrawState::kHot;
    }
    return state;
  }

  ButtonPaintHandler handler;
  // Changed through SetHot, so that a change of the flag also brings a repaint.
  bool hot = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image = ClientImage(this, palette().color(QPalette::Button));
    if (handler) {
      // `paint` ends with this block, so its surface over the image is gone before Show sets the
      // opacity and draws the picture.
      ImagePaint paint(this, image);
      const ButtonDrawState state = State();
      Guarded([&] { handler(paint, state); });
    }
    Show(this, image);
    if (auto* impl = ControlImpl::Of(this)) AfterPaint(*impl);
  }
  void enterEvent(QEnterEvent* event) override {
    SetHot(rect().contains(event->position().toPoint()));
    QPushButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    SetHot(false);
    QPushButton::leaveEvent(event);
  }
  // While a mouse button is held, Qt keeps sending the moves to the pressed widget even when the
  // pointer is outside it. Testing the position here lets the flag drop during such a drag and
  // return when the pointer does.
  void mouseMoveEvent(QMouseEvent* event) override {
    SetHot(rect().contains(event->position().toPoint()));
    QPushButton::mouseMoveEvent(event);
  }

 private:
  void SetHot(bool on) {
    // Mouse moves arrive in numbers; without this test each would ask for a repaint.
    if (on == hot) return;
    hot = on;
    update();
  }
};

// A button only in that a press and release inside make a click, which the
// control reports as such; it takes no focus.
class PaintBox : public QAbstractButton {
 public:
  explicit PaintBox(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
  }

  PaintHandler handler;

 protected:
  void paintEvent(QPaintEvent*) override {
    auto* impl = ControlImpl::Of(this);
    // The background colour comes from the owning control, so a widget without one has nothing to
    // paint from.
    if (impl == nullptr) return;
    QImage image = ClientImage(this, ToQColor(impl->owner()->GetColor()));
    if (handler) {
      ImagePaint paint(this, image);
      Guarded([&] { handler(paint); });
    }
    Show(this, image);
    AfterPaint(*impl);
  }
};

// A paint box shows a picture; that it takes clicks makes it no button.
QAccessibleInterface* PaintBoxAccessible(const QString&, QObject* object) {
  // Answers null for an object of another class, so that only paint boxes are described as
  // graphics here.
  auto* box = dynamic_cast<PaintBox*>(object);
  return box != nullptr ? new ControlAccessible(box, QAccessible::Graphic)
                        : nullptr;
}

// Exists() is tested before Impl() is used, and the cast turns a widget of another class into
// null. Callers therefore need one null test for both cases.
template <typename W>
W* WidgetOf(const WindowControl& control) {
  return control.Exists() ? dynamic_cast<W*>(control.Impl()->widget())
                          : nullptr;
}

}  // namespace

std::unique_ptr<WindowControl> CreateOwnerDrawButton(
    WindowControl* parent, const std::string& caption) {
  EnsureWindowSystem();
  auto* widget = new OwnerDrawButton(QString::fromStdString(caption),
                                     ParentWidgetOf(parent));
  ControlKindTraits traits;
  traits.tab_stop_style = true;
  // Wrapped before it is shown, because paintEvent looks up the ControlImpl of the widget.
  std::unique_ptr<WindowControl> control = WrapWidget(parent, widget, traits);
  widget->show();
  return control;
}

void SetButtonPaintHandler(WindowControl& button, ButtonPaintHandler handler) {
  if (auto* widget = WidgetOf<OwnerDrawButton>(button)) {
    widget->handler = std::move(handler);
    widget->update();
  }
}

bool ButtonHot(const WindowControl& button) {
  auto* widget = WidgetOf<OwnerDrawButton>(button);
  return widget != nullptr && widget->hot;
}

ButtonDrawState CurrentDrawState(const WindowControl& button) {
  auto* widget = WidgetOf<OwnerDrawButton>(button);
  return widget != nullptr ? widget->State() : ButtonDrawState::kNormal;
}

std::unique_ptr<WindowControl> CreatePaintBox(WindowControl* parent) {
  EnsureWindowSystem();
  InstallAccessibleFactory(&PaintBoxAccessible);
  auto* widget = new PaintBox(ParentWidgetOf(parent));
  std::unique_ptr<WindowControl> control =
      WrapWidget(parent, widget, ControlKindTraits{});
  // A Qt widget without a parent would open as a window of its own when shown, so such a box stays
  // hidden here.
  if (parent != nullptr) widget->show();
  return control;
}

void SetPaintHandler(WindowControl& box, PaintHandler handler) {
  if (auto* widget = WidgetOf<PaintBox>(box)) {
    widget->handler = std::move(handler);
    widget->update();
  }
}

void Invalidate(WindowControl& control) {
  // update() only schedules the paint; Qt merges several requests made before the next paint event
  // into one.
  if (control.Exists()) control.Impl()->widget()->update();
}

// Pixel (x, y) lands at index y * width + x. The render flags leave out DrawChildren, so child
// widgets do not appear, and black remains wherever the widget paints nothing. A control that no
// longer exists gives an empty vector.
std::vector<uint32_t> RenderControl(WindowControl& control) {
  if (!control.Exists()) return {};
  QWidget* widget = control.Impl()->widget();
  QImage image(widget->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(image.width()) * image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Drops the opacity byte, so 0xFF112233 is returned as 0x00112233 and callers can compare
      // plain colours.
      pixels.push_back(row[x] & 0x00FFFFFFu);
    }
  }
  return pixels;
}

}  // namespace vistamorph::window
