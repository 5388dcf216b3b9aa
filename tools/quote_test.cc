#include "tools/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace vistamorph::convert {
namespace {

TEST(QuoteTest, NamesReadBackByTheShellOnOneLine) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"photo-600x400.jpg", "photo-600x400.jpg"},
      {"my.pics/a_b,c+d%e@f:g~", "my.pics/a_b,c+d%e@f:g~"},
      {"Фото ünï.bmp", "'Фото ünï.bmp'"},  // the blank, not the letters
      {"Фото.bmp", "Фото.bmp"},
      {"", "''"},
      {"#1.bmp", "'#1.bmp'"},
      {"~x.bmp", "'~x.bmp'"},
      {"a b", "'a b'"},
      {"it's.pcx", "'it'\\''s.pcx'"},
      {"$(rm).bmp", "'$(rm).bmp'"},
      {"a\nb.bmp", "'a'$'\\n''b.bmp'"},
      {"\nb", "''$'\\n''b'"},
      {"a\n", "'a'$'\\n'"},
      {"\x1b[31mred\t\r", "''$'\\033''[31mred'$'\\t\\r'"},
      {"del\x7f", "'del'$'\\177'"},
      // No UTF-8: a lone continuation, an overlong slash, a surrogate, a cut
      // sequence, and a C1 control (CSI) that terminals may obey.
      {"\x80x", "''$'\\200''x'"},
      {"\xc0\xaf", "''$'\\300\\257'"},
      {"\xed\xa0\x80", "''$'\\355\\240\\200'"},
      {"ab\xe2\x82", "'ab'$'\\342\\202'"},
      {"\xc2\x9b"
       "2J",
       "''$'\\302\\233''2J'"},
      {"\xf0\x9f\x98\x80.jpg", "\xf0\x9f\x98\x80.jpg"},
      // Bidirectional controls would show the name turned around: the
      // right-to-left override, an isolate, a mark; the letters of a
      // right-to-left script stay.
      {"a\xe2\x80\xaegpj.exe", "'a'$'\\342\\200\\256''gpj.exe'"},
      {"\xe2\x81\xa6x\xe2\x81\xa9",
       "''$'\\342\\201\\246''x'$'\\342\\201\\251'"},
      {"\xe2\x80\x8f\xd8\x9c", "''$'\\342\\200\\217\\330\\234'"},
      {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.jpg",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteName(c.name), c.shown) << c.name;
  }
  EXPECT_EQ(QuoteAlways("plain"), "'plain'");
  EXPECT_EQ(QuoteAlways("x\ny"), "'x'$'\\n''y'");
}

}  // namespace
}  // namespace vistamorph::convert
