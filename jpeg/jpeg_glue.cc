#include "jpeg/jpeg_glue.h"

#include <jerror.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/stream.h"

namespace vistamorph {
namespace {

// --- Error manager ---------------------------------------------------------

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  // The error manager is the record's first field.
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::longjmp(errors->jump, 1);
}

JpegErrors* ErrorsOf(j_common_ptr cinfo) {
  return reinterpret_cast<JpegErrors*>(cinfo->err);
}

// Warnings and trace messages are dropped; no text is ever built. One warning
// is watched: the Huffman decoder's running out of bits, after which it
// leaves every later block of its scan zero.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0 || !cinfo->is_decompressor ||
      cinfo->err->msg_code != JWRN_HIT_MARKER) {
    return;
  }
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  JpegDecodeWatch& watch = ErrorsOf(cinfo)->watch;
  watch.starved_scan = d->input_scan_number;
  // Only a restart could bring the decoder back to data, and only to data
  // still to come.
  if ((watch.source_dry || d->restart_interval == 0) && !watch.data_ended) {
    watch.data_ended = true;
    watch.ended_scan = static_cast<JDIMENSION>(d->input_scan_number);
    watch.ended_row = d->input_iMCU_row;
  }
}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void ResetErrorMgr(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

// --- Progress ----------------------------------------------------------------

[[noreturn]] void Refuse(j_common_ptr cinfo, const char* reason) {
  ErrorsOf(cinfo)->watch.refusal = reason;
  cinfo->err->msg_code = JERR_NOTIMPL;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit never returns
}

// Every scan costs a pass over the picture, so their number is bounded; so are
// the rows of scans whose data ran out, which cost as much and give nothing.
// The refusals name the codec's limits of 500 scans and 8 passes (checked
// there).

// A marker met inside arithmetic-coded data ends them: the decoder reads no
// more bytes and makes its values from zeros until the scan ends. A restart
// marker is read and passed at the start of the next interval.
void WatchArithmeticData(j_decompress_ptr d, JpegDecodeWatch& watch) {
  if (!d->arith_code || d->input_scan_number != 1 || watch.first_scan_spent) {
    return;
  }
  const int marker = d->unread_marker;
  if (watch.source_dry ||
      (marker != 0 && !(marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7))) {
    watch.first_scan_spent = true;
    watch.first_scan_spent_row = d->input_iMCU_row;
  }
}

void CheckLimits(j_decompress_ptr d) {
  JpegDecodeWatch& watch = ErrorsOf(reinterpret_cast<j_common_ptr>(d))->watch;
  const j_common_ptr common = reinterpret_cast<j_common_ptr>(d);
  WatchArithmeticData(d, watch);
  if (watch.scan_limit > 0 && d->input_scan_number > watch.scan_limit) {
    Refuse(common, "more than the limit of 500 scans");
  }
  if (watch.starved_scan > 0 && d->input_scan_number == watch.starved_scan &&
      d->input_iMCU_row != watch.last_row) {
    watch.last_row = d->input_iMCU_row;
    ++watch.starved_rows;
    if (watch.starved_pass_limit > 0 &&
        watch.starved_rows > static_cast<uint64_t>(watch.starved_pass_limit) *
                                 d->total_iMCU_rows) {
      Refuse(common, "scans without data past the limit of 8 passes");
    }
  }
}

void Monitor(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    CheckLimits(reinterpret_cast<j_decompress_ptr>(cinfo));
  }
  ProgressRecord* record = reinterpret_cast<ProgressRecord*>(cinfo->progress);
  const JpegHook hook = record->hook != nullptr ? *record->hook : nullptr;
  if (hook == nullptr) return;
  // A throwing hook must not unwind through libjpeg: turn it into a fatal
  // library error once the exception is gone.
  bool failed = false;
  try {
    hook(cinfo);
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
  bool start_of_file;
  bool header_only;
};

// Supplied when the data end early, so that libjpeg finishes the picture.
constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<StreamSource*>(cinfo->src)->start_of_file = true;
}

// The bytes are in memory already, so one fill hands libjpeg all that is
// left, in place: its Huffman decoder keeps to its fast path only while
// several kilobytes stay in the buffer, which small fills would not give.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
  MemoryStream* stream = src->stream;
  const int64_t position = stream->Position();
  const int64_t left = position < 0 ? 0 : stream->Size() - position;
  if (left <= 0) {
    JpegDecodeWatch& watch =
        ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo))->watch;
    if (src->header_only) {
      watch.wants_more = true;
      ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    watch.source_dry = true;
    WatchArithmeticData(cinfo, watch);
    // Data ended early: let libjpeg finish the picture after an end marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kEndOfImage;
    src->pub.bytes_in_buffer = sizeof(kEndOfImage);
  } else {
    src->pub.next_input_byte = stream->Memory() + position;
    src->pub.bytes_in_buffer = static_cast<size_t>(left);
    stream->Seek(0, Stream::kFromEnd);
  }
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

// --- ICC chunks ----------------------------------------------------------

// Reads `n` bytes of the current segment into `out`, or past them when
// `out` is null; false when the source suspends (ours never does).
bool SegmentBytes(j_decompress_ptr cinfo, JOCTET* out, size_t n) {
  jpeg_source_mgr* src = cinfo->src;
  while (n > 0) {
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) {
      return false;
    }
    const size_t take = std::min(n, src->bytes_in_buffer);
    if (out != nullptr) {
      std::memcpy(out, src->next_input_byte, take);
      out += take;
    }
    src->next_input_byte += take;
    src->bytes_in_buffer -= take;
    n -= take;
  }
  return true;
}

constexpr JOCTET kIccName[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                 'O', 'F', 'I', 'L', 'E', 0};

