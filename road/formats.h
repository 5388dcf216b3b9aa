// The one format table: every picture format both programs know, each one
// row with the same entry points: its first bytes (sniff), a reader that
// reads the header and then decodes, and a writer where the format is
// written.
#ifndef VISTAMORPH_ROAD_FORMATS_H_
#define VISTAMORPH_ROAD_FORMATS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/bitmap.h"
#include "picture/result.h"
#include "picture/rows.h"
#include "picture/stream.h"
#include "platform/file/file.h"

namespace vistamorph {

// What a header tells before any pixel is decoded.
struct PictureHeader {
  int32_t width = 0;  // the whole picture, before any scaling on load
  int32_t height = 0;
  int orientation = 1;  // EXIF, 1 to 8, where asked for and given
  // Where asked for and given: the EXIF segment from "Exif\0\0" on, that
  // segment with its orientation set upright, and the ICC profile.
  std::vector<uint8_t> exif;
  std::vector<uint8_t> upright_exif;
  std::vector<uint8_t> icc;
  // JPEG: four-channel samples are stored inverted (an Adobe segment).
  bool inverted_cmyk = false;
};

// What a header read looks for beyond the size.
struct HeaderWants {
  bool exif = false;  // orientation and segment
  bool icc = false;
};

// How to decode. Formats that cannot decode scaled or sampled decode whole.
struct DecodeRequest {
  uint8_t scale = 0;  // 0 = 1/1, 1 = 1/2, 2 = 1/4, 3 = 1/8
  // When both are set, a picture read once from top to bottom may be
  // decoded straight into one of this size, each pixel the decoded one at
  // the centre of its cell, so that the whole picture is never held: JPEG,
  // uncompressed BMP (only the rows taken are read), PCX, and PNG, GIF and
  // TIFF where they give their rows top to bottom (only the rows taken are
  // kept) do, when the size has fewer rows than the picture; HEIC and AVIF
  // sample libheif's decoded plane at any size.
  int32_t sample_width = 0;
  int32_t sample_height = 0;
  // JPEG: four-channel samples come back as stored, cyan, magenta, yellow
  // and black in a 32-bit picture (inverted where the header says so), for
  // a colour profile to turn; otherwise they become blue, green and red.
  bool raw_cmyk = false;
  // Set from another thread when the picture is no longer wanted: a reader
  // that can look (JPEG) gives up soon after, with kStopped.
  const std::atomic<bool>* stop = nullptr;
};

// The reason of a decode given up because it was no longer wanted.
inline constexpr char kStopped[] = "stopped: no longer wanted";

// One file of one format, read in two steps: the header, then the pixels.
class PictureReader {
 public:
  virtual ~PictureReader() = default;
  virtual Result<PictureHeader> ReadHeader(const HeaderWants& wants) = 0;
  // Once after a header that was read. A picture cut off may come back
  // partial.
  virtual Result<std::unique_ptr<Bitmap>> Decode(
      const DecodeRequest& request) = 0;
  // Instead of Decode: the same pixels handed to `sink` top to bottom as
  // they are decoded, with the answer Decode gives (its reason, or its
  // picture). A picture it answers with holds the rows it handed over as
  // held rows, which stay valid while it lives; a reader that decodes row
  // by row through a smaller buffer answers with none (nullptr). A sink
  // that stops early leaves the answer as it was.
  //
  // This default decodes whole and then hands the rows over. A reader that
  // can do better overrides it: Begin with the layout once the size and
  // pixel format are known, then each block of rows as it is final, never
  // to change again (a cut-off file's rows as Decode would leave them, the
  // missing ones too, before it returns).
  virtual Result<std::unique_ptr<Bitmap>> DecodeRows(
      const DecodeRequest& request, RowSink& sink);
};

// How hard a PNG or WebP writer works at making the file small: fast takes
// about half the time for a few percent more bytes, small the reverse.
// JPEG and BMP are written the same whatever it is.
enum class Effort { kFast, kDefault, kSmall };

// What a writer is handed besides the picture and the name.
struct SaveSettings {
  // Read only by formats that have a quality, and only then; its low 8 bits.
  std::function<int32_t()> quality;
  file::Existing existing = file::Existing::kReplace;
  Effort effort = Effort::kDefault;
  // JPEG: copied into the file.
  std::vector<uint8_t> exif;
  std::vector<uint8_t> icc;
};

struct PictureFormat {
  // Reads the file at the stream's position, which the reader keeps.
  using Opener =
      std::unique_ptr<PictureReader> (*)(std::unique_ptr<Stream> stream);
  // The file written only whole: a failure leaves any old file as it was.
  // A failure carries the system's error number (EIO where it gave none,
  // ENOMEM when the picture could not be encoded).
  using Writer = Result<> (*)(Bitmap& picture, const std::string& name,
                              const SaveSettings& settings);

  std::string_view name;  // "JPEG": shown to the user
  std::string_view code;  // "jpeg": the converter's -f value
  // Lower-case, the dot included; the first is the one outputs are given.
  std::span<const std::string_view> extensions;
  // The save dialog's patterns, the one a typed name gets first.
  std::string_view filter;
  // First bytes that name the format for certain, '?' standing for any byte;
  // none where they are too weak to go by.
  std::span<const std::string_view> magic;
  Opener open = nullptr;
  Writer write = nullptr;  // none for formats only read
  // The MIME types a desktop knows the format by, the usual one first.
  std::span<const std::string_view> media_types;
};

// Every format, in the order the save dialog offers the writable ones.
std::span<const PictureFormat> PictureFormats();
// The format whose extensions hold `extension` (as FileExtension gives it);
// none for any other.
const PictureFormat* FormatOfExtension(const std::string& extension);
// The format whose magic the first bytes of a file match; none for others.
const PictureFormat* FormatOfContent(const uint8_t* bytes, size_t size);
// The most first bytes FormatOfContent looks at.
inline constexpr size_t kMagicBytes = 12;
// The writable format called `code` ("jpeg", "bmp"); none for any other.
const PictureFormat* WritableFormatOfCode(std::string_view code);
// The writable format a name is saved in, by its extension; none for others.
const PictureFormat* WritableFormatOfName(const std::string& name);
// The writable formats as a save-dialog filter: "JPEG|*.jpeg;*.jpg|BMP|...|".
std::string SaveDialogFilter();
// The extensions of every format read, or of every format written, in the
// table's order: for telling the user.
std::vector<std::string_view> ReadableExtensions();
std::vector<std::string_view> WritableExtensions();

// The text from the last "." anywhere in the name to its end, with A to Z
// lower-cased and every other byte left as it is; empty without a dot. A dot
// in a folder name counts: "a.b/picture" gives ".b/picture".
std::string FileExtension(const std::string& name);

// What a JPEG's four-channel samples become: blue, green, red and 0, in
// place. Files with an Adobe marker store the samples inverted (255 is no
// ink); others store the ink itself.
void CmykToBgr(Bitmap& bitmap);
void InvertedCmykToBgr(Bitmap& bitmap);

}  // namespace vistamorph

#endif  // VISTAMORPH_ROAD_FORMATS_H_
