#include "tools/convert.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "picture/bitmap.h"
#include "road/color.h"
#include "road/formats.h"
#include "road/resample.h"
#include "tools/geometry.h"
#include "tools/quote.h"

namespace vistamorph::convert {

std::string WriteFailure(const std::string& output, int error) {
  if (error == EEXIST) return "output exists (use --force)";
  std::string why = std::generic_category().message(error);
  struct stat st;
  if (error == ENXIO && stat(output.c_str(), &st) == 0 &&
      S_ISFIFO(st.st_mode)) {
    why = "a pipe that no process reads";
  } else if (error == EOPNOTSUPP) {
    why =
        "the file system cannot take a new name without the risk of "
        "replacing a file (use --force)";
  }
  return "cannot write " + QuoteName(output) + ": " + why;
}

namespace {

// Pictures this process converts at this moment: a batch's workers share
// the processors, and those that no other picture takes go to the ones in
// hand (one input, or the last few of a batch).
std::atomic<int> converting{0};

class Converting {
 public:
  Converting() { converting.fetch_add(1); }
  ~Converting() { converting.fetch_sub(1); }
  Converting(const Converting&) = delete;
  Converting& operator=(const Converting&) = delete;
};

// Tasks that other programs (and this one's other threads) run on the
// machine at this moment, as /proc/loadavg counts them; 0 where it cannot
// be read.
int RunningElsewhere() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return 0;
  int running = 0;
  const bool read = std::fscanf(file, "%*f %*f %*f %d/", &running) == 1;
  std::fclose(file);
  return read ? std::max(0, running - 1) : 0;
}

// The threads one picture may take now: its share of the processors that
// -j grants, at least one, and no more than the machine has idle. With a
// second, its filter runs beside the decode.
int FreeThreads(const Options& o) {
  // The processors this process may run on, as the batch counts them.
  static const int processors = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
      return CPU_COUNT(&set);
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }();
  const int granted = o.jobs > 0 ? std::min(o.jobs, processors) : processors;
  const int share = granted / std::max(1, converting.load());
  if (share <= 1) return 1;
  const int online = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return std::max(1, std::min(share, online - RunningElsewhere()));
}

}  // namespace

