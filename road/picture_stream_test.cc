#include "road/picture_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>
// clang-format on

#include "picture/bitmap.h"
#include "picture/testing/corpus.h"
#include "png/png.h"
#include "road/holder.h"
#include "road/road.h"
#include "road/testing/road.h"
#include "webp/webp.h"

namespace vistamorph {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::Catcher;

using testing::ReadBytes;
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A 24-bit picture with a pattern that JPEG cannot squeeze much.
std::unique_ptr<Bitmap> Noise(int w, int h) {
  auto b = NewDibBitmap(w, h, PixelFormat::Bits24);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int i = 0; i < 3 * w; ++i) {
      seed = seed * 1103515245u + 12345u;
      row[i] = static_cast<uint8_t>(seed >> 16);
    }
  }
  return b;
}

// The rows of a 24-bit picture as a binary PPM, top row first.
Bytes Ppm(Bitmap& b) {
  std::string head = "P6\n" + std::to_string(b.Width()) + " " +
                     std::to_string(b.Height()) + "\n255\n";
  Bytes out(head.begin(), head.end());
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  return out;
}

// What the edit answers: an "Integer" for a text of digits only, else "NULL".
struct QualityEdit {
  std::string text = "70";
  void Text(TData& data, uint16_t) {
    bool digits = !text.empty() &&
                  std::all_of(text.begin(), text.end(),
                              [](char c) { return c >= '0' && c <= '9'; });
    data = digits ? TData::Integer(StrToInt(text)) : TData::Null();
  }
};

struct PictureSource {
  Bitmap* picture = nullptr;
  void Answer(TData& data, uint16_t) { data = TData::FromBitmap(picture); }
};

// Cuts every file at `bytes`, as a full disk would: writes past it come up
// short instead of raising a signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit cut = old_;
    cut.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &cut);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

class PictureStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEventDispatch(true);
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
    loader_.QualitySetting = 100;
    loader_.OnLoaded = MakeLink<&Catcher::Take>(loaded_);
    saver_.Picture = MakeLink<&PictureSource::Answer>(source_);
    saver_.Quality = MakeLink<&QualityEdit::Text>(edit_);
  }
  void TearDown() override {
    SetEventDispatch(false);
    ASSERT_EQ(
        std::system(
            ("chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()),
        0);
  }

  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Whether loading `path` fired, and with what; a load that fired nothing
  // leaves the reader's reason, kept in `refusal`.
  bool Load(const std::string& path, std::string* refusal = nullptr) {
    int before = loaded_.count;
    TData data = TData::String(path);
    loader_.Load(data, 0);
    const bool fired = loaded_.count > before;
    if (fired) {
      EXPECT_TRUE(data.IsNull()) << "the name is consumed";
    } else {
      EXPECT_EQ(data.Type(), DataKind::String) << "the reason is left";
      EXPECT_NE(ToText(data), path);
      if (refusal != nullptr) *refusal = ToText(data);
    }
    return fired;
  }
  // What the save came to: 0, or the system's error number.
  int Save(Bitmap* picture, const std::string& path) {
    source_.picture = picture;
    TData data = TData::String(path);
    saver_.Save(data, 1);
    EXPECT_EQ(data.Type(), DataKind::Integer) << "the saver answers";
    return ToInteger(data);
  }
  Bytes Cjpeg(Bitmap& picture, int quality) {
    WriteBytes(Path("oracle.ppm"), Ppm(picture));
    std::string command = "cjpeg -baseline -quality " +
                          std::to_string(quality) + " '" + Path("oracle.ppm") +
                          "' > '" + Path("oracle.jpg") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Bytes bytes = ReadBytes(Path("oracle.jpg"));
    std::remove(Path("oracle.ppm").c_str());
    std::remove(Path("oracle.jpg").c_str());
    return bytes;
  }

  testing::TempFolder folder_;
  std::string dir_;
  TPictureStream loader_;
  TPictureStream saver_;
  Catcher loaded_;
  QualityEdit edit_;
  PictureSource source_;
};

TEST(FileExtensionTest, FromTheLastDotAnywhereWithAToZLowerCased) {
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {
      {"/home/u/photo.bmp", ".bmp"},
      {"/home/u/photo.BMP", ".bmp"},
      {"/home/u/photo.Bmp", ".bmp"},
      {"photo.JPEG", ".jpeg"},
      {"archive.tar.Jpg", ".jpg"},
      {"photo.jpe", ".jpe"},
      {"/home/u/photo", ""},
      {"", ""},
      {"photo.", "."},
      {"C:\\my.pictures\\photo", ".pictures\\photo"},
      {"/home/my.pictures/photo", ".pictures/photo"},
      // Only A to Z change: other bytes (here a Cyrillic capital) stay.
      {"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.\xD0\x91MP", ".\xD0\x91mp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
  }
}

// The one table behind the loader, the saver, the converter and the save
// dialog: every extension names one format, and only some are written.
TEST(PictureFormatsTest, EveryExtensionNamesOneFormat) {
  const struct {
    const char* extension;
    const char* code;  // none: unknown
    bool writable;
  } cases[] = {
      {".jpg", "jpeg", true},   {".jpeg", "jpeg", true},
      {".bmp", "bmp", true},    {".ico", "ico", false},
      {".pcx", "pcx", false},   {".avif", "avif", true},
      {".heic", "heic", false}, {".heif", "heic", false},
      {".hif", "heic", false},  {".tif", "tiff", false},
      {".tiff", "tiff", false}, {".jpe", nullptr, false},
      {".JPG", nullptr, false},  // FileExtension lower-cases before asking
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    const PictureFormat* format = FormatOfExtension(c.extension);
    if (c.code == nullptr) {
      EXPECT_EQ(format, nullptr) << c.extension;
      continue;
    }
    ASSERT_NE(format, nullptr) << c.extension;
    EXPECT_EQ(format->code, c.code);
    EXPECT_EQ(format->write != nullptr, c.writable) << c.extension;
    EXPECT_EQ(WritableFormatOfCode(c.code), c.writable ? format : nullptr);
  }
  EXPECT_EQ(SaveDialogFilter(),
            "JPEG|*.jpeg;*.jpg|BMP|*.bmp|PNG|*.png|WebP|*.webp|AVIF|*.avif|");
}

// The first bytes choose the reader where they name a format for certain;
// otherwise the name's extension does.
TEST_F(PictureStreamTest, LoadPicksTheReaderByContentThenByExtension) {
  auto picture = Noise(5, 3);
  picture->SaveToFile(Path("master.bmp"));
  const Bytes bmp = ReadBytes(Path("master.bmp"));
  Save(picture.get(), Path("master.jpg"));
  const Bytes jpeg = ReadBytes(Path("master.jpg"));
  Save(picture.get(), Path("master.png"));
  const Bytes png = ReadBytes(Path("master.png"));
  Save(picture.get(), Path("master.webp"));
  const Bytes webp = ReadBytes(Path("master.webp"));
  ASSERT_GT(bmp.size(), 54u);
  ASSERT_GT(jpeg.size(), 100u);
  ASSERT_GT(png.size(), 33u);
  ASSERT_EQ(mkdir(Path("my.pictures").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("folder.bmp").c_str(), 0755), 0);
  const Bytes empty;
  const std::string words = "no picture but words, long enough for a header";
  const Bytes text(words.begin(), words.end());

  const struct {
    const char* name;
    const Bytes* bytes;  // none: the entry is made elsewhere, or missing
    bool fires;
  } cases[] = {
      {"a.bmp", &bmp, true},
      {"b.BMP", &bmp, true},
      {"c.Bmp", &bmp, true},
      {"d.jpg", &jpeg, true},
      {"e.JPEG", &jpeg, true},
      {"k.PNG", &png, true},
      // Named wrongly, as pictures saved from the web often are.
      {"png-inside.jpg", &png, true},
      {"png-inside.bmp", &png, true},
      {"webp-inside.jpg", &webp, true},
      {"f.jpe", &jpeg, true},
      {"g", &bmp, true},
      {"my.pictures/photo", &bmp, true},
      {"jpeg-inside.bmp", &jpeg, true},
      {"bmp-inside.jpg", &bmp, true},
      {"bmp-inside.pcx", &bmp, true},
      {"bmp-inside.ico", &bmp, true},
      {"folder.bmp", nullptr, false},
      {"missing.bmp", nullptr, false},
      {"empty.bmp", &empty, false},
      // Neither the bytes nor the name tell the type: nothing.
      {"text", &text, false},
      {"text.jpe", &text, false},
      // Unreadable by the reader the name chooses: like an unknown type.
      {"text.bmp", &text, false},
      {"text.jpg", &text, false},
      {"text.pcx", &text, false},
      {"text.ico", &text, false},
      {"text.png", &text, false},
      {"text.webp", &text, false},
  };
  for (const auto& c : cases) {
    if (c.bytes != nullptr) WriteBytes(Path(c.name), *c.bytes);
    EXPECT_EQ(Load(Path(c.name)), c.fires) << c.name;
  }
  EXPECT_EQ(loaded_.without_picture, 0);
  EXPECT_EQ(loaded_.last->Width(), 5);
  EXPECT_EQ(loaded_.last->Height(), 3);
}

TEST_F(PictureStreamTest, APartlyReadableFileStillLoads) {
  auto picture = Noise(64, 48);
  picture->SaveToFile(Path("full.bmp"));
  Save(picture.get(), Path("full.jpg"));
  Bytes bmp = ReadBytes(Path("full.bmp"));
  Bytes jpeg = ReadBytes(Path("full.jpg"));
  bmp.resize(bmp.size() - 3000);  // more than the headers: zeros on top
  jpeg.resize(jpeg.size() / 2);
  WriteBytes(Path("short.bmp"), bmp);
  WriteBytes(Path("short.jpg"), jpeg);
  for (const char* name : {"short.bmp", "short.jpg"}) {
    ASSERT_TRUE(Load(Path(name))) << name;
    EXPECT_EQ(loaded_.last->Width(), 64) << name;
    EXPECT_EQ(loaded_.last->Height(), 48) << name;
  }
}

// A few bytes that declare a picture too big to hold are refused before
// anything is allocated, and nothing follows them down the road.
TEST_F(PictureStreamTest, AHugeDeclaredPictureIsRefused) {
  auto bmp_header = [](uint32_t w, uint32_t h) {
    Bytes b(54 + 16, 0);
    const uint32_t fields[][2] = {{2, 54 + 16}, {10, 54}, {14, 40},
                                  {18, w},      {22, h},  {26, 1 | 24 << 16}};
    for (auto [at, v] : fields) std::memcpy(&b[at], &v, 4);
    b[0] = 'B';
    b[1] = 'M';
    return b;
  };
  WriteBytes(Path("over-limit.bmp"), bmp_header(20000, 20000));  // 1.2 GB
  WriteBytes(Path("over-32-bits.bmp"), bmp_header(30000, 30000));
  auto small = Noise(16, 16);
  Save(small.get(), Path("small.jpg"));
  Bytes jpeg = ReadBytes(Path("small.jpg"));
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {         // the frame header
      const uint8_t sides[4] = {0xFF, 0xDC, 0xFF, 0xDC};  // 65500 x 65500
      std::memcpy(&jpeg[i + 5], sides, 4);
      break;
    }
  }
  WriteBytes(Path("huge.jpg"), jpeg);
  const long before = testing::PeakRssKb();
  const struct {
    const char* name;
    const char* refusal;
  } refused[] = {
      {"over-limit.bmp", "20000 x 20000 is larger than the memory limit"},
      {"over-32-bits.bmp", "30000 x 30000 is larger than the memory limit"},
      {"huge.jpg", "65500 x 65500 is larger than the memory limit"},
  };
  for (const auto& r : refused) {
    std::string refusal;
    EXPECT_FALSE(Load(Path(r.name), &refusal)) << r.name;
    EXPECT_EQ(refusal, r.refusal) << r.name;
  }
  EXPECT_LT(testing::PeakRssKb() - before, 64 * 1024) << "KiB of peak memory";
  EXPECT_NE(road::LoadPicture(Path("huge.jpg")).reason(), "");
}

// A progressive JPEG whose bitmap would fit, but not with libjpeg's own
// buffers beside it, fires nothing, where a blank picture of its size once
// went down the road; the loader says why.
TEST_F(PictureStreamTest, AJpegPastTheMemoryLimitFiresNoBlankPicture) {
  auto small = Noise(16, 16);
  WriteBytes(Path("small.ppm"), Ppm(*small));
  ASSERT_EQ(std::system(("cjpeg -progressive '" + Path("small.ppm") + "' > '" +
                         Path("huge.jpg") + "'")
                            .c_str()),
            0);
  Bytes jpeg = ReadBytes(Path("huge.jpg"));
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {         // the frame header
      const uint8_t sides[4] = {0x46, 0x50, 0x46, 0x50};  // 18000 x 18000
      std::memcpy(&jpeg[i + 5], sides, 4);
      break;
    }
  }
  WriteBytes(Path("huge.jpg"), jpeg);
  EXPECT_FALSE(Load(Path("huge.jpg")));
  const std::string refusal = road::LoadPicture(Path("huge.jpg")).reason();
  EXPECT_NE(refusal.find("memory"), std::string::npos) << refusal;
  EXPECT_EQ(Save(small.get(), Path("small.jpg")), 0);
  EXPECT_TRUE(Load(Path("small.jpg")));
  EXPECT_EQ(road::LoadPicture(Path("small.jpg")).reason(), "");
}

