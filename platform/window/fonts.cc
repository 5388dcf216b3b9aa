#include "platform/window/fonts.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include "platform/window/internal/qt_convert.h"
#include "platform/window/window_system.h"

namespace vistamorph::window {
int32_t TextWidth(const gfx::Font& font, const std::string& text) {
  return QFontMetrics(ToQFont(font, ScreenDpiY()))
      .horizontalAdvance(QString::fromStdString(text));
}

int32_t LineSpacing(const gfx::Font& font) {
  return QFontMetrics(ToQFont(font, ScreenDpiY())).lineSpacing();
}

std::vector<std::string> WrapText(const gfx::Font& font,
                                  const std::string& text, int32_t width) {
  const QFontMetrics metrics(ToQFont(font, ScreenDpiY()));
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
