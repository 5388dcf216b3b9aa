/*
 * Checks the embedded resources at three depths: the lookup by type and name, the layout of the
 * raw bytes, and the pixels the two loaders make of them. Most checks begin with FindResource,
 * whose span Bytes copies into a string that can be searched and compared. The last two tests
 * leave the process: one writes the pictures out for ImageMagick, the other runs the drawing
 * script and compares its output with the committed and the embedded bytes. They need `convert`,
 * `python3` and VM_SOURCE_DIR in the environment, and each works in a temporary folder of its own.
 */
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/surface.h"

namespace vistamorph::resources {
namespace {

namespace fs = std::filesystem;

// Built from a range, not from a C string, so zero bytes inside the resource are kept and counted.
std::string Bytes(std::span<const uint8_t> span) {
  return std::string(span.begin(), span.end());
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// check for emptiness before they compare two files.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path SourceDir() {
  const char* dir = std::getenv("VM_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) / "resources" : fs::path();
}

// Runs `command` and answers its standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  size_t n;
  // A short read is not the end: the loop runs until fread returns 0, when the command has closed
  // its output.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  pclose(pipe);
  return out;
}

// Splits at CR LF pairs and keeps empty lines, so n pairs give n + 1 lines: "a\r\n\r\nb" gives
// "a", "" and "b". A lone CR or LF stays inside its line, where the caller looks for it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    // On the last line `end` is npos; the count is then huge and substr cuts it to what remains.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

TEST(ResourcesTest, NamesMatchRegardlessOfCaseAndTypeMatters) {
  for (const char* name : {"Str1", "STR1", "str1"}) {
    EXPECT_EQ(FindResource(kTextType, name).size(), 883u) << name;
  }
  EXPECT_TRUE(FindResource(kTextType, "Str2").empty());
  EXPECT_TRUE(FindResource(kBitmapType, "Str1").empty());
  // The front part of a name is not a match.
  EXPECT_TRUE(FindResource(kTextType, "Str").empty());
  EXPECT_EQ(LoadBitmapResource("ICON0"), nullptr);
  EXPECT_EQ(LoadIconResource("BITMAP0").width, 0);
}

// The About text as bytes: 883 with the one zero at the end, 23 lines
// joined by CR LF, every character a Windows-1251 one.
TEST(ResourcesTest, AboutTextIsTwentyThreeWindows1251Lines) {
  const std::string text = Bytes(FindResource(kTextType, "Str1"));
  ASSERT_EQ(text.size(), 883u);
  EXPECT_EQ(text.back(), '\0');
  // The closing zero is taken off first, so that the search below finds only a zero inside the
  // text.
  const std::string body = text.substr(0, text.size() - 1);
  EXPECT_EQ(body.find('\0'), std::string::npos);
  const std::vector<std::string> lines = Lines(body);
  ASSERT_EQ(lines.size(), 23u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    // Unsigned, because the Cyrillic bytes are above 0x7F and would be negative in a signed char,
    // failing the 0x20 test. 0x98 is the one code Windows-1251 leaves unassigned.
    for (unsigned char c : line) {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F && c != 0x98) << int{c};
    }
  }
  EXPECT_EQ(lines[0], std::string(31, ' ') + "Vistamorph v 1.0");
  // Our lines: the licence's terms, the authors in Russian, and the folder
  // where the README and the licence are installed.
  for (int i : {1, 12, 18, 20}) EXPECT_EQ(lines[i], "") << i;
  EXPECT_NE(lines[13].find("MIT"), std::string::npos);
  EXPECT_NE(lines[19].find("\xEA\xEE\xEC\xE0\xED\xE4\xE0 Vistamorph"),
            std::string::npos);  // "команда" in Windows-1251
  EXPECT_NE(lines[21].find("/usr/share/doc/vistamorph"), std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("README"), std::string::npos) << line;
    EXPECT_EQ(line.find("team"), std::string::npos) << line;
  }
  for (int i = 13; i < 23; ++i) {
    if (lines[i].empty()) continue;
    EXPECT_EQ(lines[i][0], ' ') << i;  // centred by leading blanks
    EXPECT_NE(lines[i].back(), ' ') << i;
  }
}

