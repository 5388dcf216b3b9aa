// Every text that names the formats says what the format table says: the
// desktop entry, the metainfo, both manuals, the README, the About box and
// the converter's --help. A format added to the table and left out of one of
// them fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "road/formats.h"

namespace vistamorph {
namespace {

// Without VM_SOURCE_DIR the path is taken from the current folder, so the tests also work when run
// from the top of the source tree.
std::string Source(const std::string& relative) {
  const char* root = std::getenv("VM_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

// Read as binary, so line ends and Windows-1251 bytes arrive unchanged. EXPECT rather than ASSERT,
// which cannot be used in a function that returns a value; an unreadable file is reported and
// gives an empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lower-case ASCII, troff's font changes and escaped dashes dropped, every
// run of blanks and line ends one space: a list found across a line break.
std::string Flat(std::string_view text) {
  // For example "\fIHEIC\fR,\n  or" becomes "heic, or". Blanks at the start vanish, while a run at
  // the end leaves one space.
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 2 < text.size() && text[i + 1] == 'f') {
      i += 2;  // \fI, \fR, \fB
      continue;
    }
    // Only the backslash is dropped; the dash is added on the next round.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
      continue;
    }
    // Only ASCII letters are folded. Bytes of Cyrillic text, UTF-8 or Windows-1251, pass as they
    // are, so Russian words must match in case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    flat += c;
  }
  return flat;
}

// "a, b, c or d" of the table's formats that `keep` keeps, by their codes.
template <class Keep>
std::string List(Keep keep, std::string_view last) {
  // The codes keep the table's order, so a text must list the formats in that order as well as
  // name them.
  std::vector<std::string_view> codes;
  for (const PictureFormat& format : PictureFormats()) {
    if (keep(format)) codes.push_back(format.code);
  }
  std::string text;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) {
      // The last code gets the word instead of a comma: two codes give "a or b", and a single code
      // stands alone.
      text += i + 1 == codes.size() ? " " + std::string(last) + " " : ", ";
    }
    text += codes[i];
  }
  return text;
}

bool Any(const PictureFormat&) { return true; }
// A format without a writer can be opened but not saved, so it belongs in the lists of what is
// read and not in those of what is written.
bool Written(const PictureFormat& format) { return format.write != nullptr; }
bool Sniffed(const PictureFormat& format) { return !format.magic.empty(); }

// The one line that begins with `key`, e.g. "MimeType=".
std::string LineOf(const std::string& text, const std::string& key) {
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at the start of the line. The "=" in a
    // key matters too: "Comment=" does not find "Comment[ru]=".
    if (line.rfind(key, 0) == 0) return line;
  }
  ADD_FAILURE() << "no line " << key;
  return "";
}

// The NAME line of a manual: the one after ".SH NAME" or "[name]".
std::string NameLine(const std::string& text) {
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == ".SH NAME" || line == "[name]") {
      // Reads on from the same stream, so this is the line right after the heading.
      std::getline(lines, line);
      return line;
    }
  }
  ADD_FAILURE() << "no NAME line";
  return "";
}

// Both sides go through Flat, so the expected part may be written with capitals, font changes or
// line breaks. A macro, so that a failure is reported at the caller's line. `part` is evaluated
// again for the failure message and must have no side effects.
#define EXPECT_HOLDS(text, part) \
  EXPECT_NE(Flat(text).find(Flat(part)), std::string::npos) << (part)

TEST(FormatTextsTest, TheDesktopEntryOpensAndNamesEveryFormat) {
  const std::string entry =
      ReadText(Source("data/org.vistamorph.Vistamorph.desktop"));
  EXPECT_HOLDS(LineOf(entry, "Comment="), List(Written, "or"));
  EXPECT_HOLDS(LineOf(entry, "Comment[ru]="), List(Written, "или"));
  const std::string types = LineOf(entry, "MimeType=");
  const std::string keywords = LineOf(entry, "Keywords=");
  const std::string keywords_ru = LineOf(entry, "Keywords[ru]=");
  for (const PictureFormat& format : PictureFormats()) {
    // A format with no media types would skip the loop below and pass unchecked.
    ASSERT_FALSE(format.media_types.empty()) << format.code;
    for (std::string_view type : format.media_types) {
      // The delimiters on both sides make it a whole entry, not a piece of a longer type. In
      // "MimeType=image/png;image/jpeg;" the first type is found after "=", the second after ";".
      // The last entry needs its semicolon too.
      EXPECT_TRUE(
          types.find("=" + std::string(type) + ";") != std::string::npos ||
          types.find(";" + std::string(type) + ";") != std::string::npos)
          << type;
    }
    // Keywords are matched as whole entries in the same way, and in the case of the code, since
    // these lines do not go through Flat.
    const std::string word = ";" + std::string(format.code) + ";";
    const std::string first = "=" + std::string(format.code) + ";";
    EXPECT_TRUE(keywords.find(word) != std::string::npos ||
                keywords.find(first) != std::string::npos)
        << format.code;
    EXPECT_TRUE(keywords_ru.find(word) != std::string::npos ||
                keywords_ru.find(first) != std::string::npos)
        << format.code;
  }
}

