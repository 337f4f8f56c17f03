// ZiDIruJpeg.h: the libjpeg part of the library adapters: the compress and decompress objects
// with an error manager of our own, the stream source and destination, and libjpeg's calls.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <exception>

#include "Classes.h"

// The JPEG class calls libjpeg only through these. A fatal libjpeg error must not unwind a C++
// exception through libjpeg's C frames, so each call that libjpeg may leave by its error exit
// arms a jump buffer first; the error exit jumps back into that call, which destroys the
// library object (its memory pools) and only then raises the framework's general exception
// (platform::Exception) with the message template. The caller's clean-up still frees the two
// blocks through the matching destroy operation.
namespace ZiDIru {

// Library memory (pools and whole-image buffers of multi-scan files) one object may use; a file
// whose coefficient buffers would need more fails with libjpeg's own error instead of driving
// the process out of memory. Pictures themselves are capped at 1 GiB by NewImage.
constexpr long kJpegMaxLibraryMemory = 512L * 1024 * 1024;

// Bytes the stream source reads and the stream destination writes at a time.
constexpr size_t kJpegStreamBufferSize = 4096;

// The adapter's error manager: the library's record first, then what the jump back needs.
struct JpegErrorManager : jpeg_error_mgr {
  // Armed by the adapter call that is running; none between calls.
  std::jmp_buf* jump = nullptr;
  // The text of the fatal error, kept across the jump.
  char message[JMSG_LENGTH_MAX] = {};
  // An exception that the stream raised inside a source or destination callback; the adapter
  // call raises it in place of the library's error.
  std::exception_ptr kept;
};

// Fills the manager: libjpeg's standard message table and last code of the installed library,
// no add-on table, trace level 0, warning count 0, message code 0, and the five routines below
// (error exit and output jump back, warnings are only counted, templates are not filled in).
jpeg_error_mgr* jpeg_std_error(JpegErrorManager* err);

// Allocate the manager and the object as two blocks (EOutOfMemory when the heap has no room),
// fill and link the manager, then create the library object. The caller owns both blocks until
// it calls the matching destroy, in every outcome.
void jpeg_glue_create_decompress(JpegErrorManager*& err, jpeg_decompress_struct*& cinfo);
void jpeg_glue_destroy_decompress(JpegErrorManager* err, jpeg_decompress_struct* cinfo) noexcept;
void jpeg_glue_create_compress(JpegErrorManager*& err, jpeg_compress_struct*& cinfo);
void jpeg_glue_destroy_compress(JpegErrorManager* err, jpeg_compress_struct* cinfo) noexcept;

void jpeg_glue_get_image_info(j_decompress_ptr cinfo, JDIMENSION& width, JDIMENSION& height,
                              int& components, UINT8& density_unit, UINT16& x_density,
                              UINT16& y_density, J_COLOR_SPACE& jpeg_color_space);
void jpeg_glue_set_out_color_space(j_decompress_ptr cinfo, J_COLOR_SPACE color_space);
// Size and input colour space, the library's defaults, the density, the quality with
// baseline-compatible tables, the simple progression when asked, and optimised coding.
void jpeg_glue_set_compress_params(j_compress_ptr cinfo, JDIMENSION width, JDIMENSION height,
                                   int components, UINT8 density_unit, UINT16 x_density,
                                   UINT16 y_density, J_COLOR_SPACE in_color_space, int quality,
                                   boolean progressive, boolean optimize);

// The data source over a stream: reads from the stream's position in blocks of 4096 bytes (so
// the stream may end up to 4095 bytes beyond the JPEG data). Nothing at all to read is
// "Empty input file"; the stream ending later is the warning "Premature end of JPEG file", and
// an end-of-image marker is supplied so that decoding finishes. The stream must outlive the load.
void jpeg_stream_src(j_decompress_ptr cinfo, platform::TStream& stream);
// The data destination over a stream: writes whole blocks of 4096 bytes and, at the finish, the
// rest. A stream that takes fewer bytes is "Output file write error --- out of disk space?",
// unless the stream raises its own write error, which then passes on unchanged.
void jpeg_stream_dest(j_compress_ptr cinfo, platform::TStream& stream);

// The output rows that may still receive decoded data, valid while the rows of a file of one
// scan are read. Once its coded data has ended (the decoder met a marker other than a restart
// marker: the end of the image, or the one the source stands in when the stream runs out),
// every later row would only be the library's filler for missing data, so this is the end of
// the band of rows after the one being decoded; until then, the output height.
JDIMENSION jpeg_glue_rows_with_data(j_decompress_ptr cinfo) noexcept;

// Files of several scans (progressive ones, and those that store components apart) are read
// scan by scan instead of whole inside jpeg_start_decompress: call jpeg_glue_buffer_scans after
// the header (true for such a file) and, after jpeg_start_decompress, jpeg_glue_read_scans,
// which reads the scans to the end of the image, or stops where the first scan's data ends,
// starts the output of the last scan read and answers the output rows that hold data. After
// the rows, jpeg_glue_finish_scans ends that output. The coefficient rows that no data reaches
// are then neither decoded nor touched.
boolean jpeg_glue_buffer_scans(j_decompress_ptr cinfo);
JDIMENSION jpeg_glue_read_scans(j_decompress_ptr cinfo);
void jpeg_glue_finish_scans(j_decompress_ptr cinfo);

// libjpeg's calls, guarded as described above.
int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image);
boolean jpeg_start_decompress(j_decompress_ptr cinfo);
JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines);
boolean jpeg_finish_decompress(j_decompress_ptr cinfo);
void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables);
JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines);
void jpeg_finish_compress(j_compress_ptr cinfo);

}  // namespace ZiDIru