// Where the loader and saver run their work. An abandoned load fires
// nothing and leaves no reason; the quality is read through the runner's
// way back, and only by a format that has one.
struct FakeRunner {
  static inline bool abandon = false;
  static inline int runs = 0, stops = 0, call_backs = 0;
  static bool Run(std::function<void()> work, std::function<void()> stop) {
    ++runs;
    if (abandon) {
      if (stop) stop();
      ++stops;
      return false;
    }
    work();
    return true;
  }
  static void CallBack(const std::function<void()>& call) {
    ++call_backs;
    call();
  }
};

TEST_F(PictureStreamTest, TheWorkRunsWhereTheRunnerSays) {
  loader_.Runner = saver_.Runner = {&FakeRunner::Run, &FakeRunner::CallBack};
  auto picture = Noise(8, 8);
  picture->SaveToFile(Path("p.bmp"));
  EXPECT_TRUE(Load(Path("p.bmp")));
  EXPECT_EQ(Save(picture.get(), Path("p.png")), 0);
  EXPECT_EQ(FakeRunner::call_backs, 0) << "PNG has no quality";
  EXPECT_EQ(Save(picture.get(), Path("p.jpg")), 0);
  EXPECT_EQ(FakeRunner::call_backs, 1);
  EXPECT_EQ(FakeRunner::runs, 3);

  FakeRunner::abandon = true;
  TData data = TData::String(Path("p.bmp"));
  loader_.Load(data, 0);
  EXPECT_TRUE(data.IsNull());
  EXPECT_EQ(loaded_.count, 1);
  EXPECT_EQ(FakeRunner::stops, 1);
  EXPECT_EQ(Save(picture.get(), Path("q.jpg")), ECANCELED);
  FakeRunner::abandon = false;
  EXPECT_EQ(Names(), (std::vector<std::string>{"p.bmp", "p.jpg", "p.png"}));
}

