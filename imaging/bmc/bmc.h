// bmc.h: the codec library for BMP, PCX and Targa: picture descriptor, palette and format types,
// status codes, the format table's entry points, option words, the I/O table and read-ahead.
//
// Plain procedural style on purpose: packed structures, free functions, integer statuses. The
// library raises nothing; every failure is a BmcStatus that the caller turns into its own error.
// The caller hands it an opaque handle; the default I/O operations take it as a platform stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// ---- Status codes -----------------------------------------------------------------------------

using BmcStatus = int32_t;

enum : BmcStatus {
  BMC_OK = 0,
  BMC_ERR_MEMORY = 1,         // "out of memory"
  BMC_ERR_NOT_SUPPORTED = 2,  // "not supported"
  BMC_ERR_BAD_OPTIONS = 3,    // "bad option(s)"
  BMC_ERR_NOT_FOUND = 4,      // "not found"
  BMC_ERR_BAD_MAGIC = 5,      // "bad magic number / signiture block"
  BMC_ERR_BAD_SIZE = 6,       // "bad bitmap size"
  BMC_ERR_READ = 7,           // "can't read file"
  BMC_ERR_WRITE = 8,          // "can't write file"
  BMC_ERR_BAD_ARGUMENT = 9,   // "bad argument to bmc function"
};

// ---- Picture descriptor and palette -----------------------------------------------------------

constexpr int kBmcPrivateSize = 2000;
constexpr int kBmcPaletteEntries = 256;
// Option texts hold at most this many characters; longer ones are refused with 3.
constexpr size_t kBmcOptionMax = 103;

#pragma pack(push, 1)
// Callers zero-fill the whole descriptor before a header is read, so a codec may rely on private
// bytes it did not fill being 0.
struct BmcInfo {
  int32_t width;           // pixels
  int32_t height;          // rows
  int32_t bits_per_pixel;  // 1, 4, 8 or 24
  uint8_t priv[kBmcPrivateSize];  // the codec's own: filled by its header reader
};

// One palette entry; a palette is always 256 of them.
struct BmcRgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
#pragma pack(pop)

static_assert(sizeof(BmcInfo) == 2012, "BmcInfo is 2012 bytes");
static_assert(sizeof(BmcRgb) == 3, "BmcRgb is 3 bytes");

// Bytes of one pixel row: ((width * bits + 31) / 32) * 4, rows bottom-up, padded to 4 bytes.
// Always computed in 64 bits, so no file-supplied size can wrap it. Negative inputs give 0.
inline int64_t bmc_row_bytes(int64_t width, int64_t bits_per_pixel) {
  if (width <= 0 || bits_per_pixel <= 0) return 0;
  return ((width * bits_per_pixel + 31) / 32) * 4;
}

// ---- Formats and codecs -----------------------------------------------------------------------

enum : uint32_t {
  BMC_READS_1 = 0x01,
  BMC_READS_4 = 0x02,
  BMC_READS_8 = 0x04,
  BMC_READS_24 = 0x08,
  BMC_WRITES_1 = 0x10,
  BMC_WRITES_4 = 0x20,
  BMC_WRITES_8 = 0x40,
  BMC_WRITES_24 = 0x80,
};

struct BmcFormat {
  const char* short_name;
  const char* long_name;
  const char* extensions;  // upper-case, no dots, separated by blanks
  uint32_t flags;          // BMC_READS_* | BMC_WRITES_*
};

using BmcHandle = void*;

// One entry of the format table: the six operations every codec provides, in this order.
struct BmcCodec {
  BmcStatus (*describe)(BmcFormat* format);
  BmcStatus (*read_header)(const char* file_name, BmcHandle handle, BmcInfo* info,
                           const char* options);
  BmcStatus (*read_colormap)(BmcHandle handle, BmcInfo* info, BmcRgb* palette);
  BmcStatus (*read_data)(BmcHandle handle, BmcInfo* info, uint8_t* data);
  BmcStatus (*write)(const char* file_name, BmcHandle handle, const BmcInfo* info,
                     const BmcRgb* palette, const uint8_t* data, const char* options);
  // The codec's text for one of its own codes, or null so that the next codec is asked.
  const char* (*error_text)(BmcStatus status);
};

// File types: indexes into the format table.
enum : int { BMC_FILETYPE_BMP = 0, BMC_FILETYPE_PCX = 1, BMC_FILETYPE_TARGA = 2 };
constexpr int kBmcFormatCount = 3;

BmcStatus bmc_startup();
BmcStatus bmc_shutdown();
int bmc_version();  // 110

// The codec for the name's extension (letters A-Z matched without regard to case), or 4.
BmcStatus bmc_guess_filetype(const char* file_name, int* file_type);
BmcStatus bmc_read_header(const char* file_name, BmcHandle handle, int file_type, BmcInfo* info,
                          const char* options);
BmcStatus bmc_read_colormap(BmcHandle handle, int file_type, BmcInfo* info, BmcRgb* palette);
// data: height rows of bmc_row_bytes(width, bits_per_pixel) bytes, bottom row first.
BmcStatus bmc_read_data(BmcHandle handle, int file_type, BmcInfo* info, uint8_t* data);
BmcStatus bmc_write(const char* file_name, BmcHandle handle, int file_type, const BmcInfo* info,
                    const BmcRgb* palette, const uint8_t* data, const char* options);
