#include "jpeg/jpeg_glue.h"

#include <jerror.h>

#include <cstdint>
#include <cstring>

#include "jpeg/jpeg_codec.h"
#include "picture/stream.h"

namespace vistamorph {
namespace {

// --- Error manager ---------------------------------------------------------

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  // The error manager is the context's first field.
  JpegContext* context = reinterpret_cast<JpegContext*>(cinfo->err);
  std::longjmp(context->jump, 1);
}

// Warnings and trace messages are dropped; no text is ever built.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void ResetErrorMgr(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

// --- Progress ----------------------------------------------------------------

void Monitor(j_common_ptr cinfo) {
  ProgressRecord* record = reinterpret_cast<ProgressRecord*>(cinfo->progress);
  JpegCodec* codec = record->codec;
  if (codec == nullptr || codec->LibraryProgress == nullptr) return;
  // A throwing hook must not unwind through libjpeg: turn it into a fatal
  // library error once the exception is gone.
  bool failed = false;
  try {
    codec->LibraryProgress(cinfo);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    cinfo->err->msg_code = JMSG_NOMESSAGE;
    (*cinfo->err->error_exit)(cinfo);
  }
}

// --- Source over a MemoryStream -------------------------------------------

struct StreamSource {
  jpeg_source_mgr pub;
  MemoryStream* stream;
  JOCTET* buffer;
  bool start_of_file;
};

int64_t ReadNoThrow(MemoryStream* stream, void* buffer, int64_t count) {
  try {
    return stream->Read(buffer, count);
  } catch (...) {
    return 0;
  }
}

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<StreamSource*>(cinfo->src)->start_of_file = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
  int64_t n = ReadNoThrow(src->stream, src->buffer, kFillSize);
  if (n <= 0) {
    if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // Data ended early: let libjpeg finish the picture after an end marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->start_of_file = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {  // NOLINT
  if (num_bytes <= 0) return;
  StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
  uint64_t skip = static_cast<uint64_t>(num_bytes);
  if (skip <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += skip;
    src->pub.bytes_in_buffer -= skip;
    return;
  }
  skip -= src->pub.bytes_in_buffer;
  src->pub.bytes_in_buffer = 0;
  // Seek, but never past the end: a memory stream would grow there. The next
  // fill then finds the end and supplies the end marker.
  try {
    int64_t position = src->stream->Position();
    int64_t left = src->stream->Size() - position;
    if (left < 0) left = 0;
    int64_t step =
        skip < static_cast<uint64_t>(left) ? static_cast<int64_t>(skip) : left;
    src->stream->Seek(position + step, Stream::kFromBeginning);
  } catch (...) {
    // Left where it was; the following fills read on from there.
  }
}

void TermSource(j_decompress_ptr) {}

// --- Destination over a MemoryStream ---------------------------------------

struct StreamDestination {
  jpeg_destination_mgr pub;
  MemoryStream* stream;
  JOCTET* buffer;
};

bool WriteAll(MemoryStream* stream, const JOCTET* bytes, size_t count) {
  try {
    return stream->Write(bytes, static_cast<int64_t>(count)) ==
           static_cast<int64_t>(count);
  } catch (...) {
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBlockSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBlockSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  if (!WriteAll(dest->stream, dest->buffer, kBlockSize)) {
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBlockSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  size_t count = kBlockSize - dest->pub.free_in_buffer;
  if (count > 0 && !WriteAll(dest->stream, dest->buffer, count)) {
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

}  // namespace

void InitContext(JpegContext& context) {
  std::memset(&context, 0, sizeof context);
  context.err.error_exit = ErrorExit;
  context.err.emit_message = EmitMessage;
  context.err.output_message = OutputMessage;
  context.err.format_message = FormatMessage;
  context.err.reset_error_mgr = ResetErrorMgr;
  context.common.err = &context.err;
}

void ReleaseContext(JpegContext& context) {
  if (context.common.err == nullptr) return;
  jpeg_destroy(&context.common);
  context.common.err = nullptr;
}

void AttachProgress(JpegContext& context, JpegCodec* codec) {
  context.progress.pub.progress_monitor = Monitor;
  context.progress.codec = codec;
  context.common.progress = &context.progress.pub;
}

JpegCodec* ProgressCodec(j_common_ptr cinfo) {
  if (cinfo == nullptr || cinfo->progress == nullptr ||
      cinfo->progress->progress_monitor != Monitor) {
    return nullptr;
  }
  return reinterpret_cast<ProgressRecord*>(cinfo->progress)->codec;
}

void AttachSource(j_decompress_ptr cinfo, MemoryStream* stream) {
  j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
  StreamSource* src = static_cast<StreamSource*>((*cinfo->mem->alloc_small)(
      common, JPOOL_PERMANENT, sizeof(StreamSource)));
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, kFillSize));
  src->stream = stream;
  src->start_of_file = true;
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  cinfo->src = &src->pub;
}

void AttachDestination(j_compress_ptr cinfo, MemoryStream* stream) {
  StreamDestination* dest = static_cast<StreamDestination*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                 JPOOL_PERMANENT, sizeof(StreamDestination)));
  dest->stream = stream;
  dest->buffer = nullptr;
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutputBuffer;
  dest->pub.term_destination = TermDestination;
  dest->pub.next_output_byte = nullptr;
  dest->pub.free_in_buffer = 0;
  cinfo->dest = &dest->pub;
}

ColormapRows ColormapRowsFor(J_COLOR_SPACE space) {
  switch (space) {
#ifdef JCS_EXTENSIONS
    case JCS_EXT_BGR:
      return {2, 1, 0};
#endif
    default:
      return {0, 1, 2};
  }
}

}  // namespace vistamorph