// A decode asked to stop gives up at libjpeg's next progress call: a whole
// progressive picture, many scans over every block, comes back stopped.
TEST_F(PictureStreamTest, AJpegDecodeStopsWhenAsked) {
  auto picture = Noise(512, 512);
  WriteBytes(Path("noise.ppm"), Ppm(*picture));
  ASSERT_EQ(std::system(("cjpeg -progressive '" + Path("noise.ppm") + "' > '" +
                         Path("noise.jpg") + "'")
                            .c_str()),
            0);
  Result<road::Input> input = road::OpenInput(Path("noise.jpg"));
  ASSERT_TRUE(input.ok());
  std::unique_ptr<PictureReader> reader = input->Reader();
  ASSERT_TRUE(reader->ReadHeader({}).ok());
  std::atomic<bool> stop{true};
  DecodeRequest request;
  request.stop = &stop;
  EXPECT_EQ(reader->Decode(request).reason(), kStopped);
  EXPECT_EQ(road::LoadPicture(Path("noise.jpg"), &stop).reason(), kStopped);
  stop = false;
  EXPECT_TRUE(road::LoadPicture(Path("noise.jpg"), &stop).ok());
}

TEST_F(PictureStreamTest, TheFileNameSettingStandsBehindTheEvent) {
  auto picture = Noise(2, 2);
  picture->SaveToFile(Path("set.bmp"));
  loader_.FileNameSetting = Path("set.bmp");
  TData data = TData::String(Path("missing.bmp"));
  loader_.Load(data, 0);
  EXPECT_EQ(loaded_.count, 1) << "a setting that is given wins";
  EXPECT_EQ(data.Type(), DataKind::String) << "and leaves the event alone";
}

