/*
 * Builds the one-window picture resizer, lays out its controls and wires its components into a
 * working program. A dropped file passes through the report to the loader; the loaded picture
 * reaches the hub, where the check whose radio button is selected has its resizer stretch the
 * picture into the hidden holder. The save dialog opens next, and the saver takes the picture from
 * the holder and the quality from the edit field. The constructor's order matters: the main window
 * exists before its children are made, settings come before each window, and links come last
 * because they refer to finished components.
 */
#include "app/scheme.h"

#include <string>
#include <utility>

#include "platform/window/off_thread.h"
#include "platform/window/system_colors.h"
#include "platform/window/window_control.h"
#include "resources/resources.h"
#include "ui/font_rec.h"

namespace vistamorph {
namespace {

// Colours are laid out as 0x00BBGGRR, with red in the low byte: 0x00FF0000 is blue and 0x000000FF
// is red.
constexpr Color kWhite = 0x00FFFFFF;
constexpr Color kBlue = 0x00FF0000;
constexpr Color kRed = 0x000000FF;
constexpr Color kBlack = 0x00000000;

// Font styles add up as bits: 5 is bold's 1 plus 4 for the underline.
constexpr uint8_t kRegular = 0;
constexpr uint8_t kBold = 1;
constexpr uint8_t kBoldUnderlined = 5;

// Filled by position, with width and height rather than right and bottom: {15, 235, 105, 30}
// reaches from 15 to 120 across and from 235 to 265 down.
struct Bounds {
  int32_t left, top, width, height;
};

void SetBounds(TWin& win, Bounds b) {
  win.Left = b.left;
  win.Top = b.top;
  win.Width = b.width;
  win.Height = b.height;
}

// The title fonts, red on white.
TFontRec TitleFont() {
  return MakeFontRec("Comic Sans MS", 9, kBoldUnderlined, kRed, 204);
}

// The settings every label is given, in their order; its window last.
void ConfigureLabel(TLabel& label, Bounds bounds, const TFontRec& font,
                    bool transparent, const std::string& caption,
                    uint8_t alignment, const std::string& name = "") {
  SetBounds(label, bounds);
  // Kept apart from the caption, which may hold spaces that serve the layout: the quality label
  // draws a padded two-part text, yet is read out as "Качество, от 1 до 100".
  label.AccessibleName = name;
  label.Align = 0;
  label.Color = kWhite;
  label.Hint = "";
  label.Font = font;
  label.ParentFont = false;
  label.Visible = true;
  label.Transparent = transparent;
  label.Caption = caption;
  label.SetAutoSize(false);
  label.SetAlignment(alignment);
  label.HoverColor = 0;
  label.HoverCursor = 0;
  label.HoverUnderline = false;
  label.Init();
}

// The settings every size choice is given, in their order; its window last.
// `selected` 0 checks the button.
void ConfigureRadio(TRadioButton& radio, Bounds bounds, uint8_t selected,
                    const std::string& caption) {
  SetBounds(radio, bounds);
  radio.Align = 0;
  radio.TabOrder = 0;
  radio.Color = kWhite;
  radio.Hint = "";
  radio.Font = MakeFontRec("MS Sans Serif", 8, kRegular, kBlue, 1);
  radio.ParentFont = false;
  radio.Visible = true;
  radio.Enabled = true;
  radio.Cursor = 0;
  radio.Transparent = false;
  radio.SetSelected(selected);
  radio.SetCaption(caption);
  radio.SetGroupName("Размер картинки");
  radio.Flat = false;
  radio.Init();
}

// The target is exact, whatever the picture's own proportions: an icon dropped with 600 and 400
// set here comes out stretched to 600 x 400.
void ConfigureResize(TResize& resize, int32_t width, int32_t height) {
  resize.WidthSetting = width;
  resize.HeightSetting = height;
}

// Equal to "Real" 1.0: true exactly when the radio button it reads is
// checked, the first operand's "Integer" deciding the kind.
void ConfigureCheck(TIf_else& check) {
  check.CompareKind = static_cast<uint8_t>(CompareKind::Equal);
  // No fixed value here, because Link connects this operand to a radio button's Checked. That
  // answers 1 for the checked button, which equals the 1.0 below, and 0 for the others, which does
  // not.
  check.Operand1Setting = TData::Null();
  check.Operand2Setting = TData::Real(1.0);
}

// Reading and writing off the event thread: the window repaints meanwhile,
// and a close request abandons a decode at once.
WorkRunner OffEventThread() {
  return {&window::RunOffEventThread, &window::CallOnEventThread};
}

window::IconImage ProgramIcon() {
  resources::IconPixels pixels = resources::LoadIconResource("ICON0");
  return window::IconImage{pixels.width, pixels.height, std::move(pixels.bgra)};
}

}  // namespace

TClassMainForm_4B85BF8::TClassMainForm_4B85BF8() {
  // The window is designed white: a dark desktop palette would put the blue
  // quality on dark grey.
  window::KeepLightPalette();
  MainForm = std::make_unique<TMainForm>();
  TMainForm& form = *MainForm;
  form.Left = 20;
  form.Top = 105;
  form.Width = 141;
  form.Height = 298;
  form.Align = 0;
  form.Color = kWhite;
  form.Font = MakeFontRec("MS Sans Serif", 8, kRegular, kBlack, 1);
  form.SetAlphaBlend(255);
  form.SetCaption("Vistamorph");
  form.SetBorderStyle(4);
  form.WindowState = 0;
  const window::IconImage icon = ProgramIcon();
  form.SetWindowIcon(&icon);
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

  // Has to follow form.Init(): Create hands the form's control to the child controls as their
  // parent.
  Create();
  Configure();
  // Links are made from references to the components, so the slots must be filled by now, and the
  // hub must have its outputs.
  Link();

  form.EnableTabNavigation();
}

// Fills the slots in their numbered order, which the destructor reverses exactly. The order also
// shows in behaviour: Radio800 is the first radio button made and so starts out checked, which
// Configure has to undo.
void TClassMainForm_4B85BF8::Create() {
  window::WindowControl* const window = MainForm->Control();
  AboutMessage = std::make_unique<TMessage>();
  DropHintLabel = std::make_unique<TLabel>(window);
  QualityUpDown = std::make_unique<TUpDown>(window);
  SizeTitleLabel = std::make_unique<TLabel>(window);
  Placeholder = std::make_unique<TPlaceholder>();
  PictureLoader = std::make_unique<TPictureStream>();
  PictureHolder = std::make_unique<TImage>(window);
  PictureSaver = std::make_unique<TPictureStream>();
  LoadedHub = std::make_unique<THub>();
  FileDrop = std::make_unique<TDropFile>(window);
  Resize800 = std::make_unique<TResize>();
  SaveDialog = std::make_unique<TSDialog>();
  Check600 = std::make_unique<TIf_else>();
  Check800 = std::make_unique<TIf_else>();
  Check1024 = std::make_unique<TIf_else>();
  Radio800 = std::make_unique<TRadioButton>(window);
  Radio600 = std::make_unique<TRadioButton>(window);
  Radio1024 = std::make_unique<TRadioButton>(window);
  Resize1024 = std::make_unique<TResize>();
  Resize600 = std::make_unique<TResize>();
  QualityEdit = std::make_unique<TEdit>(window);
  QualityTitleLabel = std::make_unique<TLabel>(window);
  AboutButton = std::make_unique<TBitBtn>(window);
  TopLabel = std::make_unique<TLabel>(window);
  RoadReport = std::make_unique<TRoadReport>();
}

// In this order the windows are created and stacked. The links of the
// components come afterwards in one block (Link): with events off, when a
// link is stored changes nothing.
void TClassMainForm_4B85BF8::Configure() {
  // Configured first, so it lies at the bottom of the stack; moving a block within this method
  // changes which window covers which.
  ConfigureLabel(*TopLabel, {15, 3, 103, 20}, TitleFont(), true, "", 0);

  TBitBtn& about = *AboutButton;
  SetBounds(about, {15, 235, 105, 30});
  about.Align = 0;
  about.TabOrder = 0;
  about.Color = gfx::kColorBtnHighlight;
  // A picture alone says nothing to a reader, nor to a new user.
  about.Hint = "О программе";
  about.AccessibleName = "О программе";
  about.Font = MakeFontRec("MS Sans Serif", 8, kRegular, kBlack, 1);
  about.ParentFont = false;
  about.Visible = true;
  about.Enabled = true;
  about.Cursor = 45;
  about.FrameHidden = true;
  about.FrameColor = kWhite;
  about.Caption = "";
  about.Flat = false;
  about.SetGlyph(resources::LoadBitmapResource("BITMAP0"));
  about.Init();

  ConfigureLabel(*QualityTitleLabel, {15, 103, 98, 37}, TitleFont(), true,
                 "  Качество     от 1 до 100", 2, "Качество, от 1 до 100");

  TEdit& edit = *QualityEdit;
  // Placed against its neighbours by hand: the title above ends at 103 + 37 = 140, this field's
  // top, and the field ends at 40 + 40 = 80, the left edge of the arrows. Move them together.
  SetBounds(edit, {40, 140, 40, 20});
  edit.Align = 0;
  edit.TabOrder = 0;
  edit.Color = gfx::kColorWindow;
  edit.Ctl3D = 1;
  edit.Hint = "";
  edit.AccessibleName = "Качество, от 1 до 100";
  edit.Font = MakeFontRec("MS Sans Serif", 10, kBold, kBlue, 1);
  edit.ParentFont = false;
  edit.Visible = true;
  edit.Enabled = true;
  edit.Cursor = 19;
  // Must equal the arrows' InitialPosition: events are off during configuration, so neither
  // control corrects the other yet.
  edit.InitialText = "70";
  edit.Alignment = 2;
  // Refuses letters as they are typed: "ab" typed after 70 leaves 70.
  edit.TextConverter = &TEdit::DigitsCheck;
  edit.Password = false;
  edit.ReadOnly = false;
  // What the caption promises: the quality used is the one shown.
  edit.MinValue = 1;
  // Too large a number is cut to this limit, so typing 300 leaves 100. Too small a one is not
  // raised to 1: after 70, an emptied field or a 0 goes back to 70.
  edit.MaxValue = 100;
  edit.Init();

  // These numbers set the size of the result. The radio buttons' captions are plain text, so a
  // changed size has to be changed there as well.
  ConfigureResize(*Resize600, 600, 400);
  ConfigureResize(*Resize1024, 1024, 768);

  // Made in the order 800, 600, 1024: the first made started the group
  // checked; these settings leave only "600x400" checked.
  ConfigureRadio(*Radio1024, {25, 80, 75, 20}, 1, "1024x768");
  ConfigureRadio(*Radio600, {25, 40, 75, 20}, 0, "600x400");
  ConfigureRadio(*Radio800, {25, 60, 75, 20}, 1, "800x600");

  ConfigureCheck(*Check1024);
  ConfigureCheck(*Check800);
  ConfigureCheck(*Check600);

  TSDialog& dialog = *SaveDialog;
  // A bare name gets the chosen entry's first extension.
  dialog.Filter = SaveDialogFilter();
  dialog.Title = "Сохранить как..";
  // The first dialog opens in the current folder; once a save has worked, RoadReport gives the
  // dialog that save's folder instead.
  dialog.InitialDir = ".";
  // Empty because the proposed name comes through the FileName link, from RoadReport's SaveName.
  dialog.FileNameSetting = "";

  ConfigureResize(*Resize800, 800, 600);

  // Must cover the outputs that Link fills, 0 to 3; a further output needs a higher count here
  // first.
  LoadedHub->SetCount(4);

  PictureSaver->FileNameSetting = "";
  PictureSaver->QualitySetting = 0;  // the linked input always answers
  PictureSaver->Runner = OffEventThread();

  TImage& holder = *PictureHolder;
  SetBounds(holder, {0, 80, 10, 10});
  holder.Align = 0;
  holder.Color = kWhite;
  holder.Hint = "";
  // The holder is storage, not display: it keeps the stretched picture between resizing and
  // saving. Its 10 x 10 bounds have no bearing on the size of the saved picture.
  holder.Visible = false;
  holder.Enabled = true;
  holder.Cursor = 0;
  holder.Holder.AutoSize = false;
  holder.UseTileDraw();
  holder.Holder.Smooth = true;
  holder.MouseCapture = false;
  holder.Init();

  PictureLoader->FileNameSetting = "";
  PictureLoader->QualitySetting = 100;
  PictureLoader->Runner = OffEventThread();

  ConfigureLabel(*SizeTitleLabel, {15, 18, 100, 20}, TitleFont(), true,
                 "Размер картинки", 0, "Размер картинки");

  TUpDown& arrows = *QualityUpDown;
  SetBounds(arrows, {80, 140, 10, 20});
  arrows.Align = 0;
  arrows.TabOrder = 0;
  arrows.Hint = "";
  arrows.AccessibleName = "Больше / Меньше";
  arrows.UpAccessibleName = "Больше";
  arrows.DownAccessibleName = "Меньше";
  arrows.Visible = true;
  arrows.Enabled = true;
  arrows.Cursor = 0;
  // The same range as the field's, since the two write into each other through Link and would
  // otherwise disagree at the ends.
  arrows.Max = 100;
  arrows.Min = 1;
  // Matches the field's "70", so the first click upwards shows 71.
  arrows.InitialPosition = 70;
  arrows.Orientation = 1;
  arrows.Increment = 1;
  arrows.Init();

  ConfigureLabel(*DropHintLabel, {15, 175, 99, 55},
                 MakeFontRec("MS Sans Serif", 10, kBoldUnderlined, kBlue, 1),
                 false, "Перетащите изображение на форму ", 2,
                 "Перетащите изображение на форму");

  TMessage& about_message = *AboutMessage;
  about_message.MessageSetting = LoadTextResource("Str1");
  about_message.CaptionSetting = "О программе";
  about_message.Buttons = 0;
  about_message.MessageIcon = 0;

  // This is a first sieve, not a promise: a text file named like an .ico passes by its extension,
  // is then refused by the loader and ends up in the report's list.
  FileDrop->Wanted = &IsReadableName;
  // A plain pointer without ownership; it stays valid because the destructor frees RoadReport
  // before SaveDialog.
  RoadReport->Dialog = SaveDialog.get();
}

// Every link of the program; every other event and data input stays
// unconnected. Event rows fire the target; data rows read its output. Each
// dropped file's road passes RoadReport on its way in and at its save.
void TClassMainForm_4B85BF8::Link() {
  // clang-format off
  FileDrop->OnDropStart     = MakeLink<&TRoadReport::DropStart>(*RoadReport);
  FileDrop->OnDropped       = MakeLink<&TRoadReport::Dropped>(*RoadReport);
  FileDrop->OnDropEnd       = MakeLink<&TRoadReport::DropEnd>(*RoadReport);
  RoadReport->Road          = MakeLink<&TPictureStream::Load>(*PictureLoader);
  // The loader answers to the report rather than straight to the hub, so the report knows whether
  // the current file gave a picture.
  PictureLoader->OnLoaded   = MakeLink<&TRoadReport::Loaded>(*RoadReport);
  RoadReport->OnLoaded      = MakeLink<&THub::Fire>(*LoadedHub);
  // The checks come before the dialog at output 3: the holder must already have the new picture
  // when the dialog opens, or the proposed name and the save would use the previous one.
  LoadedHub->Outputs[0]     = MakeLink<&TIf_else::Compare>(*Check600);
  LoadedHub->Outputs[1]     = MakeLink<&TIf_else::Compare>(*Check1024);
  LoadedHub->Outputs[2]     = MakeLink<&TIf_else::Compare>(*Check800);
  LoadedHub->Outputs[3]     = MakeLink<&TSDialog::Execute>(*SaveDialog);
  Check600->Operand1        = MakeLink<&TRadioButton::Checked>(*Radio600);
  Check800->Operand1        = MakeLink<&TRadioButton::Checked>(*Radio800);
  Check1024->Operand1       = MakeLink<&TRadioButton::Checked>(*Radio1024);
  Check600->OnTrue          = MakeLink<&TResize::Resize>(*Resize600);
  Check800->OnTrue          = MakeLink<&TResize::Resize>(*Resize800);
  Check1024->OnTrue         = MakeLink<&TResize::Resize>(*Resize1024);
  // The three resizers share one holder, so whatever reads the picture later need not know which
  // size was chosen.
  Resize600->OnResized      = MakeLink<&TImage::LoadBitmap>(*PictureHolder);
  Resize800->OnResized      = MakeLink<&TImage::LoadBitmap>(*PictureHolder);
  Resize1024->OnResized     = MakeLink<&TImage::LoadBitmap>(*PictureHolder);
  SaveDialog->FileName      = MakeLink<&TRoadReport::SaveName>(*RoadReport);
  // Read after the stretch, so the proposed name carries the new size: photo.JPG is offered as
  // "photo-600x400".
  RoadReport->Picture       = MakeLink<&TImage::CurrentBitmap>(*PictureHolder);
  SaveDialog->OnChosen      = MakeLink<&TRoadReport::Save>(*RoadReport);
  SaveDialog->OnCancel      = MakeLink<&TRoadReport::Cancelled>(*RoadReport);
  RoadReport->OnSave        = MakeLink<&TPictureStream::Save>(*PictureSaver, 1);
  // Goes straight to the dialog, past the hub: after a failed save the stretched picture is still
  // in the holder and needs no second load or resize.
  RoadReport->Reopen        = MakeLink<&TSDialog::Execute>(*SaveDialog);
  PictureSaver->Picture     = MakeLink<&TImage::CurrentBitmap>(*PictureHolder);
  PictureSaver->Quality     = MakeLink<&TEdit::Text>(*QualityEdit);
  // Arrows and field are linked both ways. A click fires SetText, whose NewText input reads the
  // arrows' position; typing fires OnChanged, which moves the arrows' position to the typed
  // number.
  QualityUpDown->OnPosition = MakeLink<&TEdit::SetText>(*QualityEdit);
  QualityEdit->NewText      = MakeLink<&TUpDown::CurrentPosition>(*QualityUpDown);
  QualityEdit->OnChanged    = MakeLink<&TUpDown::SetPosition>(*QualityUpDown);
  AboutButton->OnClick      = MakeLink<&TMessage::ShowMessage>(*AboutMessage);
  // clang-format on
}

// Keep this list in step with Create. A slot missing here would be freed only after this body
// ends, when the main window its control was made on is already gone.
TClassMainForm_4B85BF8::~TClassMainForm_4B85BF8() {
  // Goes first because it points at the dialog and its links lead to the loader, hub, saver and
  // holder.
  RoadReport.reset();
  TopLabel.reset();
  AboutButton.reset();
  QualityTitleLabel.reset();
  QualityEdit.reset();
  Resize600.reset();
  Resize1024.reset();
  Radio1024.reset();
  Radio600.reset();
  Radio800.reset();
  Check1024.reset();
  Check800.reset();
  Check600.reset();
  SaveDialog.reset();
  Resize800.reset();
  FileDrop.reset();
  LoadedHub.reset();
  PictureSaver.reset();
  PictureHolder.reset();
  PictureLoader.reset();
  Placeholder.reset();
  SizeTitleLabel.reset();
  QualityUpDown.reset();
  DropHintLabel.reset();
  AboutMessage.reset();
  MainForm.reset();
}

}  // namespace vistamorph
