/*
 * Checks bitmaps by building a small picture, changing its format, size, owner or palette, and
 * reading it back. Pixels are read through GetPixel, which returns 0x00BBGGRR, or straight from
 * the header and pixel bytes. A Dib bitmap has a header block and rows that can be addressed; a
 * Device bitmap has neither, so DibHeader and ScanLine return null there. Asking for a surface or
 * a canvas can move a Dib's pixels into a surface, so pointers from DibBits or ScanLine have to be
 * fetched again afterwards. The tests build their own bitmaps and need no fixed order.
 */
#include "picture/bitmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture/canvas.h"
#include "picture/stream.h"
#include "platform/gfx/color.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/surface.h"

namespace vistamorph {
namespace {

// Copies through memcpy, so the address need not be aligned; the value comes out in the machine's
// own byte order.
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The height sits 8 bytes into the header and is signed: positive for bottom-up rows, negative for
// top-down ones.
int32_t HeaderHeight(Bitmap& b) {
  return static_cast<int32_t>(Get32(b.DibHeader() + 8));
}
// Puts the 16-bit bit count together from bytes 14 and 15, low byte first.
int HeaderBits(Bitmap& b) {
  return b.DibHeader()[14] | (b.DibHeader()[15] << 8);
}

TEST(BitmapTest, NewBitmapAndNewDibBitmap) {
  auto empty = NewBitmap(0, 0);
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->Storage(), BitmapStorage::Device);
  EXPECT_EQ(empty->GetSurface(), nullptr);
  EXPECT_EQ(empty->GetPixelFormat(), PixelFormat::Device);
  // A position outside the picture gives all 32 bits set, which no 0x00BBGGRR colour can equal.
  EXPECT_EQ(empty->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(empty->GetCanvas(), nullptr);
  EXPECT_EQ(empty->ColorCount(), 0);

  auto device = NewBitmap(5, 4);
  EXPECT_EQ(device->Width(), 5);
  ASSERT_NE(device->GetSurface(), nullptr);
  EXPECT_FALSE(device->GetSurface()->IsDib());
  EXPECT_EQ(device->GetPixel(4, 3), 0u);

  auto dib = NewDibBitmap(3, 2, PixelFormat::Bits24);
  EXPECT_EQ(dib->Storage(), BitmapStorage::Dib);
  // Three pixels of 3 bytes make 9, padded to the next multiple of 4, so 12; two such rows give
  // the 24 bytes below.
  EXPECT_EQ(dib->ScanLineSize(), 12);
  EXPECT_EQ(dib->DibSize(), 24);
  EXPECT_EQ(HeaderHeight(*dib), 2);
  EXPECT_EQ(std::count(dib->DibBits(), dib->DibBits() + 24, 0), 24);
  EXPECT_EQ(dib->ScanLine(0), dib->DibBits() + 12);  // bottom-up rows
  EXPECT_EQ(dib->ScanLine(1), dib->DibBits());
  EXPECT_EQ(dib->GetSurface(), dib->GetSurface());
}

TEST(BitmapTest, DeviceAndCustomBuildFiveSixFivePictures) {
  for (PixelFormat f :
       {PixelFormat::Device, PixelFormat::Custom, PixelFormat::Bits16}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto b = NewDibBitmap(3, 3, f);
    EXPECT_EQ(b->GetPixelFormat(), PixelFormat::Bits16);
    EXPECT_EQ(b->RequestedPixelFormat(), PixelFormat::Bits16);
    const uint8_t* h = b->DibHeader();
    // Compression 3 means bit fields: the red, green and blue masks take the first three 4-byte
    // slots of the colour table, at offsets 40, 44 and 48. What follows is therefore checked from
    // offset 52, which is 40 + 4 * 3.
    EXPECT_EQ(Get32(h + 16), 3u);
    EXPECT_EQ(Get32(h + 40), 0xF800u);
    EXPECT_EQ(Get32(h + 44), 0x07E0u);
    EXPECT_EQ(Get32(h + 48), 0x001Fu);
    EXPECT_EQ(Get32(h + 52), 0u);            // black
    EXPECT_EQ(Get32(h + 56), 0x00800000u);   // bytes 0, 0, 128
    EXPECT_EQ(Get32(h + 108), 0x0000FFFFu);  // bytes 255, 255, 0
    EXPECT_EQ(Get32(h + 112), 0u);
    EXPECT_EQ(b->ScanLineSize(), 8);
  }
}

// ScanLine has to look at the sign of the height in the header on each call, since the test edits
// it in place. Rows are 4 bytes here (2 pixels, padded), so row 2 of a top-down picture starts at
// byte 8, where row 0 would stand if it were bottom-up.
TEST(BitmapTest, ScanLinesFollowTheHeadersRowOrder) {
  auto b = NewDibBitmap(2, 3, PixelFormat::Bits8);
  int32_t top_down = -3;
  std::memcpy(b->DibHeader() + 8, &top_down, 4);
  EXPECT_EQ(b->ScanLine(0), b->DibBits());
  EXPECT_EQ(b->ScanLine(2), b->DibBits() + 8);
}

TEST(BitmapTest, PixelFormatChanges) {
  auto b = NewBitmap(600, 400);
  b->SetPixelFormat(PixelFormat::Bits24);
  EXPECT_EQ(b->Storage(), BitmapStorage::Dib);
  EXPECT_EQ(b->GetPixelFormat(), PixelFormat::Bits24);
  EXPECT_EQ(b->Width(), 600);
  EXPECT_EQ(b->Height(), 400);
  EXPECT_EQ(b->ScanLineSize(), 1800);
  EXPECT_EQ(b->DibSize(), 720000);

  // 5-5-5 and 5-6-5: header and pixels stay as they are.
  auto f = NewDibBitmap(4, 2, PixelFormat::Bits15);
  f->DibBits()[3] = 0x42;
  std::vector<uint8_t> header(f->DibHeader(), f->DibHeader() + kDibHeaderSize);
  uint8_t* bits = f->DibBits();
  f->SetPixelFormat(PixelFormat::Bits16);
  // The same address shows that the block was neither replaced nor converted; the format reported
  // afterwards is still the old one.
  EXPECT_EQ(f->DibBits(), bits);
  EXPECT_EQ(0, std::memcmp(f->DibHeader(), header.data(), kDibHeaderSize));
  EXPECT_EQ(f->GetPixelFormat(), PixelFormat::Bits15);
  auto g = NewDibBitmap(4, 2, PixelFormat::Bits16);
  bits = g->DibBits();
  g->SetPixelFormat(PixelFormat::Bits15);
  EXPECT_EQ(g->DibBits(), bits);
  EXPECT_EQ(g->GetPixelFormat(), PixelFormat::Bits16);

  // Device and back.
  auto d = NewDibBitmap(3, 2, PixelFormat::Bits8);
  d->SetPixelFormat(PixelFormat::Device);
  EXPECT_EQ(d->Storage(), BitmapStorage::Device);
  EXPECT_EQ(d->DibHeader(), nullptr);
  EXPECT_EQ(d->ScanLine(0), nullptr);
  EXPECT_EQ(d->GetPixelFormat(), PixelFormat::Device);
}

// Every conversion keeps the colours a format can hold.
TEST(BitmapTest, ConversionsKeepColours) {
  // Each channel is either 0 or 255, so these five colours survive both the 16-colour table and
  // the 5-bit channels without rounding.
  const Color kColors[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};
  const PixelFormat kAll[] = {PixelFormat::Bits4,  PixelFormat::Bits8,
                              PixelFormat::Bits15, PixelFormat::Bits16,
                              PixelFormat::Bits24, PixelFormat::Bits32,
                              PixelFormat::Device};
  for (PixelFormat from : kAll) {
    for (PixelFormat to : kAll) {
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(from) << " -> " << static_cast<int>(to));
      auto b = NewDibBitmap(5, 2, PixelFormat::Bits24);
      // The switch to the starting format comes before the painting, so SetPixel is exercised in
      // that format too.
      b->SetPixelFormat(from);
      for (int x = 0; x < 5; ++x) {
        b->SetPixel(x, 0, kColors[x]);
        // The second row runs backwards, so a conversion that swapped the rows or mirrored the
        // columns would fail.
        b->SetPixel(x, 1, kColors[4 - x]);
      }
      b->SetPixelFormat(to);
      // Folds 5-6-5 into 5-5-5 for the comparison: from Bits16 to Bits15 the families match, so
      // Bits16 is expected to remain, while from Bits16 to Bits24 they differ and Bits24 is
      // expected.
      auto family = [](PixelFormat f) {
        return f == PixelFormat::Bits16 ? PixelFormat::Bits15 : f;
      };
      // Between 5-5-5 and 5-6-5 nothing changes.
      EXPECT_EQ(b->GetPixelFormat(), family(from) == family(to) ? from : to);
      for (int x = 0; x < 5; ++x) {
        ASSERT_EQ(b->GetPixel(x, 0), kColors[x]) << x;
        ASSERT_EQ(b->GetPixel(x, 1), kColors[4 - x]) << x;
      }
    }
  }
  // One bit: black and white survive.
  auto mono = NewDibBitmap(2, 1, PixelFormat::Bits24);
  mono->SetPixel(1, 0, 0xFFFFFF);
  mono->SetPixelFormat(PixelFormat::Bits1);
  EXPECT_EQ(mono->ColorCount(), 2);
  EXPECT_EQ(mono->GetPixel(0, 0), 0u);
  EXPECT_EQ(mono->GetPixel(1, 0), 0xFFFFFFu);
}

TEST(BitmapTest, SizeChanges) {
  auto b = NewDibBitmap(3, 3, PixelFormat::Bits24);
  // Every row gets its own red value (0x10, 0x20, 0x30), which shows after a resize which rows
  // were kept and where they went.
  for (int y = 0; y < 3; ++y) b->SetPixel(0, y, 0x10 * (y + 1));
  b->SetWidth(5);
  EXPECT_EQ(b->Storage(), BitmapStorage::Dib);
  EXPECT_EQ(b->Width(), 5);
  EXPECT_EQ(b->ScanLineSize(), 16);
  EXPECT_EQ(b->GetPixel(0, 2), 0x30u);
  // SetHeight goes through Device storage and keeps the top rows.
  b->SetHeight(2);
  EXPECT_EQ(b->Storage(), BitmapStorage::Device);
  EXPECT_EQ(b->Height(), 2);
  EXPECT_EQ(b->GetPixel(0, 0), 0x10u);
  EXPECT_EQ(b->GetPixel(0, 1), 0x20u);
  // A new Device area takes the background colour.
  b->SetBackgroundColor(0x80000005);  // the window colour, white by default
  // The background has to be set before the width grows, because the new column 5 is filled during
  // this call; column 0 keeps its old pixels.
  b->SetWidth(6);
  EXPECT_EQ(b->GetPixel(5, 1), 0xFFFFFFu);
  EXPECT_EQ(b->GetPixel(0, 1), 0x20u);
}

TEST(BitmapTest, AssignMakesAnIndependentCopy) {
  Bitmap target;
  auto empty = NewBitmap(0, 0);
  EXPECT_FALSE(target.Assign(empty.get()));
  EXPECT_FALSE(target.Assign(nullptr));
  EXPECT_TRUE(target.IsEmpty());

  // The target is reused, so the second pass also checks that a Device picture replaces the Dib
  // one left by the first.
  for (bool device : {false, true}) {
    SCOPED_TRACE(device ? "Device" : "Dib");
    auto source =
        device ? NewBitmap(4, 3) : NewDibBitmap(4, 3, PixelFormat::Bits8);
    if (!device) source->SetPaletteEntry(7, 0x123456);
    // Palette entries hold blue in the low byte and pixels hold red there, so entry 0x123456 is
    // the colour 0x563412.
    source->SetPixel(1, 1, device ? 0x445566u : 0x563412u);
    source->SetBackgroundColor(0xFF);
    ASSERT_TRUE(target.Assign(source.get()));
    EXPECT_EQ(target.Storage(), source->Storage());
    EXPECT_EQ(target.BackgroundColor(), 0u) << "not copied";
    EXPECT_EQ(target.GetPixel(1, 1), source->GetPixel(1, 1));
    // Overwriting the source and then destroying it shows that the target shares no pixels with
    // it.
    source->SetPixel(1, 1, 0);
    EXPECT_NE(target.GetPixel(1, 1), 0u);
    source.reset();
    EXPECT_NE(target.GetPixel(1, 1), 0u);
  }
}

TEST(BitmapTest, CanvasDrawsIntoThePixels) {
  auto b = NewDibBitmap(4, 4, PixelFormat::Bits24);
  b->SetBackgroundColor(0x0000FF);
  Canvas* canvas = b->GetCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetBrush().color, 0x0000FFu) << "first brush colour";
  canvas->FillRect({1, 1, 3, 2});
  EXPECT_EQ(b->GetPixel(1, 1), 0x0000FFu);
  EXPECT_EQ(b->GetPixel(0, 0), 0u);
  EXPECT_EQ(b->ScanLine(1)[3 + 2], 0xFF)
      << "red byte of the BGR pixel, in place";