TEST_F(PictureStreamTest, BmpOutputIsHeadersAndPaddedRows) {
  auto picture = Noise(601, 7);  // 1803 bytes a row, padded to 1804
  Save(picture.get(), Path("out.bmp"));
  const Bytes file = ReadBytes(Path("out.bmp"));
  ASSERT_EQ(file.size(), 54u + 1804u * 7u);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &file[at], 4);
    return v;
  };
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(u32(2), 54u + 1804u * 7u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 601u);
  EXPECT_EQ(u32(22), 7u) << "positive height: bottom row first";
  EXPECT_EQ(file[28] | file[29] << 8, 24);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_TRUE(std::equal(file.begin() + 54, file.end(), picture->DibBits()));
}

// The quality comes from the edit when the JPEG is written; its low 8 bits
// are the codec's quality, which libjpeg clamps to 1..100.
TEST_F(PictureStreamTest, JpegOutputIsCjpegsAtTheQualityRead) {
  auto picture = Noise(33, 17);
  const struct {
    const char* text;
    int cjpeg_quality;
  } cases[] = {
      {"70", 70},  {"1", 1},     {"100", 100}, {"", 1},    // empty: 0
      {"300", 44}, {"356", 100}, {"255", 100}, {"x5", 1},  // not digits: 0
  };
  for (const auto& c : cases) {
    edit_.text = c.text;
    Save(picture.get(), Path("q.jpg"));
    EXPECT_EQ(ReadBytes(Path("q.jpg")), Cjpeg(*picture, c.cjpeg_quality))
        << "quality text \"" << c.text << "\"";
  }
}

// The saver writes the PNG encoder's bytes, so the converter and the window
// give the same file; the quality plays no part in it.
TEST_F(PictureStreamTest, PngOutputIsTheEncodersBytes) {
  auto picture = Noise(33, 17);
  const Bytes want = testing::Encoded(png::Encode(*picture));
  for (const char* quality : {"70", "1", ""}) {
    edit_.text = quality;
    Save(picture.get(), Path("q.png"));
    EXPECT_EQ(ReadBytes(Path("q.png")), want) << quality;
  }
}

