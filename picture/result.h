// What every reader and writer of the picture road answers: a value, or the
// reason there is none in plain words that name the field or limit at fault,
// for the user to read. A reader whose data ran out may still give what it
// read: a partial value, with the reason saying how much is there.
#ifndef VISTAMORPH_PICTURE_RESULT_H_
#define VISTAMORPH_PICTURE_RESULT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vistamorph {

// The value of a result that carries nothing but its success.
struct Done {};

// A failure on its way up: becomes a failed Result of any value type.
struct Failure {
  std::string reason;
  int error = 0;  // the system's error number where the system refused
};

// `n` with its thousands grouped by commas: "1,234,567".
std::string GroupedNumber(int64_t n);

namespace reason {
// "<what> cut off after 1,234 of 5,000 bytes": the bytes there are and those
// the reader needed, both counted from where reading began.
std::string CutOff(const std::string& what, int64_t have, int64_t need);
// "40000 x 40000 is larger than the memory limit".
std::string TooBig(int64_t width, int64_t height);
// "<field> <value> is not supported", e.g. "BMP compression 4".
std::string Unsupported(const std::string& field, int64_t value);
}  // namespace reason

template <class T = Done>
class Result {
 public:
  Result() requires std::is_same_v<T, Done> : value_(Done{}) {}
  Result(T value) : value_(std::move(value)) {}  // NOLINT: ok
  Result(Failure failure)                        // NOLINT: a failure
      : reason_(failure.reason.empty() ? "unreadable"
                                       : std::move(failure.reason)),
        error_(failure.error) {}

  // A failure, even should `reason` be empty.
  static Result Fail(std::string why, int error = 0) {
    return Failure{std::move(why), error};
  }
  static Result CutOff(const std::string& what, int64_t have, int64_t need) {
    return Fail(reason::CutOff(what, have, need));
  }
  static Result TooBig(int64_t width, int64_t height) {
    return Fail(reason::TooBig(width, height));
  }
  static Result Unsupported(const std::string& field, int64_t value) {
    return Fail(reason::Unsupported(field, value));
  }
  // What could be read before the data ran out, and why the rest is not.
  static Result Partial(T value, std::string why) {
    Result result(std::move(value));
    result.reason_ = std::move(why);
    result.partial_ = true;
    return result;
  }

  // Whether there is a value: partial ones count.
  bool ok() const { return value_.has_value(); }
  bool partial() const { return partial_; }
  // Empty when whole.
  const std::string& reason() const { return reason_; }
  // The system's error number behind a failure, 0 where none.
  int error() const { return error_; }

  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // This failure as a failure of another value type.
  Failure failure() const { return Failure{reason_, error_}; }

 private:
  std::optional<T> value_;
  std::string reason_;
  int error_ = 0;
  bool partial_ = false;
};

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_RESULT_H_
