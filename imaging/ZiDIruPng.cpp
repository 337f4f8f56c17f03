// ZiDIruPng.cpp: the libpng part of the library adapters (see ZiDIruPng.h).
#include "ZiDIruPng.h"

#include <csetjmp>
#include <cstring>
#include <exception>
#include <utility>

#include "ZeVerIr.h"

namespace ZiDIru {
namespace {

// libpng's message between the error callback and the adapter call it jumps back to. A plain
// array: nothing with a destructor may be made or left half-made across the jump.
thread_local char pendingMessage[256];
// An exception that a data callback caught from the stream, raised in place of EPNGError.
thread_local std::exception_ptr pendingStreamException;

// Runs after the jump, in the frame of the guarded adapter call, where C++ exceptions may be
// thrown again. A kept stream exception wins over libpng's text, because that text only describes
// the consequence of the stream's failure.
[[noreturn]] void RaisePending() {
  if (pendingStreamException) {
    // Emptying the slot before the rethrow matters: an exception left behind would be raised in
    // place of the next, unrelated libpng error on this thread.
    std::exception_ptr e = std::exchange(pendingStreamException, nullptr);
    std::rethrow_exception(e);
  }
  RaisePngError(pendingMessage);
}

}  // namespace

// Every adapter call that libpng may leave through png_error starts with this: the jump buffer
// is armed for this call, and a jump back raises the kept error once libpng's frames are gone.
// Between the setjmp and the libpng call there is nothing but plain values.
#define ZI_PNG_GUARD(png_ptr)                             \
  do {                                                    \
    if (setjmp(png_jmpbuf(png_ptr)) != 0) RaisePending(); \
  } while (0)

// Carries the message across the jump in the thread's fixed buffer, since libpng's own text may
// lie in a stack frame that the jump discards. A null message becomes an empty one.
void LeaveLibpng(png_structp png_ptr, png_const_charp message) noexcept {
  const char* text = message != nullptr ? message : "";
  size_t n = std::strlen(text);
  // Longer text is cut to leave room for the terminator: of 300 characters, 255 are copied and the
  // zero goes to index 255.
  if (n >= sizeof pendingMessage) n = sizeof pendingMessage - 1;
  std::memcpy(pendingMessage, text, n);
  pendingMessage[n] = '\0';
  // Jumps to the buffer libpng has armed: an adapter call's, or during structure creation the
  // library's own (which then answers no structure).
  ::png_longjmp(png_ptr, 1);
}

// Must run inside a catch block: elsewhere current_exception gives null, and RaisePending would
// then raise the message instead. A second call before the raise replaces the first exception.
void KeepStreamException() noexcept { pendingStreamException = std::current_exception(); }

// There is no guard here because no structure exists yet to hold a jump buffer. Failure, such as
// an incompatible version string, shows as a null result and not as an exception, so the caller
// must test for it.
png_structp png_create_write_struct(png_const_charp user_png_ver, png_voidp error_ptr,
                                    png_error_ptr error_fn, png_error_ptr warn_fn) {
  return ::png_create_write_struct(user_png_ver, error_ptr, error_fn, warn_fn);
}

png_structp png_create_read_struct(png_const_charp user_png_ver, png_voidp error_ptr,
                                   png_error_ptr error_fn, png_error_ptr warn_fn) {
  return ::png_create_read_struct(user_png_ver, error_ptr, error_fn, warn_fn);
}

// Unguarded: running out of memory is answered with null, which the caller has to check.
png_infop png_create_info_struct(png_structp png_ptr) { return ::png_create_info_struct(png_ptr); }

// Takes the addresses of the caller's pointers, which libpng sets to null after freeing, so a
// repeated clean-up finds nothing left to free.
void png_destroy_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr) noexcept {
  ::png_destroy_write_struct(png_ptr_ptr, info_ptr_ptr);
}

void png_destroy_read_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr,
                             png_infopp end_info_ptr_ptr) noexcept {
  ::png_destroy_read_struct(png_ptr_ptr, info_ptr_ptr, end_info_ptr_ptr);
}

