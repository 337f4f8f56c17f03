// bmc.cpp: the codec library's format table, its entry points, option words, error texts, the
// I/O table and the read-ahead buffer.
#include "bmc.h"

#include <cstring>
#include <new>

#include "bmp.h"
#include "pcx.h"
#include "targa.h"

namespace {

// The index of an entry is the file type that bmc_guess_filetype answers.
const BmcCodec kFormatTable[kBmcFormatCount] = {
    {bmp_describe, bmp_read_header, bmp_read_colormap, bmp_read_data, bmp_write, bmp_error_text},
    {pcx_describe, pcx_read_header, pcx_read_colormap, pcx_read_data, pcx_write, pcx_error_text},
    {targa_describe, targa_read_header, targa_read_colormap, targa_read_data, targa_write,
     targa_error_text},
};

// One table for the whole program, read anew at each bmc_io_* call and guarded by no lock.
// Replacing it through bmc_set_io also redirects handles that were opened under the former table.
BmcIo g_io = {bmc_default_open, bmc_default_create, bmc_default_close,
              bmc_default_seek, bmc_default_read,   bmc_default_write};

// Indexed directly by status, so the order must follow BMC_OK to BMC_ERR_BAD_ARGUMENT. A new entry
// also needs the upper bound in bmc_error_text raised.
const char* const kStatusTexts[] = {
    "ok",
    "out of memory",
    "not supported",
    "bad option(s)",
    "not found",
    "bad magic number / signiture block",
    "bad bitmap size",
    "can't read file",
    "can't write file",
    "bad argument to bmc function",
};

const BmcCodec* codec_for(int file_type) {
  if (file_type < 0 || file_type >= kBmcFormatCount) return nullptr;
  return &kFormatTable[file_type];
}

inline char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Steps through the words of a text. The position lives in the caller's variable, so splitting
// keeps no state between calls and any number of splits may run at once.
bool next_word(const char*& cursor, const char*& word, size_t& length) {
  while (*cursor && is_separator(*cursor)) ++cursor;
  // A text of nothing but separators ends here. The cursor then rests on the terminator, so a
  // further call answers false again.
  if (!*cursor) return false;
  word = cursor;
  while (*cursor && !is_separator(*cursor)) ++cursor;
  // The word is not zero-terminated; callers must use the length. In "a1,b2" the first word points
  // at the whole text with length 2.
  length = static_cast<size_t>(cursor - word);
  return true;
}

// The answer points into options itself, so it lives as long as that text and whatever follows the
// match can be read from there. With "xab ab7" and the sought text "ab", the exact search finds
// nothing and the prefix search answers "ab7".
const char* find_option(const char* options, const char* sought, bool prefix) {
  if (!options || !sought) return nullptr;
  if (std::strlen(options) > kBmcOptionMax) return nullptr;
  const size_t n = std::strlen(sought);
  const char* cursor = options;
  const char* word;
  size_t length;
  while (next_word(cursor, word, length)) {
    // The length test comes first because the comparison covers just n characters: without it an
    // exact search for "ab" would accept "ab7". An empty sought text matches the first word in a
    // prefix search and nothing in an exact one.
    const bool fits = prefix ? length >= n : length == n;
    if (fits && bmc_text_equal_nocase(word, sought, n)) return word;
  }
  return nullptr;
}

bool option_text_too_long(const char* options) { return std::strlen(options) > kBmcOptionMax; }

}  // namespace

// ---- Entry points ------------------------------------------------------------------------------

BmcStatus bmc_startup() { return BMC_OK; }
BmcStatus bmc_shutdown() { return BMC_OK; }
int bmc_version() { return 110; }

BmcStatus bmc_guess_filetype(const char* file_name, int* file_type) {
  if (!file_name || !file_type) return BMC_ERR_BAD_ARGUMENT;
  const char* ext = bmc_file_extension(file_name);
  // A name without an extension and a name ending in a dot thus both give BMC_ERR_NOT_FOUND. On
  // every failure *file_type keeps its former value.
  if (!ext) ext = "";
  const size_t ext_length = std::strlen(ext);
  if (ext_length == 0) return BMC_ERR_NOT_FOUND;
  for (int i = 0; i < kBmcFormatCount; ++i) {
    BmcFormat format{};
    kFormatTable[i].describe(&format);
    if (!format.extensions) continue;
    const char* cursor = format.extensions;
    const char* word;
    size_t length;
    while (next_word(cursor, word, length)) {
      // Equal lengths are required, else "T" would match a listed "TGA". When two formats list the
      // same extension, the lower table index wins.
      if (length == ext_length && bmc_text_equal_nocase(word, ext, ext_length)) {
        *file_type = i;
        return BMC_OK;
      }
    }
  }
  return BMC_ERR_NOT_FOUND;
}

