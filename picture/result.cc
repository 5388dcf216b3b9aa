/*
 * Builds the wording of read failures; only cut-off byte counts get commas, through GroupedNumber.
 */
#include "picture/result.h"

#include <string>

namespace vistamorph {

std::string GroupedNumber(int64_t n) {
  // Counted as unsigned, so that the most negative value has its digits too.
  const bool negative = n < 0;
  // Negating the lowest int64_t would overflow, so the two's complement is taken unsigned: -1234
  // gives 1233 + 1 = 1234.
  uint64_t magnitude =
      negative ? ~static_cast<uint64_t>(n) + 1 : static_cast<uint64_t>(n);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 at i = 1 and i =
    // 4, with 6 and 3 left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

namespace reason {

std::string CutOff(const std::string& what, int64_t have, int64_t need) {
  return what + " cut off after " + GroupedNumber(have) + " of " +
         GroupedNumber(need) + " bytes";
}

std::string TooBig(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) +
         " is larger than the memory limit";
}

std::string Unsupported(const std::string& field, int64_t value) {
  return field + " " + std::to_string(value) + " is not supported";
}

}  // namespace reason

}  // namespace vistamorph