// WebP takes the quality byte the JPEG writer takes, at most 100.
TEST_F(PictureStreamTest, WebpOutputIsTheEncodersAtTheQualityRead) {
  auto picture = Noise(33, 17);
  const struct {
    const char* text;
    int quality;
  } cases[] = {{"70", 70}, {"1", 1}, {"300", 44}, {"", 0}, {"200", 100}};
  for (const auto& c : cases) {
    edit_.text = c.text;
    Save(picture.get(), Path("q.webp"));
    EXPECT_EQ(ReadBytes(Path("q.webp")),
              testing::Encoded(webp::Encode(*picture, c.quality)))
        << c.text;
  }
}

// Told not to replace, every writer leaves a file already under the name as
// it was and says so.
TEST_F(PictureStreamTest, AnExistingFileIsKeptWhenReplacingIsOff) {
  auto picture = Noise(9, 7);
  saver_.ReplaceExisting = false;
  for (const char* name : {"k.jpg", "k.bmp", "k.png", "k.webp"}) {
    WriteBytes(Path(name), {'o', 'l', 'd'});
    EXPECT_EQ(Save(picture.get(), Path(name)), EEXIST) << name;
    EXPECT_EQ(ReadBytes(Path(name)), (Bytes{'o', 'l', 'd'})) << name;
  }
}

TEST_F(PictureStreamTest, SaveWritesOnlyTheFormatsItKnows) {
  auto picture = Noise(8, 8);
  Save(picture.get(), Path("upper.JPEG"));
  EXPECT_EQ(ReadBytes(Path("upper.JPEG")), Cjpeg(*picture, 70));
  Save(picture.get(), Path("other.gif"));
  Save(picture.get(), Path("none"));
  Save(picture.get(), Path("my.jpg.d/x"));
  Save(nullptr, Path("nothing.bmp"));
  auto empty = NewBitmap(0, 0);
  Save(empty.get(), Path("empty.bmp"));
  Save(empty.get(), Path("empty.jpg"));
  EXPECT_EQ(Names(), std::vector<std::string>{"upper.JPEG"});
}

// Before any picture arrives the holder answers an empty one, and saving it
// writes no file.
TEST_F(PictureStreamTest, SavingTheEmptyHolderWritesNoFile) {
  ImageHolder holder;
  saver_.Picture = MakeLink<&ImageHolder::CurrentBitmap>(holder);
  TData data = TData::String(Path("first.bmp"));
  saver_.Save(data, 1);
  EXPECT_TRUE(Names().empty());
}