BmcStatus bmc_read_header(const char* file_name, BmcHandle handle, int file_type, BmcInfo* info,
                          const char* options) {
  const BmcCodec* codec = codec_for(file_type);
  if (!file_name || !info || !options || !codec) return BMC_ERR_BAD_ARGUMENT;
  // Refused here because find_option answers null for such a text, which a codec could not tell
  // from an absent word. The null test above must come first, since the length is taken without
  // one.
  if (option_text_too_long(options)) return BMC_ERR_BAD_OPTIONS;
  return codec->read_header(file_name, handle, info, options);
}

BmcStatus bmc_read_colormap(BmcHandle handle, int file_type, BmcInfo* info, BmcRgb* palette) {
  const BmcCodec* codec = codec_for(file_type);
  if (!info || !palette || !codec) return BMC_ERR_BAD_ARGUMENT;
  return codec->read_colormap(handle, info, palette);
}

BmcStatus bmc_read_data(BmcHandle handle, int file_type, BmcInfo* info, uint8_t* data) {
  const BmcCodec* codec = codec_for(file_type);
  if (!info || !data || !codec) return BMC_ERR_BAD_ARGUMENT;
  return codec->read_data(handle, info, data);
}

BmcStatus bmc_write(const char* file_name, BmcHandle handle, int file_type, const BmcInfo* info,
                    const BmcRgb* palette, const uint8_t* data, const char* options) {
  const BmcCodec* codec = codec_for(file_type);
  // palette and data are not tested here; the codec receives them as given, null included.
  if (!file_name || !info || !options || !codec) return BMC_ERR_BAD_ARGUMENT;
  if (option_text_too_long(options)) return BMC_ERR_BAD_OPTIONS;
  return codec->write(file_name, handle, info, palette, data, options);
}

const char* bmc_error_text(BmcStatus status) {
  if (status >= 0 && status <= 9) return kStatusTexts[status];
  // Codecs are asked in table order and the first text wins, so codes private to a codec must
  // differ from those of the others and lie outside 0 to 9.
  for (const BmcCodec& codec : kFormatTable) {
    if (const char* text = codec.error_text(status)) return text;
  }
  return "general error";
}

BmcStatus bmc_format_count(int* count) {
  if (!count) return BMC_ERR_BAD_ARGUMENT;
  *count = kBmcFormatCount;
  return BMC_OK;
}

BmcStatus bmc_format_info(int file_type, BmcFormat* format) {
  const BmcCodec* codec = codec_for(file_type);
  if (!format || !codec) return BMC_ERR_BAD_ARGUMENT;
  return codec->describe(format);
}

// ---- Shared routines ---------------------------------------------------------------------------

const char* bmc_option_find(const char* options, const char* word) {
  return find_option(options, word, false);
}

const char* bmc_option_find_prefix(const char* options, const char* word) {
  return find_option(options, word, true);
}

bool bmc_text_equal_nocase(const char* a, const char* b, size_t n) {
  if (!a || !b) return false;
  for (size_t i = 0; i < n; ++i) {
    const char ca = fold(a[i]);
    if (ca != fold(b[i])) return false;
    // Both texts ended together. Stopping here keeps the loop from reading past the terminators
    // when n is larger than the texts.
    if (ca == '\0') return true;
  }
  return true;
}

const char* bmc_file_extension(const char* file_name) {
  if (!file_name) return nullptr;
  const char* dot = std::strrchr(file_name, '.');
  if (!dot) return nullptr;
  // The last separator decides: "a/b.c/d" has no extension, "dir/x.tga" has "tga".
  const char* separator = nullptr;
  for (const char* p = file_name; *p; ++p) {
    if (*p == '/' || *p == '\\') separator = p;
  }
  // In "a.b/c" the dot stands at 1 and the separator at 3, so the dot belongs to a folder.
  if (separator && separator > dot) return nullptr;
  return dot + 1;
}

// ---- I/O table ---------------------------------------------------------------------------------