void png_set_write_fn(png_structp png_ptr, png_voidp io_ptr, png_rw_ptr write_data_fn,
                      png_flush_ptr output_flush_fn) {
  // The buffer is good only while this function's frame exists, so each guarded call arms it anew.
  // A buffer left from an earlier call must never be jumped to, which is why a new wrapper around
  // a call that can fail needs its own guard.
  ZI_PNG_GUARD(png_ptr);
  ::png_set_write_fn(png_ptr, io_ptr, write_data_fn, output_flush_fn);
}

void png_set_read_fn(png_structp png_ptr, png_voidp io_ptr, png_rw_ptr read_data_fn) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_read_fn(png_ptr, io_ptr, read_data_fn);
}

png_voidp png_get_io_ptr(png_structp png_ptr) noexcept { return ::png_get_io_ptr(png_ptr); }

png_uint_32 png_get_io_state(png_structp png_ptr) noexcept { return ::png_get_io_state(png_ptr); }

void png_set_keep_unknown_chunks(png_structp png_ptr, int keep, png_const_bytep chunk_list,
                                 int num_chunks) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_keep_unknown_chunks(png_ptr, keep, chunk_list, num_chunks);
}

// Works on bytes alone, without a structure, so there is nothing to arm. Zero means that the bytes
// match the signature.
int png_sig_cmp(png_const_bytep sig, size_t start, size_t num_to_check) noexcept {
  return ::png_sig_cmp(sig, start, num_to_check);
}

// Needed before png_read_info when the caller has already taken signature bytes from the stream;
// otherwise libpng would look for them again at the wrong position.
void png_set_sig_bytes(png_structp png_ptr, int num_bytes) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_sig_bytes(png_ptr, num_bytes);
}

// Runs the read callback until the image data begins, so a stream exception kept there surfaces
// from this call.
void png_read_info(png_structp png_ptr, png_infop info_ptr) {
  ZI_PNG_GUARD(png_ptr);
  ::png_read_info(png_ptr, info_ptr);
}

png_uint_32 png_get_IHDR(png_structp png_ptr, png_infop info_ptr, png_uint_32* width,
                         png_uint_32* height, int* bit_depth, int* color_type,
                         int* interlace_method, int* compression_method, int* filter_method) {
  ZI_PNG_GUARD(png_ptr);
  return ::png_get_IHDR(png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method,
                        compression_method, filter_method);
}

void png_set_IHDR(png_structp png_ptr, png_infop info_ptr, png_uint_32 width, png_uint_32 height,
                  int bit_depth, int color_type, int interlace_method, int compression_method,
                  int filter_method) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_IHDR(png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method,
                 compression_method, filter_method);
}

// A zero result means that the chunk is absent and the output variable was not written, so test
// the result before using the value. The other optional-chunk getters behave the same way.
png_uint_32 png_get_sRGB(png_structp png_ptr, png_infop info_ptr, int* file_srgb_intent) {
  ZI_PNG_GUARD(png_ptr);
  return ::png_get_sRGB(png_ptr, info_ptr, file_srgb_intent);
}

void png_set_sRGB(png_structp png_ptr, png_infop info_ptr, int srgb_intent) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_sRGB(png_ptr, info_ptr, srgb_intent);
}

png_uint_32 png_get_gAMA(png_structp png_ptr, png_infop info_ptr, double* file_gamma) {
  ZI_PNG_GUARD(png_ptr);
  return ::png_get_gAMA(png_ptr, info_ptr, file_gamma);
}

void png_set_gAMA(png_structp png_ptr, png_infop info_ptr, double file_gamma) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_gAMA(png_ptr, info_ptr, file_gamma);
}

void png_set_gamma(png_structp png_ptr, double screen_gamma, double override_file_gamma) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_gamma(png_ptr, screen_gamma, override_file_gamma);
}

// On success the pointer leads into memory that belongs to the info structure, so it must not be
// freed or used after that structure is destroyed.
png_uint_32 png_get_bKGD(png_structp png_ptr, png_infop info_ptr, png_color_16p* background) {
  ZI_PNG_GUARD(png_ptr);
  return ::png_get_bKGD(png_ptr, info_ptr, background);
}

void png_set_bKGD(png_structp png_ptr, png_infop info_ptr, png_const_color_16p background) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_bKGD(png_ptr, info_ptr, background);
}

void png_set_background(png_structp png_ptr, png_const_color_16p background_color,
                        int background_gamma_code, int need_expand, double background_gamma) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_background(png_ptr, background_color, background_gamma_code, need_expand,
                       background_gamma);
}

