// File names and arguments as messages show them: as the shell would read
// them back, so that a name with a line break is still one line and no
// control sequence reaches the terminal.
#ifndef VISTAMORPH_TOOLS_QUOTE_H_
#define VISTAMORPH_TOOLS_QUOTE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vistamorph::convert {

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), its code
// point in `code`; 0 for a byte that starts none (a stray continuation, an
// overlong form, a surrogate, past U+10FFFF, cut off by the text's end).
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t* code);

// The name as it is when the shell would read it so; otherwise in single
// quotes, with a quote inside as '\'' and control characters (the
// bidirectional marks and overrides among them) and bytes that are no UTF-8
// written $'\n' or $'\033' between the quoted parts.
std::string QuoteName(const std::string& name);
// The same, always in quotes.
std::string QuoteAlways(const std::string& text);

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_QUOTE_H_
