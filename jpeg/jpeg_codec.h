// A JPEG picture held as compressed bytes and as a decoded Bitmap, converted
// between the two on demand through libjpeg.
#ifndef VISTAMORPH_JPEG_JPEG_CODEC_H_
#define VISTAMORPH_JPEG_JPEG_CODEC_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "picture/bitmap.h"
#include "picture/stream.h"

struct jpeg_common_struct;  // libjpeg's common object, for LibraryProgress

namespace vistamorph {

class JpegDecoder;

// A fatal libjpeg error that Decode, Encode or a size query passes on.
class JpegError : public std::runtime_error {
 public:
  // `library_code` is libjpeg's message code, or -1 for a failure of ours.
  JpegError(int library_code, const std::string& what);
  int library_code() const { return library_code_; }

 private:
  int library_code_;
};

enum class JpegDecodeFormat : uint8_t { Format24Bit = 0, Format8Bit = 1 };
enum class JpegPerformance : uint8_t { BestQuality = 0, BestSpeed = 1 };

// The compressed picture: the whole JPEG file and its header size.
struct JpegData {
  std::unique_ptr<MemoryStream> bytes;
  int32_t height = 0;
  int32_t width = 0;
  // Whether an Adobe segment came before the first scan, as libjpeg read the
  // header: its four-channel samples are then stored inverted.
  bool adobe_marker = false;

  // Keeps the stream object but drops its bytes.
  void Empty();
};

// Up to 256 colours, 0x00BBGGRR; entries past 256 are ignored.
using ColorList = std::vector<Color>;

class JpegCodec;

struct JpegNotifyEvent {
  void (*method)(void* receiver, JpegCodec& sender) = nullptr;
  void* receiver = nullptr;
};

using JpegProgressProc = void (*)(JpegCodec& codec, const Rect& rect);
// Runs inside libjpeg: it may set StopRequest, and it must not throw (an
// exception is turned into a fatal library error).
using JpegLibraryProgressProc = void (*)(jpeg_common_struct* cinfo);
using JpegCmykProc = void (*)(Bitmap& bitmap);

// A marker segment written as it is: its code (0xE1 for APP1) and its data.
struct JpegMarker {
  int code = 0;
  std::vector<uint8_t> data;
};

// Told of a decode's rows as they become final, for a caller that reads
// them while the rest are decoded. Calls come from the decoding thread.
class JpegRowWatch {
 public:
  virtual ~JpegRowWatch() = default;
  // The picture's bitmap is made and no row is decoded yet; its palette,
  // where it has one, is set before the first row is final.
  virtual void Started(Bitmap& bitmap) = 0;
  // Rows [0, rows) of it will not change again.
  virtual void Final(int32_t rows) = 0;
  // A refused decode frees the bitmap once this returns: nothing may read
  // its rows from then on.
  virtual void Dropping() = 0;
};

class JpegCodec {
 public:
  // Limits of every decode. A scan costs a pass over the whole picture, so a
  // file of more scans is refused, as libjpeg-turbo's own tools do.
  static constexpr int kScanLimit = 500;
  // Scans whose data run out before the scan does cost a pass each as well:
  // past this many passes' worth of such rows, the file is refused.
  static constexpr int kStarvedPassLimit = 8;
  // Loading reads this much first, and gives up on a header that has not
  // ended within kHeaderLimit bytes.
  static constexpr int64_t kFirstRead = int64_t{64} << 10;
  static constexpr int64_t kHeaderLimit = int64_t{64} << 20;

  JpegCodec();
  ~JpegCodec();
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;