// Libjpeg's marker list is walked to its end on every segment saved, which
// costs the square of their number; here each segment costs its own bytes.
// The same chunks count as for libjpeg's own profile reader.
boolean ReadApp2(j_decompress_ptr cinfo) {
  IccChunks* icc = static_cast<IccChunks*>(cinfo->client_data);
  JOCTET length_bytes[2];
  if (!SegmentBytes(cinfo, length_bytes, 2)) return FALSE;
  const size_t length = size_t{length_bytes[0]} << 8 | length_bytes[1];
  if (length <= 2) return TRUE;
  size_t left = length - 2;
  JOCTET head[IccChunks::kOverhead];
  const size_t head_size = std::min(left, sizeof head);
  if (!SegmentBytes(cinfo, head, head_size)) return FALSE;
  left -= head_size;
  if (head_size == sizeof head && !icc->bogus &&
      std::memcmp(head, kIccName, sizeof kIccName) == 0) {
    const int number = head[12];
    if (icc->count == 0) icc->count = head[13];
    if (head[13] != icc->count || number == 0 || number > icc->count ||
        icc->present[number]) {
      icc->bogus = true;  // no profile, whatever follows
    } else {
      JOCTET* data = nullptr;
      if (left > 0) {
        data = static_cast<JOCTET*>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, left));
        if (!SegmentBytes(cinfo, data, left)) return FALSE;
      }
      icc->present[number] = true;
      icc->data[number] = data;
      icc->size[number] = static_cast<unsigned int>(left);
      return TRUE;
    }
  }
  return SegmentBytes(cinfo, nullptr, left) ? TRUE : FALSE;
}

// --- Destination over a MemoryStream ---------------------------------------

struct StreamDestination {
  jpeg_destination_mgr pub;
  MemoryStream* stream;
  int64_t start;  // where the JPEG bytes begin in the stream
};

// Libjpeg writes straight into the stream's memory, which grows by doubling
// from kBlockSize: no block is copied on the way, and a stream that cannot
// grow is a fatal error.
void GrowDestination(j_compress_ptr cinfo, int64_t used) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  const int64_t room = std::max(used, static_cast<int64_t>(kBlockSize));
  bool grown = false;
  try {
    grown = dest->stream->TrySetSize(dest->start + used + room);
  } catch (...) {
  }
  if (!grown) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->stream->Memory() + dest->start + used;
  dest->pub.free_in_buffer = static_cast<size_t>(room);
}

void InitDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->start = dest->stream->Position();
  GrowDestination(cinfo, 0);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  GrowDestination(cinfo, dest->stream->Size() - dest->start);
  return TRUE;
}

// The stream ends right after the bytes written, its position there.
void TermDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  const int64_t end =
      dest->stream->Size() - static_cast<int64_t>(dest->pub.free_in_buffer);
  dest->stream->SetSize(end);
  dest->stream->Seek(end, Stream::kFromBeginning);
}

}  // namespace

void InitErrors(JpegErrors& errors) {
  std::memset(&errors, 0, sizeof errors);
  errors.mgr.error_exit = ErrorExit;
  errors.mgr.emit_message = EmitMessage;
  errors.mgr.output_message = OutputMessage;
  errors.mgr.format_message = FormatMessage;
  errors.mgr.reset_error_mgr = ResetErrorMgr;
}

// Libjpeg's destroy is safe on an object that was never created, or whose
// creation failed: it frees only what the memory manager holds.
JpegDecoder::JpegDecoder() {
  InitErrors(errors);
  std::memset(&d, 0, sizeof d);
  d.err = &errors.mgr;
}

JpegDecoder::~JpegDecoder() { jpeg_destroy_decompress(&d); }

JpegEncoder::JpegEncoder() {
  InitErrors(errors);
  std::memset(&c, 0, sizeof c);
  c.err = &errors.mgr;
}

JpegEncoder::~JpegEncoder() { jpeg_destroy_compress(&c); }

void AttachProgress(j_common_ptr cinfo, JpegErrors& errors, void* owner,
                    const JpegHook* hook) {
  errors.progress.pub.progress_monitor = Monitor;
  errors.progress.owner = owner;
  errors.progress.hook = hook;
  cinfo->progress = &errors.progress.pub;
}

void* ProgressOwner(j_common_ptr cinfo) {
  if (cinfo == nullptr || cinfo->progress == nullptr ||
      cinfo->progress->progress_monitor != Monitor) {
    return nullptr;
  }
  return reinterpret_cast<ProgressRecord*>(cinfo->progress)->owner;
}

void AttachSource(j_decompress_ptr cinfo, MemoryStream* stream,
                  bool header_only) {
  j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
  StreamSource* src = static_cast<StreamSource*>((*cinfo->mem->alloc_small)(
      common, JPOOL_PERMANENT, sizeof(StreamSource)));
  src->stream = stream;
  src->start_of_file = true;
  src->header_only = header_only;
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  cinfo->src = &src->pub;
}

void AttachIccReader(j_decompress_ptr cinfo, IccChunks* chunks) {
  cinfo->client_data = chunks;
  jpeg_set_marker_processor(cinfo, JPEG_APP0 + 2, ReadApp2);
}

int64_t SourceOffset(j_decompress_ptr cinfo) {
  StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
  if (src == nullptr) return 0;
  return src->stream->Position() -
         static_cast<int64_t>(src->pub.bytes_in_buffer);
}

void AttachDestination(j_compress_ptr cinfo, MemoryStream* stream) {
  StreamDestination* dest = static_cast<StreamDestination*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                 JPOOL_PERMANENT, sizeof(StreamDestination)));
  dest->stream = stream;
  dest->start = 0;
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
