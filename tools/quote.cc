/*
 * Scans text character by character and rewrites what a shell or terminal would act on. QuoteName
 * looks for the first byte that needs quoting and then hands the whole name to QuoteAlways, so a
 * name comes back either untouched or quoted from its start. Both judge non-ASCII bytes through
 * PrintableLength, which relies on Utf8Sequence to tell characters from stray bytes. Nothing is
 * kept between calls.
 */
#include "tools/quote.h"

#include <cstdint>
#include <cstdio>

namespace vistamorph::convert {
namespace {

// Bytes the shell reads as they are, anywhere in a word.
bool IsPlain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '@':
    case '_':
    case '#':
    case '~':
      return true;
    default:
      return false;
  }
}

// Marks and overrides that turn the text after them around: a name could
// show as another, or hide what follows it.
bool IsBidiControl(uint32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

size_t Utf8Sequence(std::string_view text, size_t at, uint32_t* code) {
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  // Reads without a bounds check, so `at` must be below text.size().
  const unsigned char lead = byte(at);
  size_t length;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    *code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    *code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    *code = lead & 0x07;
  } else {
    return 0;
  }
  // Subtracting keeps the test free of overflow, and it must precede the loop, which reads length
  // - 1 bytes further.
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    *code = *code << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by length: E0 80 AF decodes to 0x2F, below 0x800, and is refused as overlong.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < kSmallest[length] || *code > 0x10FFFF ||
      (*code >= 0xD800 && *code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

namespace {

// The length of the printable UTF-8 character at `at`, or 0 for a byte that
// must be escaped (a control character, no UTF-8, or a C1 control, which
// some terminals obey as well).
size_t PrintableLength(const std::string& text, size_t at) {
  uint32_t code = 0;
  const size_t length = Utf8Sequence(text, at, &code);
  if (length == 0 || code < 0x20 || code == 0x7F ||
      (code >= 0x80 && code < 0xA0) || IsBidiControl(code)) {
    // Refuses the whole character, yet callers step one byte: for C2 9B the lead is escaped, then
    // 9B fails as a stray continuation, giving \302\233.
    return 0;
  }
  return length;
}

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
}

}  // namespace

std::string QuoteAlways(const std::string& text) {
  std::string out = "'";
  bool escaping = false;  // inside $'...'
  for (size_t at = 0; at < text.size();) {
    const size_t length = PrintableLength(text, at);
    if (length == 0) {
      // Closes the plain quotes and opens $'...' once per run of escaped bytes; a, newline, b
      // becomes 'a'$'\n''b'.
      if (!escaping) out += "'$'";
      escaping = true;
      AppendEscape(out, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (escaping) out += "''";
    escaping = false;
    if (text[at] == '\'') {
      // Nothing can be escaped inside single quotes, so they close, a backslashed quote follows,
      // and they reopen.
      out += "'\\''";
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  // Ends whichever quoting is open, since both forms close with the same character.
  out += "'";
  return out;
}

std::string QuoteName(const std::string& name) {
  // IsPlain accepts # and ~, which are special to the shell at the front of a word, so the first
  // byte is tested here.
  if (name.empty() || name[0] == '#' || name[0] == '~') {
    return QuoteAlways(name);
  }
  for (size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c >= 0x80) {
      const size_t length = PrintableLength(name, at);
      if (length == 0) return QuoteAlways(name);
      at += length;
      continue;
    }
    if (!IsPlain(c)) return QuoteAlways(name);
    ++at;
  }
  return name;
}

}  // namespace vistamorph::convert
