#include "platform/window/fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <map>

#include "platform/window/window_system.h"

namespace vistamorph::window {
namespace {

// Faces for the program's two fonts where they are not installed. Each holds
// the Cyrillic letters itself (a face that borrows them from another one
// makes the captions too wide), and each keeps every caption on the lines it
// has: "Размер картинки" on one line of 100 pixels in bold 12 px, the drop
// hint on three lines of 99 in bold 13 px.
struct Substitute {
  const char* name;
  const char* face;
};
constexpr Substitute kSubstitutes[] = {
    {"MS Sans Serif", "Liberation Sans"},
    {"Comic Sans MS", "PT Sans"},
};

QFont QtFont(const FontState& font) {
  QFont f = QApplication::font();
  if (!font.name.empty()) {
    f.setFamilies({QString::fromStdString(ResolveFontFamily(font.name))});
  }
  if (font.height != 0) f.setPixelSize(std::max(1, std::abs(font.height)));
  f.setWeight(font.weight == 0 ? QFont::Normal
                               : static_cast<QFont::Weight>(
                                     std::clamp(font.weight, 1, 1000)));
  f.setItalic(font.italic);
  f.setUnderline(font.underline);
  f.setStrikeOut(font.strike_out);
  return f;
}

}  // namespace

std::string ResolveFontFamily(const std::string& name) {
  static auto* cache = new std::map<std::string, std::string>;
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  EnsureWindowSystem();
  const QStringList families = QFontDatabase::families();
  std::string face = name;
  if (!families.contains(QString::fromStdString(name), Qt::CaseInsensitive)) {
    for (const Substitute& s : kSubstitutes) {
      if (QString::fromUtf8(s.name).compare(QString::fromStdString(name),
                                            Qt::CaseInsensitive) == 0 &&
          families.contains(QString::fromUtf8(s.face))) {
        face = s.face;
      }
    }
  }
  cache->emplace(name, face);
  return face;
}

int32_t FontHeightForSize(uint8_t size, int32_t dpi) {
  return -((static_cast<int32_t>(size) * dpi + 36) / 72);
}

int32_t TextWidth(const FontState& font, const std::string& text) {
  EnsureWindowSystem();
  return QFontMetrics(QtFont(font))
      .horizontalAdvance(QString::fromStdString(text));
}

int32_t LineSpacing(const FontState& font) {
  EnsureWindowSystem();
  return QFontMetrics(QtFont(font)).lineSpacing();
}

std::vector<std::string> WrapText(const FontState& font,
                                  const std::string& text, int32_t width) {
  EnsureWindowSystem();
  const QFontMetrics metrics(QtFont(font));
  std::vector<std::string> lines;
  const QString all = QString::fromStdString(text);
  QStringList paragraphs = all.split('\n');
  for (QString t : paragraphs) {
    if (t.endsWith('\r')) t.chop(1);
    const int n = static_cast<int>(t.size());
    if (n == 0) {
      lines.push_back(std::string());
      continue;
    }
    int start = 0;
    while (start < n) {
      // Take whole words while the line, its trailing blanks aside, fits; a
      // word wider than the line stands alone.
      int end = -1;
      int scan = start;
      while (scan < n) {
        int word = scan;
        while (word < n && t[word] == ' ') ++word;
        int word_end = word;
        while (word_end < n && t[word_end] != ' ') ++word_end;
        if (word_end == word) break;  // only blanks are left
        if (metrics.horizontalAdvance(t.mid(start, word_end - start)) > width) {
          if (end < 0) end = word_end;
          break;
        }
        end = word_end;
        scan = word_end;
      }
      if (end < 0) end = n;
      lines.push_back(t.mid(start, end - start).toStdString());
      start = end;
      while (start < n && t[start] == ' ') ++start;
    }
  }
  return lines;
}

}  // namespace vistamorph::window
