/*
 * Shows a caption in a static control. The constructor makes the control, so alignment and auto
 * size can be set before Init hands over the text, and it hooks up the mouse: a click fires
 * OnClick, entering and leaving switch the hover look. FitToText measures the control's current
 * text and font, so it has to run again when either changes.
 */
#include "ui/label.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/gfx/text.h"
#include "platform/window/fonts.h"

namespace vistamorph {

using window::TextAlign;
using window::WindowControl;

TLabel::TLabel(WindowControl* parent) : TWin(parent) {
  SetControl(WindowControl::CreateStatic(parent));
  control_->OnClick = [this] { FireEvent(OnClick); };
  control_->OnMouseEnter = [this] { MouseEnter(); };
  control_->OnMouseLeave = [this] { MouseLeave(); };
}

void TLabel::Init() {
  TWin::Init();
  control_->SetText(Caption);
  // A SetAutoSize made before Init measured a control without its caption, so the fit is done
  // again here.
  if (auto_size_) FitToText();
}

void TLabel::SetAlignment(uint8_t alignment) {
  static constexpr TextAlign kAligns[] = {TextAlign::kLeft, TextAlign::kRight,
                                          TextAlign::kCenter};
  if (alignment < std::size(kAligns)) {
    control_->SetTextAlign(kAligns[alignment]);
  }
}

void TLabel::SetAutoSize(bool on) {
  auto_size_ = on;
  if (on) FitToText();
}

void TLabel::FitToText() {
  const gfx::Font& font = control_->Font();
  const bool wraps = control_->GetTextAlign() != TextAlign::kLeftNoWrap;
  // An unaligned label does not wrap; 1 << 30 pixels stands for a width no line reaches.
  const std::vector<std::string> lines = window::WrapText(
      font, control_->Text(), wraps ? control_->Width() : 1 << 30);
  int32_t width = control_->Width();
  if (!wraps) {
    width = 0;
    for (const std::string& line : lines) {
      width = std::max(width, window::TextWidth(font, line));
    }
  }
  const auto height =
      static_cast<int32_t>(lines.size()) * window::LineSpacing(font);
  // The component's own bounds are kept in step with the control's.
  Width = width;
  Height = height;
  control_->SetSize(width, height);
}

void TLabel::MouseEnter() {
  if (HoverColor != 0) control_->SetFontColor(HoverColor);
  if (HoverCursor != 0) control_->SetCursor(HoverCursor);
  if (HoverUnderline) {
    control_->SetFontStyle(control_->Font().Style() | gfx::kFontUnderline);
  }
}

void TLabel::MouseLeave() {
  // The normal colour comes from the Font setting, not from what the control showed before the
  // mouse came in.
  if (HoverColor != 0) control_->SetFontColor(Font.Color);
  if (HoverCursor != 0) control_->SetCursor(0);
  if (HoverUnderline) {
    control_->SetFontStyle(control_->Font().Style() & ~gfx::kFontUnderline);
  }
}

}  // namespace vistamorph
