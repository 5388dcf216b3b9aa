// The codec's libjpeg glue: one context record per operation, the error manager
// that leaves the library with longjmp, and a data source and destination over
// a MemoryStream. Internal to vm_jpeg.
//
// Every libjpeg call runs inside a thin function that has called setjmp on the
// context's jump buffer; such functions and every callback that libjpeg calls
// keep only trivially destructible locals, so a longjmp skips no destructor.
#ifndef VISTAMORPH_JPEG_JPEG_GLUE_H_
#define VISTAMORPH_JPEG_JPEG_GLUE_H_

#include <csetjmp>
#include <cstddef>
#include <cstdint>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

namespace vistamorph {

class JpegCodec;
class MemoryStream;

// Libjpeg's progress record followed by the codec that installed it, so that
// the codec's LibraryProgress can reach its codec.
struct ProgressRecord {
  jpeg_progress_mgr pub;
  JpegCodec* codec;
};

// What the glue watches during a decode: the limits that end it, and where
// the real data ran out.
struct JpegDecodeWatch {
  int scan_limit;  // 0: none
  // Scans whose data ran out before the scan did cost a pass over the picture
  // each; their iMCU rows beyond this many passes end the decode.
  int starved_pass_limit;  // 0: none
  const char* refusal;     // why a limit ended the decode, or none
  // The source has handed out its last byte and then the end marker.
  bool source_dry;
  // The Huffman decoder ran out of bits with no data left to come, the
  // source dry or no restart to resume at: from the next MCU of that scan on,
  // it leaves every block zero.
  bool data_ended;
  JDIMENSION ended_scan;  // input_scan_number then
  JDIMENSION ended_row;   // input_iMCU_row then
  // Header reading: the bytes ran out where more could have been read.
  bool wants_more;
  // Counting the starved rows.
  int starved_scan;
  JDIMENSION last_row;
  uint64_t starved_rows;
};

// Lives for one header read, size computation, decode or encode. It is a plain
// record (zero-filled by InitContext) so that it may sit on the stack of a
// function that a longjmp returns to.
struct JpegContext {
  jpeg_error_mgr err;  // first: the error exit casts back to the context
  ProgressRecord progress;
  // Decoding settings for the last pass of a progressive display.
  J_DCT_METHOD final_dct_method;
  boolean final_two_pass;
  J_DITHER_MODE final_dither_mode;
  // Limits of a decode, and what the glue saw while it ran.
  JpegDecodeWatch watch;
  union {
    jpeg_common_struct common;
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
  };
  std::jmp_buf jump;  // where a fatal library error lands
};

// Zero-fills the context, gives its error manager the codec's five procedures
// and points the libjpeg object's error manager at it.
void InitContext(JpegContext& context);
// Destroys the libjpeg object when it was created; safe to call twice.
void ReleaseContext(JpegContext& context);

// The message code of the fatal error that ended the last guarded call.
inline int LastErrorCode(const JpegContext& context) {
  return context.err.msg_code;
}

// Installs the progress record with `codec` as back-pointer; its monitor calls
// the codec's LibraryProgress.
void AttachProgress(JpegContext& context, JpegCodec* codec);
// The codec of an object whose progress record AttachProgress installed.
JpegCodec* ProgressCodec(j_common_ptr cinfo);

// Must be called inside a guarded block (they allocate from libjpeg's pools).
// The source reads `stream` in place from its current position to its end;
// the destination writes into it in place from its current position, growing
// it by doubling from kBlockSize bytes.
inline constexpr size_t kBlockSize = 4096;
// With `header_only`, running out of bytes sets watch.wants_more and is a
// fatal error instead of an early end of the picture.
void AttachSource(j_decompress_ptr cinfo, MemoryStream* stream,
                  bool header_only = false);
// How many bytes of the stream libjpeg has read so far.
int64_t SourceOffset(j_decompress_ptr cinfo);
void AttachDestination(j_compress_ptr cinfo, MemoryStream* stream);

// Which colour-map row holds red, green and blue for an output colour space.
// Libjpeg orders the rows like the output components.
struct ColormapRows {
  int red;
  int green;
  int blue;
};
ColormapRows ColormapRowsFor(J_COLOR_SPACE space);

}  // namespace vistamorph

#endif  // VISTAMORPH_JPEG_JPEG_GLUE_H_