  // Settings, set between creation and use.
  std::unique_ptr<ColorList> TargetPalette;
  bool Smoothing = true;
  bool Grayscale = false;
  JpegDecodeFormat DecodeFormat = JpegDecodeFormat::Format24Bit;
  uint8_t Quality = 90;
  bool ProgressiveDisplay = false;
  bool ProgressiveEncoding = false;
  JpegPerformance Performance = JpegPerformance::BestQuality;
  uint8_t Scale = 0;  // 0 = 1/1, 1 = 1/2, 2 = 1/4, 3 = 1/8
  // When both are set, a 24-bit picture read once from top to bottom is
  // decoded straight into one of this size, each pixel the decoded one at the
  // centre of its cell, so that the whole picture is never held; other
  // pictures decode whole. The limits are those of the whole picture.
  int32_t SampleWidth = 0;
  int32_t SampleHeight = 0;
  // Told of each decode's rows as they are final: as they come from the
  // decoder, a progressive display's or one through CmykHook all at the end.
  JpegRowWatch* RowWatch = nullptr;
  JpegNotifyEvent OnChange;
  JpegProgressProc ProgressHook;
  JpegLibraryProgressProc LibraryProgress;
  bool StopRequest = false;  // ends a progressive display between passes
  JpegCmykProc CmykHook = nullptr;
  // Written by Encode after the file's header: the markers in order, then
  // the ICC profile (split into APP2 chunks by libjpeg) when not empty.
  std::vector<JpegMarker> ExtraMarkers;
  std::vector<uint8_t> IccProfile;

  // The codec whose operation a libjpeg object belongs to (inside
  // LibraryProgress); none for an object without the codec's progress record.
  static JpegCodec* FromLibraryObject(jpeg_common_struct* cinfo);

  // Frees the bitmap and empties the compressed data.
  void Clear();
  // True when a picture is held afterwards.
  bool LoadFromFile(const std::string& name);
  // Takes the bytes from the stream's position to its end.
  void LoadFromStream(Stream& stream);

  // Throw JpegError when Scale is not 0 and libjpeg fails on the held bytes.
  int32_t PictureWidth();
  int32_t PictureHeight();
  bool IsEmpty();

  // The held bitmap, decoding first when none is held; none when the codec is
  // empty or the picture is refused (Refusal says why). Owned by the codec.
  // Throws JpegError when libjpeg cannot set up decoding.
  Bitmap* Decode();
  // Why the last Decode refused the picture, naming the limit: too big for
  // memory ("W x H is larger than the memory limit"), with libjpeg's own
  // working storage counted, or past a limit on scans; or why the last load
  // read no header: memory ran out, or the header went on past kHeaderLimit.
  // Empty otherwise.
  const std::string& Refusal() const { return refusal_; }
  // Whether the held bytes carry an Adobe segment before their first scan;
  // false for bytes the codec encoded itself.
  bool SawAdobeMarker() const { return data_.adobe_marker; }
  // Frees the compressed bytes and keeps the held bitmap, for a caller that
  // needs only the picture from then on; saving would encode it afresh.
  void DropBytes();
  // Hands the held bitmap over; the codec then holds none.
  std::unique_ptr<Bitmap> TakeBitmap() { return std::move(bitmap_); }
  void Changed();
  // The ICC profile of the held bytes, put together from its APP2 chunks by
  // libjpeg; false (and `profile` empty) when there is none or it is
  // unsound.
  bool ReadIccProfile(std::vector<uint8_t>* profile);

  // Holds a copy of `source` (or an empty bitmap) and drops the bytes.
  void AssignBitmap(const Bitmap* source);
  // Compresses the held bitmap into new bytes; throws JpegError on a fatal
  // library error, and the codec then holds no bytes.
  void Encode();
  // The same for a picture the codec does not hold, read in place: a saver
  // need not copy the picture it is given.
  void EncodePicture(Bitmap& picture);
  void EncodeIfNeeded();
  void SaveToStream(Stream& stream);
  bool SaveToFile(const std::string& name,
                  file::Existing existing = file::Existing::kReplace);

  const JpegData& Data() const { return data_; }
  Bitmap* HeldBitmap() { return bitmap_.get(); }

 private:
  void ReadHeader(int64_t n, Stream& stream);
  void ComputeScaledSize();
  void EncodeFrom(Bitmap* picture);
  // Throws JpegError when libjpeg fails on the held bytes.
  void PrepareDecompress(JpegDecoder& decoder);

  JpegData data_;
  std::unique_ptr<Bitmap> bitmap_;
  int32_t scaled_width_ = 0;
  int32_t scaled_height_ = 0;
  std::string refusal_;
};

std::unique_ptr<JpegCodec> NewJpegCodec();

}  // namespace vistamorph

#endif  // VISTAMORPH_JPEG_JPEG_CODEC_H_
