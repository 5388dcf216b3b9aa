// The inputs of a run: the names on the command line, those read from
// --files-from, and with -r the pictures found in the folders named.
#ifndef VISTAMORPH_TOOLS_INPUTS_H_
#define VISTAMORPH_TOOLS_INPUTS_H_

#include <string>
#include <vector>

#include "tools/options.h"

namespace vistamorph::convert {

struct Input {
  std::string path;
  // For a picture found by walking a folder: the folder it lies in, from
  // the walked folder's own name on ("photos/2024"), rebuilt under -d.
  std::string tree;
  std::string problem;  // a folder that could not be read
};

bool IsPictureExtension(const std::string& extension);

// Every input in order: the command line's, then the list's. A folder given
// with -r becomes the pictures below it, sorted by name; links to folders
// are not followed. False, with `error` set, when the list cannot be read.
bool CollectInputs(const Options& options, std::vector<Input>* inputs,
                   std::string* error);

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_INPUTS_H_
