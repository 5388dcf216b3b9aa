// The data side of the picture holder (TImage): it keeps a copy of the last
// picture it was given, answers that picture to readers, and paints it tiled.
// The window that shows it is the window layer's; this side sees it only
// through HolderWindow.
#ifndef VISTAMORPH_ROAD_HOLDER_H_
#define VISTAMORPH_ROAD_HOLDER_H_

#include <cstdint>
#include <memory>

#include "links/links.h"
#include "picture/bitmap.h"

namespace vistamorph {

namespace gfx {
class DrawContext;
}  // namespace gfx

// What the holder asks of the window it paints into.
class HolderWindow {
 public:
  virtual ~HolderWindow() = default;
  // Sets the client area's size; a side of 0 stays as it was.
  virtual void SetClientSize(int32_t width, int32_t height) = 0;
  // Erases the background and paints again.
  virtual void Repaint() = 0;
};

// Paints the held (non-empty) picture into a client area of that size.
using HolderDrawProc = void (*)(void* object, gfx::DrawContext& context,
                                int32_t client_width, int32_t client_height);

class ImageHolder {
 public:
  ImageHolder();  // holds an empty picture
  ~ImageHolder();
  ImageHolder(const ImageHolder&) = delete;
  ImageHolder& operator=(const ImageHolder&) = delete;

  // Copies the incoming picture; the sender may free its own at once. No
  // picture changes nothing; an empty one empties the holder.
  void LoadBitmap(TData& data, uint16_t index);
  // Answers the held picture itself, not a copy: the reader uses it only
  // within its own action.
  void CurrentBitmap(TData& data, uint16_t index);
  // Fires OnClick with an empty value.
  void Click();

  // Window painting: the background colour while the holder is empty, the
  // draw procedure otherwise.
  void Paint(gfx::DrawContext& context, int32_t client_width,
             int32_t client_height, Color background);
  // Runs on every size change of the window, before the window's own
  // handling: the held picture's canvas scales with HALFTONE when Smooth is
  // set (this platform always offers it), with COLORONCOLOR otherwise.
  void ApplySmoothing();

  // The draw procedure this program uses, with the holder as its object:
  // the picture 1:1 in tiles, column by column, top to bottom within a
  // column, the last ones cut by the window edge.
  static void TileDraw(void* holder, gfx::DrawContext& context,
                       int32_t client_width, int32_t client_height);

  Bitmap& Held() { return *held_; }

  // Settings.
  bool AutoSize = false;  // give the window the picture's size after a load
  bool Smooth = false;
  HolderDrawProc DrawProc = nullptr;
  void* DrawObject = nullptr;
  // Data input.
  EventLink Picture;
  // Event.
  EventLink OnClick;
  // The window; none while there is no window (nothing is shown then).
  HolderWindow* Window = nullptr;

 private:
  std::unique_ptr<Bitmap> held_;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_HOLDER_H_