  // The canvas survives a rebuild and binds itself again; its stretch mode
  // stays.
  canvas->SetStretchMode(gfx::StretchMode::HALFTONE);
  // The canvas pointer is deliberately not fetched again: it must stay valid although the pixels
  // behind it are rebuilt.
  b->SetPixelFormat(PixelFormat::Bits32);
  EXPECT_EQ(canvas->Handle().GetStretchMode(), gfx::StretchMode::HALFTONE);
  canvas->GetBrush().color = 0x00FF00;
  canvas->FillRect({0, 0, 1, 1});
  EXPECT_EQ(b->GetPixel(0, 0), 0x00FF00u);
  EXPECT_EQ(b->GetPixel(1, 1), 0x0000FFu);

  Rect outline{0, 0, 4, 4};
  canvas->GetPen().color = 0xFFFFFF;
  // Rectangle draws the edge with the pen and fills the inside with the current brush, so (3, 0)
  // turns white and (2, 2) green.
  canvas->Rectangle(outline);
  EXPECT_EQ(b->GetPixel(3, 0), 0xFFFFFFu);
  EXPECT_EQ(b->GetPixel(2, 2), 0x00FF00u);

  // Its font until told otherwise.
  EXPECT_EQ(canvas->GetFont().name, "MS Sans Serif");
  EXPECT_EQ(canvas->GetFont().height, 8);
  // Text needs the window layer's renderer: none here.
  EXPECT_EQ(canvas->TextExtent("Vistamorph").cx, 0);
}

