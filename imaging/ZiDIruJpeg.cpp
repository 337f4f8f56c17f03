// ZiDIruJpeg.cpp: the libjpeg part of the library adapters (see ZiDIruJpeg.h).
#include "ZiDIruJpeg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "SysUtils.h"

namespace ZiDIru {
namespace {

JpegErrorManager* ManagerOf(j_common_ptr cinfo) { return static_cast<JpegErrorManager*>(cinfo->err); }

// Leaves libjpeg for the adapter call that armed the jump. Every call into libjpeg that can
// reach the error exit is guarded, so an unarmed manager means a call bypassed the adapter;
// returning would let libjpeg run on in a broken state, and throwing would unwind its C frames.
[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  JpegErrorManager* mgr = ManagerOf(cinfo);
  std::jmp_buf* jump = mgr->jump;
  if (jump == nullptr) std::terminate();
  mgr->jump = nullptr;
  std::longjmp(*jump, 1);
}

// The message template for the current code, its placeholders left as they stand.
void FormatMessageTemplate(j_common_ptr cinfo, char* buffer) {
  jpeg_error_mgr* err = cinfo->err;
  const int code = err->msg_code;
  const char* text = nullptr;
  if (code > 0 && code <= err->last_jpeg_message) {
    text = err->jpeg_message_table[code];
  } else if (err->addon_message_table != nullptr && code >= err->first_addon_message &&
             code <= err->last_addon_message) {
    text = err->addon_message_table[code - err->first_addon_message];
  }
  if (text == nullptr) {
    err->msg_parm.i[0] = code;
    text = err->jpeg_message_table[0];
  }
  // The library still tells a string parameter from integer ones at the first '%'; with the
  // placeholders unfilled neither reaches the text, so there is nothing to choose here.
  std::strncpy(buffer, text, JMSG_LENGTH_MAX - 1);
  buffer[JMSG_LENGTH_MAX - 1] = '\0';
}

// The message is formatted into the manager rather than a local buffer, so that it survives
// the jump back to the adapter call that raises it.
void OutputMessageRaise(j_common_ptr cinfo) {
  JpegErrorManager* mgr = ManagerOf(cinfo);
  (*mgr->format_message)(cinfo, mgr->message);
  JumpBack(cinfo);
}

void ErrorExitRaise(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  JumpBack(cinfo);  // output_message never returns; this only keeps the promise visible
}

// Warnings (negative levels) are counted and the library goes on, so a damaged file still
// loads. Trace messages at or below the trace level (0) are raised; with baseline tables the
// library emits none of level 0.
void EmitMessageQuiet(j_common_ptr cinfo, int msg_level) {
  jpeg_error_mgr* err = cinfo->err;
  if (msg_level < 0) {
    err->num_warnings++;
  } else if (msg_level <= err->trace_level) {
    (*err->output_message)(cinfo);
  }
}

void ResetErrorCounts(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

// Raises what the jump brought back, once libjpeg's frames are gone: the stream's own exception
// if a callback kept one, else the library's message. The object is destroyed first, so none
// of its memory outlives the failure; the destroy that the caller's clean-up runs afterwards
// finds nothing left to do in the library and frees the two blocks.
[[noreturn]] void RaiseLibraryError(j_common_ptr cinfo) {
  JpegErrorManager* mgr = ManagerOf(cinfo);
  std::exception_ptr kept = std::exchange(mgr->kept, nullptr);
  char message[JMSG_LENGTH_MAX];
  std::memcpy(message, mgr->message, sizeof message);
  message[sizeof message - 1] = '\0';
  ::jpeg_destroy(cinfo);
  if (kept) std::rethrow_exception(kept);
  throw platform::Exception(message);
}

// Runs one libjpeg call with the jump armed. Between the setjmp and a possible longjmp there is
// nothing with a destructor: Call is a lambda that captures only plain values.
template <typename Call>
auto Guarded(j_common_ptr cinfo, Call call) {
  static_assert(std::is_trivially_destructible_v<Call>);
  JpegErrorManager* mgr = ManagerOf(cinfo);
  std::jmp_buf jump;
  mgr->jump = &jump;
  if (setjmp(jump) != 0) RaiseLibraryError(cinfo);
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    mgr->jump = nullptr;
  } else {
    auto result = call();
    mgr->jump = nullptr;
    return result;
  }
}

j_common_ptr Common(j_decompress_ptr cinfo) { return reinterpret_cast<j_common_ptr>(cinfo); }
j_common_ptr Common(j_compress_ptr cinfo) { return reinterpret_cast<j_common_ptr>(cinfo); }

// ---- the data source ----

struct StreamSource {
  jpeg_source_mgr pub;
  platform::TStream* stream;
  JOCTET* buffer;
  boolean start_of_file;
};

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<StreamSource*>(cinfo->src)->start_of_file = TRUE;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
  int64_t got = 0;
  bool failed = false;
  try {
    got = src->stream->Read(src->buffer, kJpegStreamBufferSize);
  } catch (...) {
    ManagerOf(Common(cinfo))->kept = std::current_exception();
    failed = true;
  }
  // Only now, with the handler finished, may the error exit jump away.
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);
  if (got <= 0) {
    if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  src->start_of_file = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (num_bytes > static_cast<long>(src->bytes_in_buffer)) {
    num_bytes -= static_cast<long>(src->bytes_in_buffer);
    (void)(*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += num_bytes;
  src->bytes_in_buffer -= static_cast<size_t>(num_bytes);
}

void TermSource(j_decompress_ptr) {}

// ---- the data destination ----

struct StreamDestination {
  jpeg_destination_mgr pub;
  platform::TStream* stream;
  JOCTET* buffer;
};

// Hands Count bytes to the stream; a short count is the library's write error, an exception
// of the stream is kept and raised in its place.
void WriteToStream(j_compress_ptr cinfo, const JOCTET* data, size_t count) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  int64_t written = 0;
  bool failed = false;
  try {
    written = dest->stream->Write(data, static_cast<int64_t>(count));
  } catch (...) {
    ManagerOf(Common(cinfo))->kept = std::current_exception();
    failed = true;
  }
  if (failed || written != static_cast<int64_t>(count)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
      Common(cinfo), JPOOL_IMAGE, kJpegStreamBufferSize * sizeof(JOCTET)));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegStreamBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  WriteToStream(cinfo, dest->buffer, kJpegStreamBufferSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegStreamBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  const size_t count = kJpegStreamBufferSize - dest->pub.free_in_buffer;
  if (count > 0) WriteToStream(cinfo, dest->buffer, count);
}

template <typename Object>
void CreateObject(JpegErrorManager*& err, Object*& cinfo, void (*create)(Object*, int, size_t)) {
  err = nullptr;
  cinfo = nullptr;
  JpegErrorManager* newErr = new (std::nothrow) JpegErrorManager;
  Object* newInfo = new (std::nothrow) Object{};
  if (newErr == nullptr || newInfo == nullptr) {
    delete newErr;
    delete newInfo;
    throw platform::EOutOfMemory();
  }
  jpeg_std_error(newErr);
  newInfo->err = newErr;
  try {
    Guarded(reinterpret_cast<j_common_ptr>(newInfo),
            [newInfo, create] { create(newInfo, JPEG_LIB_VERSION, sizeof(Object)); });
  } catch (...) {
    delete newErr;
    delete newInfo;
    throw;
  }
  // Keeps huge multi-scan files to libjpeg's own "Backing store not supported".
  newInfo->mem->max_memory_to_use = kJpegMaxLibraryMemory;
  err = newErr;
  cinfo = newInfo;
}

}  // namespace

jpeg_error_mgr* jpeg_std_error(JpegErrorManager* err) {
  // The library's own fills the message table of the installed release (its last code too);
  // then the routines are ours.
  ::jpeg_std_error(err);
  err->error_exit = ErrorExitRaise;
  err->emit_message = EmitMessageQuiet;
  err->output_message = OutputMessageRaise;
  err->format_message = FormatMessageTemplate;
  err->reset_error_mgr = ResetErrorCounts;
  err->trace_level = 0;
  err->num_warnings = 0;
  err->msg_code = 0;
  err->addon_message_table = nullptr;
  err->first_addon_message = 0;
  err->last_addon_message = 0;
  err->jump = nullptr;
  err->message[0] = '\0';
  err->kept = nullptr;
  return err;
}

void jpeg_glue_create_decompress(JpegErrorManager*& err, jpeg_decompress_struct*& cinfo) {
  CreateObject<jpeg_decompress_struct>(err, cinfo, ::jpeg_CreateDecompress);
}

void jpeg_glue_destroy_decompress(JpegErrorManager* err, jpeg_decompress_struct* cinfo) noexcept {
  if (cinfo != nullptr) ::jpeg_destroy_decompress(cinfo);
  delete cinfo;
  delete err;
}

void jpeg_glue_create_compress(JpegErrorManager*& err, jpeg_compress_struct*& cinfo) {
  CreateObject<jpeg_compress_struct>(err, cinfo, ::jpeg_CreateCompress);
}

void jpeg_glue_destroy_compress(JpegErrorManager* err, jpeg_compress_struct* cinfo) noexcept {
  if (cinfo != nullptr) ::jpeg_destroy_compress(cinfo);
  delete cinfo;
  delete err;
}

void jpeg_glue_get_image_info(j_decompress_ptr cinfo, JDIMENSION& width, JDIMENSION& height,
                              int& components, UINT8& density_unit, UINT16& x_density,
                              UINT16& y_density, J_COLOR_SPACE& jpeg_color_space) {
  width = cinfo->output_width;
  height = cinfo->output_height;
  components = cinfo->output_components;
  density_unit = cinfo->density_unit;
  x_density = cinfo->X_density;
  y_density = cinfo->Y_density;
  jpeg_color_space = cinfo->jpeg_color_space;
}

void jpeg_glue_set_out_color_space(j_decompress_ptr cinfo, J_COLOR_SPACE color_space) {
  cinfo->out_color_space = color_space;
}

void jpeg_glue_set_compress_params(j_compress_ptr cinfo, JDIMENSION width, JDIMENSION height,
                                   int components, UINT8 density_unit, UINT16 x_density,
                                   UINT16 y_density, J_COLOR_SPACE in_color_space, int quality,
                                   boolean progressive, boolean optimize) {
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = components;
  cinfo->in_color_space = in_color_space;
  Guarded(Common(cinfo), [cinfo] { ::jpeg_set_defaults(cinfo); });
  // After the defaults, which reset them.
  cinfo->density_unit = density_unit;
  cinfo->X_density = x_density;
  cinfo->Y_density = y_density;
  // Forced baseline: every quantisation value fits in 8 bits.
  Guarded(Common(cinfo), [cinfo, quality] { ::jpeg_set_quality(cinfo, quality, TRUE); });
  if (progressive) Guarded(Common(cinfo), [cinfo] { ::jpeg_simple_progression(cinfo); });
  cinfo->optimize_coding = optimize;
}

void jpeg_stream_src(j_decompress_ptr cinfo, platform::TStream& stream) {
  platform::TStream* streamPtr = &stream;
  Guarded(Common(cinfo), [cinfo, streamPtr] {
    // One record per object, in the permanent pool, its buffer with it; a second attach reuses it.
    StreamSource* src = reinterpret_cast<StreamSource*>(cinfo->src);
    if (src == nullptr || src->pub.init_source != InitSource) {
      src = static_cast<StreamSource*>(
          (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, sizeof(StreamSource)));
      src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
          Common(cinfo), JPOOL_PERMANENT, kJpegStreamBufferSize * sizeof(JOCTET)));
      cinfo->src = &src->pub;
    }
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = ::jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->stream = streamPtr;
    src->start_of_file = TRUE;
  });
}