BmcStatus bmc_set_io(const BmcIo* io) {
  if (!io) return BMC_ERR_BAD_ARGUMENT;
  // The table is copied, so the caller's own may go away afterwards. All six members must be set,
  // as the bmc_io_* functions call them without a test.
  g_io = *io;
  return BMC_OK;
}

BmcHandle bmc_io_open(const char* file_name, int flags) { return g_io.open(file_name, flags); }
BmcHandle bmc_io_create(const char* file_name, int flags) { return g_io.create(file_name, flags); }
int bmc_io_close(BmcHandle handle) { return g_io.close(handle); }
int64_t bmc_io_seek(BmcHandle handle, int64_t offset, int origin) {
  return g_io.seek(handle, offset, origin);
}
int64_t bmc_io_read(BmcHandle handle, void* buffer, int64_t count) {
  return g_io.read(handle, buffer, count);
}
int64_t bmc_io_write(BmcHandle handle, const void* buffer, int64_t count) {
  return g_io.write(handle, buffer, count);
}

// ---- Write-behind ------------------------------------------------------------------------------

BmcWriteBehind* bmc_writebehind_new(BmcHandle handle) {
  BmcWriteBehind* wb = new (std::nothrow) BmcWriteBehind;
  if (!wb) return nullptr;
  wb->count = 0;
  wb->failed = false;
  wb->handle = handle;
  return wb;
}

void bmc_writebehind_free(BmcWriteBehind* wb) { delete wb; }

// Failure is sticky: once a write falls short, later puts and flushes answer false without
// touching the handle. The waiting bytes are dropped even then, because count returns to 0 either
// way.
bool bmc_writebehind_flush(BmcWriteBehind* wb) {
  if (wb->failed) return false;
  if (wb->count > 0 && bmc_io_write(wb->handle, wb->data, wb->count) != wb->count)
    wb->failed = true;
  wb->count = 0;
  return !wb->failed;
}

bool bmc_writebehind_put(BmcWriteBehind* wb, const void* buffer, int64_t count) {
  if (wb->failed) return false;
  if (count <= 0) return true;
  // Written as a subtraction so that a huge count cannot overflow a sum. With 60000 bytes waiting,
  // a put of 10000 exceeds the 5536 left: the 60000 are written first, then the 10000 are copied
  // to the start. Flushing before a direct write keeps the bytes in order.
  if (count > kBmcWriteBehindSize - wb->count) {
    if (!bmc_writebehind_flush(wb)) return false;
    if (count >= kBmcWriteBehindSize) {
      // A block as large as the buffer gains nothing from a copy.
      if (bmc_io_write(wb->handle, buffer, count) != count) wb->failed = true;
      return !wb->failed;
    }
  }
  // The block fits here: either it passed the space test, or the buffer was just emptied and count
  // is below its size. A buffer filled exactly stays unwritten until the next put or flush.
  std::memcpy(wb->data + wb->count, buffer, static_cast<size_t>(count));
  wb->count += static_cast<int32_t>(count);
  return true;
}

// ---- Read-ahead --------------------------------------------------------------------------------

BmcReadAhead* bmc_readahead_new(BmcHandle handle) {
  BmcReadAhead* ra = new (std::nothrow) BmcReadAhead;
  if (!ra) return nullptr;
  ra->index = 0;
  ra->count = 0;
  ra->handle = handle;
  return ra;
}

void bmc_readahead_free(BmcReadAhead* ra) { delete ra; }

// Discards whatever the buffer holds, so it is meant for when index has caught up with count. The
// handle then stands past the bytes the decoder has taken, which matters to a codec that seeks in
// between.
int bmc_readahead_refill(BmcReadAhead* ra) {
  int64_t got = bmc_io_read(ra->handle, ra->data, kBmcReadAheadSize);
  ra->index = 0;
  if (got <= 0) {
    // The return value is -1 for both the end and a failure; count tells them apart. Neither
    // exceeds the index of 0, so bmc_readahead_byte comes back here on its next call.
    ra->count = got < 0 ? -1 : 0;
    return -1;
  }
  // An I/O table that claims more than it was asked for cannot make us read past the buffer.
  ra->count = got > kBmcReadAheadSize ? kBmcReadAheadSize : static_cast<int32_t>(got);
  // The first byte is already consumed: after a read of 3 bytes index is 1, two more come straight
  // from the buffer, and the fourth request refills.
  return ra->data[ra->index++];
}
