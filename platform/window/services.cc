/*
 * Lets raster code draw text through Qt and read the desktop's colours. InstallServices stores the
 * DPI function and registers one renderer and one colour provider with gfx. Measure and Draw build
 * their fonts from the same DPI, so measured and drawn sizes agree; Draw also translates the
 * format bits through QtFlags and paints into the selected surface.
 */
#include "platform/window/services.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "platform/gfx/color.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text.h"
#include "platform/window/internal/qt_convert.h"
#include "platform/window/system_colors.h"

namespace vistamorph::window {
namespace {

// Set by InstallServices before it registers the renderer. Measure and Draw call it without a null
// test, so that order must stay.
int32_t (*screen_dpi)() = nullptr;

// Text format flags as the drawing calls give them.
constexpr uint32_t kDtCenter = 0x1;
constexpr uint32_t kDtRight = 0x2;
constexpr uint32_t kDtVCenter = 0x4;
constexpr uint32_t kDtBottom = 0x8;
constexpr uint32_t kDtWordBreak = 0x10;
constexpr uint32_t kDtSingleLine = 0x20;
constexpr uint32_t kDtExpandTabs = 0x40;
constexpr uint32_t kDtNoClip = 0x100;
constexpr uint32_t kDtCalcRect = 0x400;
constexpr uint32_t kDtNoPrefix = 0x800;

// Centre wins over right when both bits are set, and vertical centre or bottom counts only with
// kDtSingleLine. For example 0x25 gives AlignHCenter, AlignVCenter and TextSingleLine, plus
// TextShowMnemonic because kDtNoPrefix is clear.
int QtFlags(uint32_t format) {
  int flags = 0;
  if (format & kDtCenter) {
    flags |= Qt::AlignHCenter;
  } else if (format & kDtRight) {
    flags |= Qt::AlignRight;
  } else {
    flags |= Qt::AlignLeft;
  }
  if (format & kDtSingleLine) {
    flags |= Qt::TextSingleLine;
    if (format & kDtVCenter) {
      flags |= Qt::AlignVCenter;
    } else if (format & kDtBottom) {
      flags |= Qt::AlignBottom;
    } else {
      flags |= Qt::AlignTop;
    }
  } else {
    flags |= Qt::AlignTop;
  }
  if (format & kDtWordBreak) flags |= Qt::TextWordWrap;
  if (format & kDtExpandTabs) flags |= Qt::TextExpandTabs;
  if (!(format & kDtNoPrefix)) flags |= Qt::TextShowMnemonic;
  return flags;
}

// Text into device surfaces, through a painter over the surface's own
// pixels.
class QtTextRenderer : public gfx::TextRenderer {
 public:
  gfx::TextExtentResult Measure(const gfx::Font& font,
                                const std::string& text) override {
    const QFontMetrics metrics(ToQFont(font, screen_dpi()));
    return {metrics.horizontalAdvance(QString::fromStdString(text)),
            metrics.height()};
  }

  int Draw(gfx::DrawContext& context, const gfx::Font& font,
           const std::string& text, gfx::Rect& rect, uint32_t format,
           bool opaque, gfx::ColorRef background) override {
    const QFont qfont = ToQFont(font, screen_dpi());
    const QString s = QString::fromStdString(text);
    const int flags = QtFlags(format);
    const QRect r(rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top);
    const QRect bounds = QFontMetrics(qfont).boundingRect(r, flags, s);
    // Measuring only: right and bottom move to fit the text, left and top stay, and no surface is
    // needed.
    if (format & kDtCalcRect) {
      rect.right = rect.left + bounds.width();
      rect.bottom = rect.top + bounds.height();
      return bounds.height();
    }
    gfx::Surface* surface = context.Selected();
    if (surface == nullptr ||
        surface->GetKind() != gfx::Surface::Kind::kDevice) {
      return 0;
    }
    // The image wraps the surface's memory without a copy, so the bits must outlive the image and
    // its painter.
    QImage image(surface->Bits(), surface->Width(), surface->Height(),
                 static_cast<qsizetype>(surface->View().layout.stride),
                 QImage::Format_RGB32);
    QPainter painter(&image);
    const gfx::Rect area = context.DrawArea();
    // Set before the translate, so the draw area is in surface pixels, while the text rectangle is
    // shifted by the origin. IntersectClip then narrows this area instead of replacing it.
    painter.setClipRect(QRect(area.left, area.top, area.right - area.left,
                              area.bottom - area.top));
    painter.translate(context.OriginX(), context.OriginY());
    if (!(format & kDtNoClip)) painter.setClipRect(r, Qt::IntersectClip);
    if (opaque) painter.fillRect(bounds, ToQColor(background));
    painter.setFont(qfont);
    painter.setPen(ToQColor(font.color));
    painter.drawText(r, flags, s);
    return bounds.height();
  }
};

}  // namespace

void InstallServices(int32_t (*dpi)()) {
  screen_dpi = dpi;
  // Static, so the pointer handed to gfx stays valid after this call returns.
  static QtTextRenderer renderer;
  gfx::SetTextRenderer(&renderer);
  gfx::SetSysColorProvider([](int index) { return SystemColor(index); });
}

}  // namespace vistamorph::window
