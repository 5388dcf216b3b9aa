// What a picture reader's step answers: ok, or the reason there is none.
#ifndef VISTAMORPH_PICTURE_READ_RESULT_H_
#define VISTAMORPH_PICTURE_READ_RESULT_H_

#include "picture/result.h"

namespace vistamorph {

using ReadResult = Result<>;

}  // namespace vistamorph

#endif  // VISTAMORPH_PICTURE_READ_RESULT_H_