TEST_F(PictureStreamTest, SavingOverAFileKeepsItsPermissionBits) {
  WriteBytes(Path("old.bmp"), Bytes(2000000, 'x'));
  ASSERT_EQ(chmod(Path("old.bmp").c_str(), 0604), 0);
  auto picture = Noise(10, 10);
  Save(picture.get(), Path("old.bmp"));
  EXPECT_EQ(ReadBytes(Path("old.bmp")).size(), 54u + 32u * 10u);
  struct stat st;
  ASSERT_EQ(stat(Path("old.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(Names(), std::vector<std::string>{"old.bmp"});
}

// No way through Save leaves a half-written or emptied file where a good
// one stood, and none leaves stray files beside it.
TEST_F(PictureStreamTest, AFailedSaveLeavesTheOldFileAsItWas) {
  const Bytes good(5000, 'g');
  WriteBytes(Path("keep.bmp"), good);
  WriteBytes(Path("keep.jpg"), good);
  auto picture = Noise(600, 400);
  {
    FileSizeLimit disk_full(20000);
    Save(picture.get(), Path("keep.bmp"));
    Save(picture.get(), Path("keep.jpg"));
    Save(picture.get(), Path("new.bmp"));
  }
  // Too wide for libjpeg: encoding fails before any byte is written.
  auto too_wide = NewDibBitmap(65501, 1, PixelFormat::Bits24);
  Save(too_wide.get(), Path("keep.jpg"));
  // Nowhere to write.
  Save(picture.get(), Path("no/such/folder/x.jpg"));
  EXPECT_EQ(ReadBytes(Path("keep.bmp")), good);
  EXPECT_EQ(ReadBytes(Path("keep.jpg")), good);
  EXPECT_EQ(Names(), (std::vector<std::string>{"keep.bmp", "keep.jpg"}));

  if (geteuid() != 0) {  // a read-only folder does not stop root
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    Save(picture.get(), Path("keep.bmp"));
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    EXPECT_EQ(ReadBytes(Path("keep.bmp")), good);
  }
  // The same saves with room to write succeed.
  Save(picture.get(), Path("keep.bmp"));
  EXPECT_EQ(ReadBytes(Path("keep.bmp")).size(), 54u + 1800u * 400u);
}

TEST(CmykTest, FourSamplesBecomeBlueGreenRed) {
  auto b = NewDibBitmap(3, 1, PixelFormat::Bits32);
  auto fill = [&] {
    const uint8_t samples[12] = {0,   0,   0,   0,     // no ink / no light
                                 255, 255, 255, 255,   // full ink / all light
                                 200, 100, 50,  128};  // mixed
    std::memcpy(b->ScanLine(0), samples, 12);
  };
  auto pixel = [&](int x) {
    const uint8_t* p = b->ScanLine(0) + 4 * x;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  using V = std::vector<int>;
  fill();
  CmykToBgr(*b);  // ink: red = (255 - c) (255 - k) / 255
  EXPECT_EQ(pixel(0), (V{255, 255, 255, 0}));
  EXPECT_EQ(pixel(1), (V{0, 0, 0, 0}));
  EXPECT_EQ(pixel(2), (V{102, 77, 27, 0}));
  fill();
  InvertedCmykToBgr(*b);  // light: red = c k / 255
  EXPECT_EQ(pixel(0), (V{0, 0, 0, 0}));
  EXPECT_EQ(pixel(1), (V{255, 255, 255, 0}));
  EXPECT_EQ(pixel(2), (V{25, 50, 100, 0}));
  auto rgb = NewDibBitmap(1, 1, PixelFormat::Bits24);
  rgb->ScanLine(0)[0] = 7;
  CmykToBgr(*rgb);  // not four-channel: left alone
  EXPECT_EQ(rgb->ScanLine(0)[0], 7);
}

// A 16 x 8 JPEG of four channels, every sample 255, with or without the
// Adobe segment libjpeg writes after the start of the file.
Bytes FlatCmykJpeg(bool adobe) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_CMYK);
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  Bytes row(4 * 16, 255);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  free(out);
  return bytes;
}

// Samples of 255 are no ink when inverted (white) and full ink when not
// (black); libjpeg's reading of the header decides which.
TEST_F(PictureStreamTest, AnAdobeSegmentBeforeTheScanMeansInvertedCmyk) {
  const Bytes adobe = FlatCmykJpeg(true);
  const Bytes plain = FlatCmykJpeg(false);
  ASSERT_NE(adobe, plain);
  // The same segment after the scan, just before the end marker, comes too
  // late to tell how the samples are stored.
  Bytes late = plain;
  const Bytes app14 = {0xFF, 0xEE, 0,   14, 'A', 'd', 'o', 'b',
                       'e',  0,    100, 0,  0,   0,   0,   0};
  late.insert(late.end() - 2, app14.begin(), app14.end());
  const struct {
    const char* name;
    const Bytes* bytes;
    uint8_t value;  // of blue, green and red
  } cases[] = {
      {"adobe.jpg", &adobe, 255},
      {"plain.jpg", &plain, 0},
      {"late.jpg", &late, 0},
  };
  for (const auto& c : cases) {
    WriteBytes(Path(c.name), *c.bytes);
    ASSERT_TRUE(Load(Path(c.name))) << c.name;
    ASSERT_EQ(loaded_.last->GetPixelFormat(), PixelFormat::Bits32) << c.name;
    const uint8_t* p = loaded_.last->ScanLine(3) + 4 * 7;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4),
              (std::vector<uint8_t>{c.value, c.value, c.value, 0}))
        << c.name;
  }
}

}  // namespace
}  // namespace vistamorph