void jpeg_stream_dest(j_compress_ptr cinfo, platform::TStream& stream) {
  platform::TStream* streamPtr = &stream;
  Guarded(Common(cinfo), [cinfo, streamPtr] {
    StreamDestination* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
    if (dest == nullptr || dest->pub.init_destination != InitDestination) {
      dest = static_cast<StreamDestination*>(
          (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, sizeof(StreamDestination)));
      cinfo->dest = &dest->pub;
    }
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    dest->pub.next_output_byte = nullptr;
    dest->pub.free_in_buffer = 0;
    dest->stream = streamPtr;
    dest->buffer = nullptr;
  });
}

int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
  return Guarded(Common(cinfo),
                 [cinfo, require_image] { return ::jpeg_read_header(cinfo, require_image); });
}

boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
  return Guarded(Common(cinfo), [cinfo] { return ::jpeg_start_decompress(cinfo); });
}

namespace {

// The output rows up to the end of the coded data, when the decoder has met a marker other than
// a restart marker in the scan it reads (the end of the image, the one the source stands in when
// the stream runs out, or the next scan's); 0 while the scan's data goes on. The decoder meets
// the marker while it fills its bit buffer, which may then still hold up to 64 bits of data; a
// block takes at least 2 bits, so a narrow picture may have that many blocks, and so bands of
// rows, still to come.
uint64_t RowsUpToTheDataEnd(j_decompress_ptr cinfo) {
  const int marker = cinfo->unread_marker;
  if (marker == 0 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7)) return 0;
#if JPEG_LIB_VERSION >= 70
  const uint64_t band = uint64_t(cinfo->max_v_samp_factor) * cinfo->min_DCT_v_scaled_size;
#else
  const uint64_t band = uint64_t(cinfo->max_v_samp_factor) * cinfo->min_DCT_scaled_size;
#endif
  const uint64_t blocksPerBand =
      std::max<uint64_t>(1, uint64_t(cinfo->MCUs_per_row) * uint64_t(cinfo->blocks_in_MCU));
  const uint64_t more = 1 + (32 + blocksPerBand - 1) / blocksPerBand;
  return (uint64_t(cinfo->input_iMCU_row) + 1 + more) * band;
}