void png_set_tRNS(png_structp png_ptr, png_infop info_ptr, png_const_bytep trans_alpha,
                  int num_trans, png_const_color_16p trans_color) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_tRNS(png_ptr, info_ptr, trans_alpha, num_trans, trans_color);
}

png_uint_32 png_get_pHYs(png_structp png_ptr, png_infop info_ptr, png_uint_32* res_x,
                         png_uint_32* res_y, int* unit_type) {
  ZI_PNG_GUARD(png_ptr);
  return ::png_get_pHYs(png_ptr, info_ptr, res_x, res_y, unit_type);
}

void png_set_pHYs(png_structp png_ptr, png_infop info_ptr, png_uint_32 res_x, png_uint_32 res_y,
                  int unit_type) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_pHYs(png_ptr, info_ptr, res_x, res_y, unit_type);
}

// The palette handed back is also owned by libpng's structures and lives no longer than they do.
png_uint_32 png_get_PLTE(png_structp png_ptr, png_infop info_ptr, png_colorp* palette,
                         int* num_palette) {
  ZI_PNG_GUARD(png_ptr);
  return ::png_get_PLTE(png_ptr, info_ptr, palette, num_palette);
}

void png_set_PLTE(png_structp png_ptr, png_infop info_ptr, png_const_colorp palette,
                  int num_palette) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_PLTE(png_ptr, info_ptr, palette, num_palette);
}

// Like the other read transformations, this has to be requested before png_read_update_info, which
// settles the row layout.
void png_set_strip_16(png_structp png_ptr) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_strip_16(png_ptr);
}

void png_set_swap(png_structp png_ptr) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_swap(png_ptr);
}

void png_set_bgr(png_structp png_ptr) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_bgr(png_ptr);
}

// Answers the number of passes over the rows: 1 for a plain image, 7 for an interlaced one.
// Reading 10 interlaced rows one by one thus takes 70 png_read_row calls.
int png_set_interlace_handling(png_structp png_ptr) {
  ZI_PNG_GUARD(png_ptr);
  return ::png_set_interlace_handling(png_ptr);
}

void png_set_compression_level(png_structp png_ptr, int level) {
  ZI_PNG_GUARD(png_ptr);
  ::png_set_compression_level(png_ptr, level);
}

// Brings the info structure in line with the requested transformations; call it once, after the
// last of them and before sizing row buffers.
void png_read_update_info(png_structp png_ptr, png_infop info_ptr) {
  ZI_PNG_GUARD(png_ptr);
  ::png_read_update_info(png_ptr, info_ptr);
}

// The answer follows the info structure's current state: 100 pixels of 16-bit RGB take 600 bytes,
// but 300 once png_set_strip_16 and png_read_update_info have run.
size_t png_get_rowbytes(png_structp png_ptr, png_infop info_ptr) noexcept {
  return ::png_get_rowbytes(png_ptr, info_ptr);
}

void png_read_row(png_structp png_ptr, png_bytep row, png_bytep display_row) {
  ZI_PNG_GUARD(png_ptr);
  ::png_read_row(png_ptr, row, display_row);
}

// Needs one row pointer for each image row, and goes through the interlace passes by itself,
// unlike png_read_row.
void png_read_image(png_structp png_ptr, png_bytepp image) {
  ZI_PNG_GUARD(png_ptr);
  ::png_read_image(png_ptr, image);
}

// Writes the header chunks, so the size, palette, gamma and similar settings must be in the info
// structure beforehand.
void png_write_info(png_structp png_ptr, png_infop info_ptr) {
  ZI_PNG_GUARD(png_ptr);
  ::png_write_info(png_ptr, info_ptr);
}

void png_write_row(png_structp png_ptr, png_const_bytep row) {
  ZI_PNG_GUARD(png_ptr);
  ::png_write_row(png_ptr, row);
}

// Closes the file after the last row; libpng treats finishing without any image data as an error,
// which is raised from here.
void png_write_end(png_structp png_ptr, png_infop info_ptr) {
  ZI_PNG_GUARD(png_ptr);
  ::png_write_end(png_ptr, info_ptr);
}

}  // namespace ZiDIru