TEST(FormatTextsTest, TheMetainfoNamesEveryFormat) {
  const std::string metainfo =
      ReadText(Source("data/org.vistamorph.Vistamorph.metainfo.xml"));
  // The closing tag pins the end of the list, so another format named after the last one would
  // fail.
  EXPECT_HOLDS(metainfo, List(Written, "or") + "</summary>");
  EXPECT_HOLDS(metainfo, List(Written, "или") + "</summary>");
  EXPECT_HOLDS(metainfo, "(" + List(Any, "and") + " files");
  for (const PictureFormat& format : PictureFormats()) {
    for (std::string_view type : format.media_types) {
      EXPECT_HOLDS(metainfo,
                   "<mediatype>" + std::string(type) + "</mediatype>");
    }
  }
}

TEST(FormatTextsTest, BothManualsNameEveryFormat) {
  const std::string window = ReadText(Source("data/man/vistamorph.1"));
  const std::string convert =
      ReadText(Source("data/man/vistamorph-convert.h2m"));
  EXPECT_HOLDS(NameLine(window), "save them as " + List(Written, "or"));
  EXPECT_HOLDS(NameLine(convert), "save them as " + List(Written, "or"));
  EXPECT_HOLDS(window, "Each " + List(Any, "or") + " file");
  for (std::string_view extension : ReadableExtensions()) {
    // Flat removes the font changes from both sides, so it is the bare extension that is looked
    // for, in whichever font.
    EXPECT_HOLDS(window, "\\fI" + std::string(extension) + "\\fR");
  }
  // The converter's manual is its --help, below.
}

TEST(FormatTextsTest, TheReadmeNamesEveryFormat) {
  const std::string readme = ReadText(Source("README.md"));
  EXPECT_HOLDS(readme, "saves them as " + List(Written, "or"));
  EXPECT_HOLDS(readme, "Drag " + List(Any, "or") + " files");
  EXPECT_HOLDS(readme, "first bytes name " + List(Sniffed, "or"));
  EXPECT_HOLDS(readme, "writes " + List(Written, "or"));
  EXPECT_HOLDS(readme, "\"Open With\" for " + List(Any, "and") + " files");
  std::string codes;
  for (const PictureFormat& format : PictureFormats()) {
    if (!Written(format)) continue;
    // Builds the choice as the command line shows it, "a|b|c"; the backquotes below pin both of
    // its ends.
    codes += (codes.empty() ? "" : "|") + std::string(format.code);
  }
  EXPECT_HOLDS(readme, "`-f " + codes + "`");
  for (std::string_view extension : ReadableExtensions()) {
    // The closing backquote keeps a short extension from being found as the front part of a longer
    // one.
    EXPECT_HOLDS(readme, "`" + std::string(extension) + "`");
  }
}

// Windows-1251 bytes: the one Russian word of the lists is "и" (0xE8).
TEST(FormatTextsTest, TheAboutBoxNamesEveryFormatInRussian) {
  // This is the source file, not the embedded copy. The format codes are plain ASCII, so they read
  // the same in Windows-1251, and Flat closes up the blanks that centre the lines.
  const std::string about = ReadText(Source("resources/str1.bin"));
  EXPECT_HOLDS(about, List(Any, "\xE8"));
  EXPECT_HOLDS(about, "\xE2 " + List(Written, "\xE8"));  // "в ..."
}

TEST(FormatTextsTest, TheConvertersHelpNamesEveryFormat) {
  const char* convert = std::getenv("VM_CONVERT");
  ASSERT_NE(convert, nullptr);
  // pclose is the deleter, so the pipe is closed and the child waited for even when an assertion
  // leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen((std::string(convert) + " --help").c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::string help;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    help.append(buffer, got);
  }
  // The help may wrap and align its columns freely, since Flat makes each run of blanks and line
  // ends one space.
  EXPECT_HOLDS(help, "Resizes each " + List(Any, "or") + " picture");
  EXPECT_HOLDS(help, "first bytes name " + List(Sniffed, "or"));
  EXPECT_HOLDS(help, "--format FORMAT " + List(Written, "or"));
  // The same joining as in List, but over file extensions, of which a format may have several,
  // instead of codes.
  std::string extensions;
  const std::vector<std::string_view> written = WritableExtensions();
  for (size_t i = 0; i < written.size(); ++i) {
    if (i > 0) extensions += i + 1 == written.size() ? " or " : ", ";
    extensions += written[i];
  }
  EXPECT_HOLDS(help, "the one input; " + extensions);
}

}  // namespace
}  // namespace vistamorph
