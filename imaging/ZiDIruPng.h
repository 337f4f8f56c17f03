// ZiDIruPng.h: the libpng part of the library adapters: each libpng call of the PNG class under
// libpng's own name and parameters, forwarded unchanged, with libpng's errors raised as EPNGError.
#pragma once

#include <png.h>

#include <cstddef>

// The PNG class calls libpng only through these. Each one that libpng may leave by its error
// callback arms libpng's jump buffer first, so the error callback jumps back here, out of
// libpng's C frames, and the error is raised from this side: no C++ exception ever unwinds
// through libpng, and the caller's clean-up (which destroys both structures) runs as it passes.
namespace ZiDIru {

png_structp png_create_write_struct(png_const_charp user_png_ver, png_voidp error_ptr,
                                    png_error_ptr error_fn, png_error_ptr warn_fn);
png_structp png_create_read_struct(png_const_charp user_png_ver, png_voidp error_ptr,
                                   png_error_ptr error_fn, png_error_ptr warn_fn);
png_infop png_create_info_struct(png_structp png_ptr);
void png_destroy_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr) noexcept;
void png_destroy_read_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr,
                             png_infopp end_info_ptr_ptr) noexcept;

void png_set_write_fn(png_structp png_ptr, png_voidp io_ptr, png_rw_ptr write_data_fn,
                      png_flush_ptr output_flush_fn);
void png_set_read_fn(png_structp png_ptr, png_voidp io_ptr, png_rw_ptr read_data_fn);
png_voidp png_get_io_ptr(png_structp png_ptr) noexcept;
png_uint_32 png_get_io_state(png_structp png_ptr) noexcept;
void png_set_keep_unknown_chunks(png_structp png_ptr, int keep, png_const_bytep chunk_list,
                                 int num_chunks);

int png_sig_cmp(png_const_bytep sig, size_t start, size_t num_to_check) noexcept;
void png_set_sig_bytes(png_structp png_ptr, int num_bytes);
void png_read_info(png_structp png_ptr, png_infop info_ptr);
png_uint_32 png_get_IHDR(png_structp png_ptr, png_infop info_ptr, png_uint_32* width,
                         png_uint_32* height, int* bit_depth, int* color_type,
                         int* interlace_method, int* compression_method, int* filter_method);
void png_set_IHDR(png_structp png_ptr, png_infop info_ptr, png_uint_32 width, png_uint_32 height,
                  int bit_depth, int color_type, int interlace_method, int compression_method,
                  int filter_method);

png_uint_32 png_get_sRGB(png_structp png_ptr, png_infop info_ptr, int* file_srgb_intent);
void png_set_sRGB(png_structp png_ptr, png_infop info_ptr, int srgb_intent);
png_uint_32 png_get_gAMA(png_structp png_ptr, png_infop info_ptr, double* file_gamma);
void png_set_gAMA(png_structp png_ptr, png_infop info_ptr, double file_gamma);
void png_set_gamma(png_structp png_ptr, double screen_gamma, double override_file_gamma);
png_uint_32 png_get_bKGD(png_structp png_ptr, png_infop info_ptr, png_color_16p* background);
void png_set_bKGD(png_structp png_ptr, png_infop info_ptr, png_const_color_16p background);
void png_set_background(png_structp png_ptr, png_const_color_16p background_color,
                        int background_gamma_code, int need_expand, double background_gamma);
void png_set_tRNS(png_structp png_ptr, png_infop info_ptr, png_const_bytep trans_alpha,
                  int num_trans, png_const_color_16p trans_color);
png_uint_32 png_get_pHYs(png_structp png_ptr, png_infop info_ptr, png_uint_32* res_x,
                         png_uint_32* res_y, int* unit_type);
void png_set_pHYs(png_structp png_ptr, png_infop info_ptr, png_uint_32 res_x, png_uint_32 res_y,
                  int unit_type);
png_uint_32 png_get_PLTE(png_structp png_ptr, png_infop info_ptr, png_colorp* palette,
                         int* num_palette);
void png_set_PLTE(png_structp png_ptr, png_infop info_ptr, png_const_colorp palette,
                  int num_palette);

void png_set_strip_16(png_structp png_ptr);
void png_set_swap(png_structp png_ptr);
void png_set_bgr(png_structp png_ptr);
int png_set_interlace_handling(png_structp png_ptr);
void png_set_compression_level(png_structp png_ptr, int level);
void png_read_update_info(png_structp png_ptr, png_infop info_ptr);
size_t png_get_rowbytes(png_structp png_ptr, png_infop info_ptr) noexcept;
void png_read_row(png_structp png_ptr, png_bytep row, png_bytep display_row);
void png_read_image(png_structp png_ptr, png_bytepp image);
void png_write_info(png_structp png_ptr, png_infop info_ptr);
void png_write_row(png_structp png_ptr, png_const_bytep row);
void png_write_end(png_structp png_ptr, png_infop info_ptr);

// For the error callback: keeps libpng's message and jumps back to the adapter call that is
// running, which then raises EPNGError with it. Never returns.
[[noreturn]] void LeaveLibpng(png_structp png_ptr, png_const_charp message) noexcept;

// For the data callbacks, whose stream may raise its own exception: the exception is kept
// here (callers do this inside their catch block), the callback then leaves through libpng's
// error path with Message, and the adapter call raises the kept exception instead of EPNGError.
void KeepStreamException() noexcept;

}  // namespace ZiDIru
