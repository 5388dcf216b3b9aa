// One input down the picture road, by plain calls: its header read, its
// output's size and name decided once, its pixels decoded (scaled or
// sampled where that gives the same picture, or where asked), reshaped and
// saved under a name only a complete file takes.
#ifndef VISTAMORPH_TOOLS_CONVERT_H_
#define VISTAMORPH_TOOLS_CONVERT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "road/road.h"
#include "tools/options.h"

namespace vistamorph::convert {

// Why an output could not be written, from the saver's error number.
std::string WriteFailure(const std::string& output, int error);

// The output's name for its size: empty, or why there is none.
using OutputNamer =
    std::function<std::string(int32_t width, int32_t height, std::string*)>;

// Converts an input that OpenInput found regular and of a format. Empty on
// success, else the reason; `output` receives the name `namer` gave. Without
// --force an existing output stays as it is.
std::string ConvertInput(const Options& options, road::Input& input,
                         const OutputNamer& namer, std::string* output);

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_CONVERT_H_
