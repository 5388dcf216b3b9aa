#include "app/scheme.h"

#include "ui/font_rec.h"

namespace vistamorph {

TClassMainForm_4B85BF8::TClassMainForm_4B85BF8() {
  MainForm = std::make_unique<TMainForm>();
  TMainForm& form = *MainForm;
  form.Left = 20;
  form.Top = 105;
  form.Width = 141;
  form.Height = 298;
  form.Align = 0;
  form.Color = 0x00FFFFFF;
  form.Font = MakeFontRec("MS Sans Serif", 8, 0, 0x00000000, 1);
  form.SetAlphaBlend(255);
  form.SetCaption("Vistamorph");
  form.SetBorderStyle(4);
  form.WindowState = 0;
  // The icon comes with the program's resources.
  form.SetWindowIcon(nullptr);
  form.SetTaskbarHidden(0);
  form.DragAnywhere = false;
  form.Visible = true;
  form.KeyPreview = true;
  form.Cursor = 0;
  form.PositionKey = "";
  form.MouseCapture = false;
  form.SizeIsClient = false;
  form.Placement = &TMainForm::CenterOnScreen;
  form.Init();

  form.EnableTabNavigation();
}

TClassMainForm_4B85BF8::~TClassMainForm_4B85BF8() { MainForm.reset(); }

}  // namespace vistamorph