std::string ConvertInput(const Options& o, road::Input& input,
                         const OutputNamer& namer, std::string* output) {
  const Converting counted;
  std::unique_ptr<PictureReader> reader = input.Reader();
  if (reader == nullptr) return "not a readable picture";
  HeaderWants wants;
  wants.exif = o.auto_orient || o.keep_metadata;
  wants.icc = true;  // for the colours, or to be copied
  Result<PictureHeader> header = reader->ReadHeader(wants);
  if (!header.ok()) return header.reason();

  // The output is planned on the upright picture.
  const int orientation = o.auto_orient ? header->orientation : 1;
  const bool turned = orientation >= 5;  // sides swap
  const int32_t width = turned ? header->height : header->width;
  const int32_t height = turned ? header->width : header->height;
  Geometry g;
  if (!PlanGeometry(o, width, height, &g)) {
    return "the output would be over 65500 pixels a side";
  }
  // Named before decoding: a rerun that finds the output done decodes
  // nothing.
  std::string refused = namer(g.width, g.height, output);
  if (!refused.empty()) return refused;

  DecodeRequest request;
  request.scale = static_cast<uint8_t>(DecodeScale(o, g));
  // Sampled while decoding, the pixels are those the reshaping would take
  // from the whole picture, and the whole picture is never held: a batch's
  // workers then share the processors' caches far better. A filter needs
  // every pixel.
  if (o.filter == Filter::kNearest && orientation == 1 && g.crop_x == 0 &&
      g.crop_y == 0 && g.crop_width == width && g.crop_height == height) {
    request.sample_width = g.width;
    request.sample_height = g.height;
  }
  // Colours are turned to sRGB, the output untagged, unless the original
  // pixels and their profile are kept. Turning each pixel alone, it may
  // come after sampling.
  const bool to_srgb = !o.keep_metadata && !header->icc.empty();
  request.raw_cmyk = to_srgb && color::SpaceOfProfile(header->icc) ==
                                    color::ProfileSpace::kCmyk;
  const auto warn = [&input](const std::string& left) {
    // A warning, not a failure: the picture is written all the same.
    if (left.empty()) return;
    const std::string line = std::string(kProgram) + ": " +
                             QuoteName(input.path) + ": " + left + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  Result<std::unique_ptr<Bitmap>> decoded = Failure{};
  std::unique_ptr<Bitmap> streamed;
  // With a processor to spare, an upright picture is filtered on another
  // thread as its rows are decoded; its four samples and colours are
  // turned block by block there, as the whole road turns them below. The
  // decode is one decoder: bands of rows of a 24 MP JPEG to 1024 x 768 on
  // four processors took 0.88x its time while the host was calm, 1.19-1.21x
  // while it was busy, at 2.2x the processor time, where one decoder beside
  // the filter gave 0.89-0.97x at no cost; sampled (nearest), 1.09-1.13x.
  if (o.filter != Filter::kNearest && orientation == 1 && FreeThreads(o) > 1) {
    RowColours colours;
    colours.cmyk_to_bgr = !request.raw_cmyk && input.format != nullptr &&
                          input.format->code == "jpeg";
    colours.inverted_cmyk = header->inverted_cmyk;
    colours.to_srgb = to_srgb;
    if (to_srgb) colours.icc = header->icc;
    DecodeRequest rows_request = request;
    rows_request.raw_cmyk = true;
    RowResampler resampler(width, height, g, o.filter, std::move(colours));
    decoded = reader->DecodeRows(rows_request, resampler);
    reader.reset();
    if (!decoded.ok()) {
      resampler.Abandon();
      return decoded.reason();
    }
    streamed = resampler.Finish();
    if (streamed != nullptr) {
      if (to_srgb) warn(resampler.ColourAnswer());
    } else if (decoded.value() == nullptr) {
      return "cannot hold a picture of the size asked for";
    } else if (colours.cmyk_to_bgr &&
               decoded.value()->GetPixelFormat() == PixelFormat::Bits32) {
      // The whole road after all, on the samples its reader would have
      // turned.
      header->inverted_cmyk ? InvertedCmykToBgr(*decoded.value())
                            : CmykToBgr(*decoded.value());
    }
  } else {
    decoded = reader->Decode(request);
    reader.reset();
    if (!decoded.ok()) return decoded.reason();
  }
  Result<std::unique_ptr<Bitmap>> shaped = Failure{};
  if (streamed != nullptr) {
    shaped = std::move(streamed);
  } else {
    if (to_srgb) {
      warn(color::ToSrgb(*decoded.value(), header->icc, header->inverted_cmyk));
    }
    shaped =
        Resample(*decoded.value(), orientation, width, height, g, o.filter);
  }
  // The decoded picture goes before the output is encoded.
  decoded = Failure{};
  if (!shaped.ok()) return shaped.reason();

  const PictureFormat* format = WritableFormatOfName(*output);
  // -o may name a device or a pipe, which has no extension: -f tells.
  if (format == nullptr && *output == o.output) format = o.format;
  if (format == nullptr) return WriteFailure(*output, EINVAL);
  SaveSettings settings;
  settings.quality = [&o] { return o.quality; };
  settings.effort = o.effort;
  settings.existing =
      o.force ? file::Existing::kReplace : file::Existing::kKeep;
  if (o.keep_metadata) {
    settings.exif = o.auto_orient ? std::move(header->upright_exif)
                                  : std::move(header->exif);
    settings.icc = std::move(header->icc);
  }
  const Result<> saved =
      road::SavePicture(*shaped.value(), *format, *output, settings);
  return saved.ok() ? "" : WriteFailure(*output, saved.error());
}

}  // namespace vistamorph::convert
