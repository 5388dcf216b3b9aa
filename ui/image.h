// TImage: the picture holder's window side. A plain child window painted by
// the component; what it holds and how it paints live in the data side,
// ImageHolder, which the picture road uses without any window.
#ifndef VISTAMORPH_UI_IMAGE_H_
#define VISTAMORPH_UI_IMAGE_H_

#include "links/links.h"
#include "road/holder.h"
#include "ui/win.h"

namespace vistamorph {

class TImage : public TWin, private HolderWindow {
 public:
  explicit TImage(window::WindowControl* parent);
  ~TImage() override;

  // Makes the paint window, lets the base set it up, and routes its clicks
  // and paints to the data side; the window's background is `Color`.
  void Init() override;
  // The smoothing rule on every size change, then the base's handling.
  void DoResize() override;

  // The data side's action and output, for the links.
  void LoadBitmap(TData& data, uint16_t index);
  void CurrentBitmap(TData& data, uint16_t index);
  // The tiling draw procedure, with this component's data side as its
  // object.
  void UseTileDraw();

  // The settings AutoSize and Smooth, the draw procedure, the Picture input
  // and OnClick.
  ImageHolder Holder;

 private:
  void SetClientSize(int32_t width, int32_t height) override;
  void Repaint() override;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_UI_IMAGE_H_
