// The codec's libjpeg glue: a decoder and an encoder that each own one libjpeg
// object for one operation, the error manager that leaves the library with
// longjmp, and a data source and destination over a MemoryStream. Internal to
// vm_jpeg.
//
// Every libjpeg call runs inside a thin function that has called setjmp on the
// owner's jump buffer; such functions and every callback that libjpeg calls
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

class MemoryStream;

// A hook that runs inside libjpeg's progress monitor.
using JpegHook = void (*)(jpeg_common_struct* cinfo);

// Libjpeg's progress record followed by whoever installed it and the hook it
// asks for, read at every call.
struct ProgressRecord {
  jpeg_progress_mgr pub;
  void* owner;
  const JpegHook* hook;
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
  // Arithmetic coding: the first scan's decoder has read the last of its
  // bytes (it met a marker other than a restart, or the source ran dry) and
  // goes on with zeros, from about this iMCU row on.
  bool first_scan_spent;
  JDIMENSION first_scan_spent_row;
  // Header reading: the bytes ran out where more could have been read.
  bool wants_more;
  // Counting the starved rows.
  int starved_scan;
  JDIMENSION last_row;
  uint64_t starved_rows;
};

// The error side of one libjpeg object: a plain record, so that the error
// exit can find the jump buffer from the object's error manager.
struct JpegErrors {
  jpeg_error_mgr mgr;  // first: the error exit casts back to the record
  std::jmp_buf jump;   // where a fatal library error lands
  JpegDecodeWatch watch;
  ProgressRecord progress;
};

// Gives `errors` (zero-filled) the glue's five error procedures.
void InitErrors(JpegErrors& errors);
// Installs the progress record with `owner` as back-pointer; its monitor
// checks a decoder's limits and calls `*hook`.
void AttachProgress(jpeg_common_struct* cinfo, JpegErrors& errors, void* owner,
                    const JpegHook* hook);
// The owner of an object whose progress record AttachProgress installed.
void* ProgressOwner(j_common_ptr cinfo);

// Sole owner of one decompression object, for one header read, size
// computation or decode; destroyed with it on every path. The object is
// created by the first guarded call (Create inside it), so that libjpeg's
// failure there lands like any other.
class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Inside a guarded function only.
  void Create() { jpeg_create_decompress(&d); }
  std::jmp_buf& jump() { return errors.jump; }
  int LastErrorCode() const { return errors.mgr.msg_code; }
  void AttachProgress(void* owner, const JpegHook* hook) {
    vistamorph::AttachProgress(reinterpret_cast<j_common_ptr>(&d), errors,
                               owner, hook);
  }

  JpegErrors errors;
  jpeg_decompress_struct d;
  // Decoding settings for the last pass of a progressive display.
  J_DCT_METHOD final_dct_method = JDCT_ISLOW;
  boolean final_two_pass = FALSE;
  J_DITHER_MODE final_dither_mode = JDITHER_NONE;
};

// Sole owner of one compression object, for one encode.
class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Inside a guarded function only.
  void Create() { jpeg_create_compress(&c); }
  std::jmp_buf& jump() { return errors.jump; }
  int LastErrorCode() const { return errors.mgr.msg_code; }
  void AttachProgress(void* owner, const JpegHook* hook) {
    vistamorph::AttachProgress(reinterpret_cast<j_common_ptr>(&c), errors,
                               owner, hook);
  }

  JpegErrors errors;
  jpeg_compress_struct c;
};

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

// The ICC chunks of a header, kept as its APP2 segments are read: each in
// libjpeg's image pool, at its sequence number, the first of each number
// only. At most 255 chunks of up to 65519 bytes (16.7 MB) are kept, however
// many segments the header holds, in one pass over them.
struct IccChunks {
  static constexpr int kOverhead = 14;  // "ICC_PROFILE\0", number, count
  int count;   // the chunk count the first chunk gave; 0 before
  bool bogus;  // counts that disagree, a number out of range or twice
  bool present[256];
  JOCTET* data[256];
  unsigned int size[256];
};

// Before the header is read: every APP2 segment goes through `chunks`
// (zero-filled) instead of libjpeg's marker list.
void AttachIccReader(j_decompress_ptr cinfo, IccChunks* chunks);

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
