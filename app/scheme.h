// The processing scheme: creates every component, writes its settings and
// wires its links; destroying it frees them, the main window last.
#ifndef VISTAMORPH_APP_SCHEME_H_
#define VISTAMORPH_APP_SCHEME_H_

#include <memory>

#include "ui/main_form.h"

namespace vistamorph {

class TClassMainForm_4B85BF8 {
 public:
  TClassMainForm_4B85BF8();
  ~TClassMainForm_4B85BF8();
  TClassMainForm_4B85BF8(const TClassMainForm_4B85BF8&) = delete;
  TClassMainForm_4B85BF8& operator=(const TClassMainForm_4B85BF8&) = delete;

  std::unique_ptr<TMainForm> MainForm;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_APP_SCHEME_H_