JDIMENSION AtMostTheHeight(j_decompress_ptr cinfo, uint64_t rows) {
  return rows != 0 && rows < cinfo->output_height ? static_cast<JDIMENSION>(rows)
                                                  : cinfo->output_height;
}

}  // namespace

JDIMENSION jpeg_glue_rows_with_data(j_decompress_ptr cinfo) noexcept {
  // Buffered files are read by jpeg_glue_read_scans, which tells for them.
  if (cinfo->buffered_image) return cinfo->output_height;
  return AtMostTheHeight(cinfo, RowsUpToTheDataEnd(cinfo));
}

boolean jpeg_glue_buffer_scans(j_decompress_ptr cinfo) {
  const boolean several = Guarded(Common(cinfo), [cinfo] { return ::jpeg_has_multiple_scans(cinfo); });
  cinfo->buffered_image = several;
  return several;
}

JDIMENSION jpeg_glue_read_scans(j_decompress_ptr cinfo) {
  return Guarded(Common(cinfo), [cinfo] {
    // The first scan reaches every band that any scan reaches: where its data ends, the rest
    // of the picture has none, and reading on would only fill coefficient rows with zeros.
    JDIMENSION withData = cinfo->output_height;
    for (;;) {
      const int got = ::jpeg_consume_input(cinfo);
      if (got == JPEG_REACHED_EOI || got == JPEG_SUSPENDED) break;
      if (cinfo->input_scan_number == 1) {
        withData = AtMostTheHeight(cinfo, RowsUpToTheDataEnd(cinfo));
        if (withData < cinfo->output_height) break;
      }
    }
    (void)::jpeg_start_output(cinfo, cinfo->input_scan_number);
    return withData;
  });
}

void jpeg_glue_finish_scans(j_decompress_ptr cinfo) {
  Guarded(Common(cinfo), [cinfo] { (void)::jpeg_finish_output(cinfo); });
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines) {
  return Guarded(Common(cinfo), [cinfo, scanlines, max_lines] {
    return ::jpeg_read_scanlines(cinfo, scanlines, max_lines);
  });
}

boolean jpeg_finish_decompress(j_decompress_ptr cinfo) {
  return Guarded(Common(cinfo), [cinfo] { return ::jpeg_finish_decompress(cinfo); });
}

void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables) {
  Guarded(Common(cinfo),
          [cinfo, write_all_tables] { ::jpeg_start_compress(cinfo, write_all_tables); });
}

JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines) {
  return Guarded(Common(cinfo), [cinfo, scanlines, num_lines] {
    return ::jpeg_write_scanlines(cinfo, scanlines, num_lines);
  });
}

void jpeg_finish_compress(j_compress_ptr cinfo) {
  Guarded(Common(cinfo), [cinfo] { ::jpeg_finish_compress(cinfo); });
}

}  // namespace ZiDIru
