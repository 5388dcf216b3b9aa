// Converting a list of files with a number of workers, each with a road of
// its own, and reporting each failure on standard error in input order.
#ifndef VISTAMORPH_TOOLS_BATCH_H_
#define VISTAMORPH_TOOLS_BATCH_H_

#include "tools/options.h"

namespace vistamorph::convert {

// The processors this process may run on.
int ProcessorCount();

// 0 when every file was written, 1 when some failed, 3 when none failed
// but some were skipped because their outputs exist.
int RunBatch(const Options& options);

}  // namespace vistamorph::convert

#endif  // VISTAMORPH_TOOLS_BATCH_H_
