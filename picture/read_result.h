// What a picture reader answers: ok, or the reason there is no picture, in
// plain words that name the field or limit at fault, for the user to read.
#ifndef VISTAMORPH_PICTURE_READ_RESULT_H_
#define VISTAMORPH_PICTURE_READ_RESULT_H_

#include <cstdint>
#include <string>
#include <utility>

namespace vistamorph {

class ReadResult {
 public:
  ReadResult() = default;  // ok

  // A failure, even should `reason` be empty.
  static ReadResult Fail(std::string reason) {
    ReadResult result;
    result.failed_ = true;
    result.reason_ = reason.empty() ? "unreadable" : std::move(reason);
    return result;
  }
  // "<what> cut off after 1,234 of 5,000 bytes": the bytes there are and
  // those the reader needed, both counted from where reading began.
  static ReadResult CutOff(const std::string& what, int64_t have, int64_t need);
  // "40000 x 40000 is larger than the memory limit".
  static ReadResult TooBig(int64_t width, int64_t height);
  // "<field> <value> is not supported", e.g. "BMP compression 4".
  static ReadResult Unsupported(const std::string& field, int64_t value);

  bool ok() const { return !failed_; }
  // Empty when ok.
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

// `n` with its thousands grouped by commas: "1,234,567".
std::string GroupedNumber(int64_t n);

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_READ_RESULT_H_