TEST(BitmapTest, DrawAndStretchDraw) {
  auto source = NewDibBitmap(100, 100, PixelFormat::Bits8);
  for (int i = 0; i < 100; ++i)
    source->SetPaletteEntry(i, 0x010101u * i + 0x100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      source->ScanLine(y)[x] = static_cast<uint8_t>((x + y) % 100);
  auto target = NewBitmap(600, 400);
  target->SetPixelFormat(PixelFormat::Bits24);
  Canvas* canvas = target->GetCanvas();
  canvas->SetStretchMode(gfx::StretchMode::COLORONCOLOR);
  // COLORONCOLOR repeats source pixels without blending, so each becomes a 6 by 4 block and target
  // (x, y) must equal source (x / 6, y / 4). The steps of 7 and 13 land on different places within
  // those blocks.
  source->StretchDraw(canvas->Handle(), {0, 0, 600, 400});
  for (int y = 0; y < 400; y += 13)
    for (int x = 0; x < 600; x += 7)
      ASSERT_EQ(target->GetPixel(x, y), source->GetPixel(x / 6, y / 4))
          << x << "," << y;

  // 1:1, clipped at the target's edge.
  auto small = NewDibBitmap(3, 2, PixelFormat::Bits24);
  // With the origin at (-10, -20), target pixel (2, 1) shows source pixel (2 + 10, 1 + 20).
  source->Draw(small->GetCanvas()->Handle(), -10, -20);
  EXPECT_EQ(small->GetPixel(2, 1), source->GetPixel(12, 21));
}

TEST(BitmapTest, SurfacesMoveBetweenMemoryAndBitmap) {
  auto b = NewDibBitmap(2, 2, PixelFormat::Bits24);
  b->DibBits()[0] = 0x7F;
  gfx::Surface* surface = b->GetSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(b->DibBits(), surface->Bits()) << "the pixels live in the surface";
  EXPECT_EQ(b->DibBits()[0], 0x7F);

  // The caller now owns the surface, and the bitmap goes on with the same pixel values in a block
  // of its own.
  std::unique_ptr<gfx::Surface> released = b->ReleaseSurface();
  ASSERT_NE(released, nullptr);
  EXPECT_NE(b->DibBits(), released->Bits());
  EXPECT_EQ(b->DibBits()[0], 0x7F);
  EXPECT_EQ(b->Storage(), BitmapStorage::Dib);

  Bitmap attached;
  attached.AttachSurface(gfx::Surface::CreateDevice(7, 5));
  EXPECT_EQ(attached.Width(), 7);
  EXPECT_EQ(attached.Height(), 5);
  EXPECT_EQ(attached.Storage(), BitmapStorage::Device);
  attached.AttachSurface(nullptr);
  EXPECT_TRUE(attached.IsEmpty());
}

TEST(BitmapTest, PaletteEntries) {
  auto b = NewDibBitmap(2, 1, PixelFormat::Bits4);
  EXPECT_EQ(b->ColorCount(), 16);
  // Two pixels share a byte, the left one in the high half: 0x10 gives index 1, then index 0.
  b->ScanLine(0)[0] = 0x10;
  b->GetCanvas();  // pixels now in a surface with its own table copy
  b->SetPaletteEntry(1, 0x00112233);  // blue in the low byte
  // Entry 1 lies at 40 + 4 * 1 in the header. The GetPixel check that follows needs the surface's
  // table updated as well.
  EXPECT_EQ(Get32(b->DibHeader() + 44), 0x00112233u);
  EXPECT_EQ(b->GetPixel(0, 0), 0x332211u) << "as 0x00BBGGRR";
  b->SetPaletteEntry(2, 0x80000005);  // system colours resolve when stored
  EXPECT_EQ(Get32(b->DibHeader() + 48), 0xFFFFFFu);
  b->SetPaletteEntry(256, 1);  // ignored
  EXPECT_EQ(HeaderBits(*b), 4);
}

TEST(BitmapTest, ColorsAndLimits) {
  EXPECT_EQ(ColorToRgb(0x00123456), 0x00123456u);
  EXPECT_EQ(ColorToRgb(0x8000000F), 0xF0F0F0u);  // button face
  EXPECT_EQ(ColorToRgb(0x80000010), 0xA0A0A0u);  // button shadow
  // The provider stays set beyond this test unless it is cleared, and other tests here count on
  // the default white window colour.
  gfx::SetSysColorProvider([](int) { return gfx::ColorRef{0x010203}; });
  EXPECT_EQ(ColorToRgb(0x80000005), 0x010203u);
  gfx::SetSysColorProvider(nullptr);
  // Bits15 and Bits16 share a bit count of 16, so the count alone maps to Bits15; the BMP reader's
  // compression check relies on this.
  EXPECT_EQ(PixelFormatOfBitCount(16), PixelFormat::Bits15);
  EXPECT_EQ(PixelFormatOfBitCount(0), PixelFormat::Custom);
  EXPECT_EQ(PixelFormatOfBitCount(2), PixelFormat::Custom);
  EXPECT_EQ(BitCountOf(PixelFormat::Bits16), 16);
  EXPECT_EQ(ScanLineSizeFor(24, 3), 12);
  // 33 bits need two 32-bit words, so 8 bytes; the next width would take over 8 billion bytes,
  // more than the result can hold, and gives -1.
  EXPECT_EQ(ScanLineSizeFor(1, 33), 8);
  EXPECT_EQ(ScanLineSizeFor(32, 0x7FFFFFFF), -1);
  EXPECT_TRUE(PixelBlockAllowed(uint64_t{1} << 29));
  EXPECT_FALSE(PixelBlockAllowed((uint64_t{1} << 30) + 1));
}

TEST(BitmapTest, EmptyBitmapSavesNoFile) {
  std::string path = ::testing::TempDir() + "/vm_empty.bmp";
  // A file left by an earlier run would make the open below succeed, so it is removed first.
  std::remove(path.c_str());
  auto b = NewBitmap(0, 0);
  b->SaveToFile(path);
  EXPECT_EQ(FileStream::OpenRead(path)->IsOpen(), false);
  auto full = NewDibBitmap(2, 2, PixelFormat::Bits24);
  full->SaveToFile(path);
  Bitmap back;
  back.LoadFromFile(path);
  // LoadFromFile returns nothing and leaves the bitmap empty on failure, so the width is what
  // shows that the load worked.
  EXPECT_EQ(back.Width(), 2);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vistamorph
