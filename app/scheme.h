// The processing scheme: the program itself. It creates every component,
// writes its settings and wires its links; destroying it frees them, the
// main window last.
#ifndef VISTAMORPH_APP_SCHEME_H_
#define VISTAMORPH_APP_SCHEME_H_

#include <memory>

#include "app/road_report.h"
#include "links/links.h"
#include "road/picture_stream.h"
#include "road/resize.h"
#include "ui/bit_btn.h"
#include "ui/drop_file.h"
#include "ui/edit.h"
#include "ui/image.h"
#include "ui/label.h"
#include "ui/main_form.h"
#include "ui/message.h"
#include "ui/radio_button.h"
#include "ui/save_dialog.h"
#include "ui/up_down.h"

namespace vistamorph {

// A slot that holds an object without behaviour; nothing refers to it.
struct TPlaceholder {};

class TClassMainForm_4B85BF8 {
 public:
  // Leaves every window created but the main window hidden, and events off.
  TClassMainForm_4B85BF8();
  // From the last slot to the first, then the main window.
  ~TClassMainForm_4B85BF8();
  TClassMainForm_4B85BF8(const TClassMainForm_4B85BF8&) = delete;
  TClassMainForm_4B85BF8& operator=(const TClassMainForm_4B85BF8&) = delete;

  std::unique_ptr<TMainForm> MainForm;

  // The slots, in their order (MainForm's is slot 4).
  std::unique_ptr<TMessage> AboutMessage;         // 1
  std::unique_ptr<TLabel> DropHintLabel;          // 2
  std::unique_ptr<TUpDown> QualityUpDown;         // 3
  std::unique_ptr<TLabel> SizeTitleLabel;         // 5
  std::unique_ptr<TPlaceholder> Placeholder;      // 6
  std::unique_ptr<TPictureStream> PictureLoader;  // 7
  std::unique_ptr<TImage> PictureHolder;          // 8
  std::unique_ptr<TPictureStream> PictureSaver;   // 9
  std::unique_ptr<THub> LoadedHub;                // 10
  std::unique_ptr<TDropFile> FileDrop;            // 11
  std::unique_ptr<TResize> Resize800;             // 12
  std::unique_ptr<TSDialog> SaveDialog;           // 13
  std::unique_ptr<TIf_else> Check600;             // 14
  std::unique_ptr<TIf_else> Check800;             // 15
  std::unique_ptr<TIf_else> Check1024;            // 16
  std::unique_ptr<TRadioButton> Radio800;         // 17
  std::unique_ptr<TRadioButton> Radio600;         // 18
  std::unique_ptr<TRadioButton> Radio1024;        // 19
  std::unique_ptr<TResize> Resize1024;            // 20
  std::unique_ptr<TResize> Resize600;             // 21
  std::unique_ptr<TEdit> QualityEdit;             // 22
  std::unique_ptr<TLabel> QualityTitleLabel;      // 23
  std::unique_ptr<TBitBtn> AboutButton;           // 24
  std::unique_ptr<TLabel> TopLabel;               // 25

  // Tells the user what became of each dropped file; made after the slots,
  // destroyed before them.
  std::unique_ptr<TRoadReport> RoadReport;

 private:
  void Create();
  void Configure();
  void Link();
};

}  // namespace vistamorph

#endif  // VISTAMORPH_APP_SCHEME_H_