TEST(ResourcesTest, AboutButtonPictureIsA32BitBottomUpBitmap) {
  const std::string bmp = Bytes(FindResource(kBitmapType, "BITMAP0"));
  // File header, info header, then 101 x 28 pixels of 4 bytes. A row is 404 bytes, already a
  // multiple of four, so there is no row padding to count.
  ASSERT_EQ(bmp.size(), 14u + 40u + 11312u);
  // Reads a little-endian number: bytes 30 2C 00 00 (hex) give 0x2C30, which is 11312. Going
  // through uint8_t first stops a char above 0x7F from being sign-extended over the higher bytes.
  auto u32 = [&bmp](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24;
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u32(18), 101u);  // width
  EXPECT_EQ(u32(22), 28u);   // height, positive: rows bottom first
  // The bit count is only 16 bits wide; the upper half of this read belongs to the compression
  // field at 30, so it is masked off.
  EXPECT_EQ(u32(28) & 0xFFFF, 32u);
  EXPECT_EQ(u32(30), 0u);  // uncompressed
  EXPECT_EQ(u32(34), 11312u);
  // Starts at the fourth byte of the first pixel, just past the 54 bytes of headers, and steps a
  // pixel at a time.
  for (size_t i = 54 + 3; i < bmp.size(); i += 4) {
    ASSERT_EQ(bmp[i], 0) << i;
  }

  std::unique_ptr<gfx::Surface> surface = LoadBitmapResource("bitmap0");
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->Width(), 101);
  EXPECT_EQ(surface->Height(), 28);
  const uint8_t* bits = surface->Bits();
  EXPECT_EQ(bits[0], 255);  // the top-left pixel, the key colour, is white
  EXPECT_EQ(bits[1], 255);
  EXPECT_EQ(bits[2], 255);
  // The surface's top row is the file's last.
  const size_t last_row = 54 + 27 * 101 * 4;
  // Row 27 of the file starts at 54 + 10908 = 10962. Three bytes are compared: blue, green and
  // red, without the fourth.
  EXPECT_EQ(std::memcmp(bits, bmp.data() + last_row, 3), 0);
}

TEST(ResourcesTest, IconIs48By48WithAlpha) {
  const IconPixels icon = LoadIconResource("icon0");
  ASSERT_EQ(icon.width, 48);
  ASSERT_EQ(icon.height, 48);
  ASSERT_EQ(icon.bgra.size(), 48u * 48u * 4u);
  int clear = 0, opaque = 0, partial = 0;
  // Index 3 is the first pixel's alpha. A value of 128, for example, counts as partial.
  for (size_t i = 3; i < icon.bgra.size(); i += 4) {
    const uint8_t a = icon.bgra[i];
    (a == 0 ? clear : a == 255 ? opaque : partial)++;
  }
  EXPECT_GT(clear, 0);
  EXPECT_GT(opaque, 0);
  EXPECT_GT(partial, 0);       // smooth edges
  EXPECT_EQ(icon.bgra[3], 0);  // the corner is transparent
}

// Other people's decoders read the embedded files as we mean them.
TEST(ResourcesTest, ImageMagickReadsThePictures) {
  const fs::path dir = fs::temp_directory_path() / "vm_resources_test";
  fs::create_directories(dir);
  struct Case {
    uint16_t type;
    const char* name;
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {kBitmapType, "BITMAP0", "b.bmp", "BMP3 101x28 srgb(255,255,255)"},
      {kIconType, "ICON0", "i.ico", "ICO 48x48 srgba(0,0,0,0)"},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / c.file;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before `convert` opens it.
    std::ofstream(path, std::ios::binary)
        << Bytes(FindResource(c.type, c.name));
    // The format has no line end, so the output can be compared whole. If `convert` fails to run,
    // the output is empty and the comparison fails.
    const std::string out =
        Output("convert '" + path.string() +
               "' -format '%m %wx%h %[pixel:p{0,0}]' info: 2>/dev/null");
    EXPECT_EQ(out, c.expected) << c.name;
  }
  fs::remove_all(dir);
}

// The committed files are what the drawing script makes, byte for byte, and
// the build embeds them unchanged.
TEST(ResourcesTest, TheScriptRedrawsTheCommittedFiles) {
  ASSERT_FALSE(SourceDir().empty());
  const fs::path out = fs::temp_directory_path() / "vm_resources_redrawn";
  // Files left by an earlier run must not pass for freshly drawn ones.
  fs::remove_all(out);
  const std::string command = "python3 '" +
                              (SourceDir() / "draw_resources.py").string() +
                              "' --out '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  struct Case {
    uint16_t type;
    const char* name;
    const char* file;
  };
  for (const Case& c : {Case{kIconType, "ICON0", "icon0.ico"},
                        Case{kBitmapType, "BITMAP0", "bitmap0.bmp"},
                        Case{kTextType, "STR1", "str1.bin"}}) {
    const std::string drawn = ReadFile(out / c.file);
    // Without this, a file missing on both sides would compare as equal.
    EXPECT_FALSE(drawn.empty()) << c.file;
    EXPECT_EQ(drawn, ReadFile(SourceDir() / c.file)) << c.file;
    // With the check above, this ties all three together: drawn, committed and embedded.
    EXPECT_EQ(drawn, Bytes(FindResource(c.type, c.name))) << c.file;
  }
  // The desktop's icons are installed beside the program, not embedded; the
  // 48-pixel one is drawn like the window icon.
  for (const char* size : {"16", "24", "32", "48", "64", "128", "256"}) {
    const fs::path icon = fs::path("icons") / (std::string(size) + ".png");
    const std::string drawn = ReadFile(out / icon);
    EXPECT_FALSE(drawn.empty()) << icon;
    EXPECT_EQ(drawn, ReadFile(SourceDir() / icon)) << icon;
  }
  fs::remove_all(out);
}

}  // namespace
}  // namespace vistamorph::resources