const char* bmc_error_text(BmcStatus status);
BmcStatus bmc_format_count(int* count);
BmcStatus bmc_format_info(int file_type, BmcFormat* format);

// ---- Shared routines for the codecs ------------------------------------------------------------

// Where `word` stands in `options` as a whole word (words separated by blanks, tabs, commas;
// letters A-Z without regard to case), or null. Null for an option text above kBmcOptionMax.
const char* bmc_option_find(const char* options, const char* word);
// Like bmc_option_find, but any word that begins with `word` matches.
const char* bmc_option_find_prefix(const char* options, const char* word);
// Whether the first n characters of a and b agree, letters A-Z without regard to case; both
// texts ending together before n counts as agreement.
bool bmc_text_equal_nocase(const char* a, const char* b, size_t n);
// The extension inside file_name (the text after its last '.'), or null when there is none or
// when a folder separator ('/' or '\') follows that dot.
const char* bmc_file_extension(const char* file_name);

// ---- I/O table ---------------------------------------------------------------------------------

constexpr int kBmcCreateFlags = 0x300;  // create and truncate, added by the create operation

struct BmcIo {
  BmcHandle (*open)(const char* file_name, int flags);
  BmcHandle (*create)(const char* file_name, int flags);
  int (*close)(BmcHandle handle);  // 0, or -1 when closing fails
  // origin 0: from the start, 2: from the end, anything else: from the current position.
  // Answers the new position, or -1 on failure.
  int64_t (*seek)(BmcHandle handle, int64_t offset, int origin);
  // Answer how many bytes moved; a read answers 0 at the end and -1 on failure.
  int64_t (*read)(BmcHandle handle, void* buffer, int64_t count);
  int64_t (*write)(BmcHandle handle, const void* buffer, int64_t count);
};

// Replaces all six operations at once; a null table gives 9.
BmcStatus bmc_set_io(const BmcIo* io);
// The defaults, over a platform::TStream* handle.
BmcHandle bmc_default_open(const char* file_name, int flags);
BmcHandle bmc_default_create(const char* file_name, int flags);
int bmc_default_close(BmcHandle handle);
int64_t bmc_default_seek(BmcHandle handle, int64_t offset, int origin);
int64_t bmc_default_read(BmcHandle handle, void* buffer, int64_t count);
int64_t bmc_default_write(BmcHandle handle, const void* buffer, int64_t count);

// What the codecs call: one operation of the current table each.
BmcHandle bmc_io_open(const char* file_name, int flags);
BmcHandle bmc_io_create(const char* file_name, int flags);
int bmc_io_close(BmcHandle handle);
int64_t bmc_io_seek(BmcHandle handle, int64_t offset, int origin);
int64_t bmc_io_read(BmcHandle handle, void* buffer, int64_t count);
int64_t bmc_io_write(BmcHandle handle, const void* buffer, int64_t count);

// ---- Write-behind for encoders that write a row at a time ------------------------------------

// One write of the I/O table per block of this many bytes, however short the rows: a file stream
// makes every write a system call.
constexpr int32_t kBmcWriteBehindSize = 65536;

struct BmcWriteBehind {
  uint8_t data[kBmcWriteBehindSize];
  int32_t count;  // bytes waiting in data
  bool failed;    // a write of the I/O table took fewer bytes than it was given
  BmcHandle handle;
};

// Null when memory runs out. Freeing drops what was not flushed: an encoder flushes before it
// reports success, so that a failed last write is its own failure and never lost.
BmcWriteBehind* bmc_writebehind_new(BmcHandle handle);
void bmc_writebehind_free(BmcWriteBehind* wb);
// Takes count bytes; false once any write of the I/O table has fallen short.
bool bmc_writebehind_put(BmcWriteBehind* wb, const void* buffer, int64_t count);
// Writes what is waiting; false when that or any earlier write fell short.
bool bmc_writebehind_flush(BmcWriteBehind* wb);

struct BmcWriteBehindFree {
  void operator()(BmcWriteBehind* wb) const { bmc_writebehind_free(wb); }
};
using BmcWriteBehindPtr = std::unique_ptr<BmcWriteBehind, BmcWriteBehindFree>;

// ---- Read-ahead for byte-wise decoders ---------------------------------------------------------

constexpr int32_t kBmcReadAheadSize = 16384;

struct BmcReadAhead {
  uint8_t data[kBmcReadAheadSize];
  int32_t index;  // next unread byte
  int32_t count;  // valid bytes (0 or -1 after an empty or failed read)
  BmcHandle handle;
};

// Null when memory runs out.
BmcReadAhead* bmc_readahead_new(BmcHandle handle);
void bmc_readahead_free(BmcReadAhead* ra);
// Refills the buffer and answers its first byte, or -1 when the read yields nothing or fails.
int bmc_readahead_refill(BmcReadAhead* ra);

// The next byte (0 to 255), or -1 at the end of the data or on a read error. Refills whenever
// the index has reached or passed the count, so after an empty or failed read every call tries
// the handle again and no stale byte is ever answered.
inline int bmc_readahead_byte(BmcReadAhead* ra) {
  if (ra->index < ra->count) return ra->data[ra->index++];
  return bmc_readahead_refill(ra);
}
