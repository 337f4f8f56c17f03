// The codec library's core: choosing a codec by name, the dispatch checks, option words, error
// texts, the default I/O over platform streams and the read-ahead buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "Classes.h"
#include "bmc/bmc.h"
#include "test_tga_files.h"

namespace {

using platform::TMemoryStream;
using platform::TStream;

// A derived stream is converted to its TStream base at the call, so the handle carries the base's
// address whichever stream class a test uses.
BmcHandle HandleOf(TStream& s) { return static_cast<TStream*>(&s); }

// Pins the sizes and offset that code sharing the descriptor relies on, and the row size rule:
// bits are rounded up to bytes, then bytes up to a multiple of 4. Three pixels of 24 bits are 9
// bytes, hence 12; nine pixels of 4 bits are 36 bits, so 5 bytes, hence 8.
TEST(BmcCore, DescriptorLayout) {
  EXPECT_EQ(sizeof(BmcInfo), 2012u);
  EXPECT_EQ(offsetof(BmcInfo, priv), 12u);
  EXPECT_EQ(sizeof(BmcRgb), 3u);
  EXPECT_EQ(bmc_row_bytes(3, 24), 12);
  EXPECT_EQ(bmc_row_bytes(5, 1), 4);
  EXPECT_EQ(bmc_row_bytes(9, 4), 8);
  EXPECT_EQ(bmc_row_bytes(65535, 24), 196608);
  // 0x7FFFFFFF x 3 is 6442450941 bytes, padded by 3, so the result needs a 64-bit type.
  EXPECT_EQ(bmc_row_bytes(0x7FFFFFFF, 24), 6442450944);  // no 32-bit wrap
}

// One name with the expected status and type. A status of 4, "not found", goes with type -1.
struct GuessCase {
  const char* name;
  BmcStatus status;
  int type;
};

// The types are indexes into the format table: 0 bitmap, 1 PCX, 2 Targa. The failing rows cover
// the near misses: a shorter and a longer extension, a name without a dot, a dot that belongs to a
// folder, and a trailing space.
TEST(BmcCore, GuessFiletypeByExtension) {
  const GuessCase cases[] = {
      {"File.tga", 0, 2}, {"x.TGA", 0, 2},      {"x.Vst", 0, 2},     {"x.aFi", 0, 2},
      {"x.bmp", 0, 0},    {"x.VGA", 0, 0},      {"x.bga", 0, 0},     {"x.rle", 0, 0},
      {"x.dib", 0, 0},    {"x.RL4", 0, 0},      {"x.rl8", 0, 0},     {"File.pcx", 0, 1},
      {"x.PCC", 0, 1},    {"dir/x.tga", 0, 2},  {"d\\x.tga", 0, 2},  {"a.b.tga", 0, 2},
      {"x.jpg", 4, -1},   {"x.tg", 4, -1},      {"x.tgax", 4, -1},   {"tga", 4, -1},
      {"x.", 4, -1},      {"a.b/c", 4, -1},     {"", 4, -1},         {"x.tga ", 4, -1},
  };
  for (const GuessCase& c : cases) {
    // Reset for each row to the value the failing rows expect, so a type left from an earlier name
    // cannot make a row pass.
    int type = -1;
    EXPECT_EQ(bmc_guess_filetype(c.name, &type), c.status) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  int type = 0;
  EXPECT_EQ(bmc_guess_filetype(nullptr, &type), BMC_ERR_BAD_ARGUMENT);
  EXPECT_EQ(bmc_guess_filetype("x.tga", nullptr), BMC_ERR_BAD_ARGUMENT);
}

// Tells two cases apart: "x." has an extension that is empty, while a name with no dot after its
// last separator has none and gives null. Both slash and backslash count as separators.
TEST(BmcCore, FileExtensionLooksAfterTheLastSeparator) {
  EXPECT_STREQ(bmc_file_extension("File.tga"), "tga");
  EXPECT_STREQ(bmc_file_extension("dir/x.tga"), "tga");
  EXPECT_STREQ(bmc_file_extension("a.b/x.c"), "c");
  EXPECT_STREQ(bmc_file_extension("x."), "");
  EXPECT_EQ(bmc_file_extension("a.b/c"), nullptr);
  EXPECT_EQ(bmc_file_extension("a/b.c/d"), nullptr);
  EXPECT_EQ(bmc_file_extension("a\\b.c\\d"), nullptr);
  EXPECT_EQ(bmc_file_extension("noext"), nullptr);
  EXPECT_EQ(bmc_file_extension(nullptr), nullptr);
  const char* name = "pic.tga";
  // The result is not a copy, so it is valid for as long as the name is.
  EXPECT_EQ(bmc_file_extension(name), name + 4);  // points into the name itself
}

// The third argument is the most characters to compare; a terminator reached in both texts at once
// ends the comparison as equal.
TEST(BmcCore, TextEqualNocaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(bmc_text_equal_nocase("YDown", "ydOWN", 5));
  EXPECT_TRUE(bmc_text_equal_nocase("tga", "TGAX", 3));
  // The fourth character is the terminator on one side and X on the other, so raising the limit
  // from 3 to 4 turns a match into a mismatch.
  EXPECT_FALSE(bmc_text_equal_nocase("tga", "TGAX", 4));
  EXPECT_TRUE(bmc_text_equal_nocase("tga", "TGA", 10));  // both end together
  EXPECT_FALSE(bmc_text_equal_nocase("[", "{", 1));      // not letters: no folding
  // These bytes differ by 0x20, just as the bracket and brace above and the two cases of a letter
  // do, so folding by that bit alone would wrongly match them.
  EXPECT_FALSE(bmc_text_equal_nocase("\xC4", "\xE4", 1));
  EXPECT_FALSE(bmc_text_equal_nocase(nullptr, "a", 1));
}

// The position is an offset into the options text, compared as a pointer, so a match at the wrong
// place fails too.
struct OptionCase {
  const char* options;
  const char* word;
  int position;  // -1: not found
};

// Words are separated by spaces, tabs and commas, and several in a row are allowed: in
// "yup,,ydown" the word starts at 5. A longer word on either side, as in "ydownx" or "xydown", is
// no match, and an empty word is not found.
TEST(BmcCore, OptionFindMatchesWholeWordsOnly) {
  const OptionCase cases[] = {
      {"ydown", "ydown", 0},      {"16,ydown", "ydown", 3},   {" \t ydown", "ydown", 3},
      {"YDOWN", "ydown", 0},      {"16 yDown 32", "ydown", 3}, {"ydownx", "ydown", -1},
      {"xydown", "ydown", -1},    {"yd own", "ydown", -1},    {"", "ydown", -1},
      {"yup,,ydown", "ydown", 5}, {"16", "16", 0},            {"160", "16", -1},
      {"ydown", "", -1},
  };
  for (const OptionCase& c : cases) {
    const char* found = bmc_option_find(c.options, c.word);
    if (c.position < 0) {
      EXPECT_EQ(found, nullptr) << '"' << c.options << '"';
    } else {
      EXPECT_EQ(found, c.options + c.position) << '"' << c.options << '"';
    }
  }
  EXPECT_EQ(bmc_option_find(nullptr, "ydown"), nullptr);
  EXPECT_EQ(bmc_option_find("ydown", nullptr), nullptr);

  // Prefix words: any word that begins with the sought one.
  EXPECT_NE(bmc_option_find_prefix("16 ydownward", "ydown"), nullptr);
  // The text ends before the sought word does, so this is no prefix match.
  EXPECT_EQ(bmc_option_find_prefix("yd", "ydown"), nullptr);
}

// The limit is on the length of the whole text and not on the word, and it holds for the search as
// well as for the header reading and writing entry points.
TEST(BmcCore, OptionTextsAboveTheLimitAreRefused) {
  // Padding first and the word last, so the search has to reach the final characters: 97 spaces
  // plus the 6 of " ydown" make 103.
  std::string fits(kBmcOptionMax - 6, ' ');
  fits += " ydown";
  ASSERT_EQ(fits.size(), 103u);
  EXPECT_NE(bmc_option_find(fits.c_str(), "ydown"), nullptr);
  // One more leading space makes 104. The word is still there in full, so the length alone causes
  // the refusal.
  const std::string longer = " " + fits;
  EXPECT_EQ(bmc_option_find(longer.c_str(), "ydown"), nullptr);

  // The entry points refuse it with 3 before the codec sees it; 103 characters reach the codec
  // (which refuses an empty stream as image type 0).
  TMemoryStream empty;
  BmcInfo info{};
  EXPECT_EQ(bmc_read_header("x.tga", HandleOf(empty), 2, &info, longer.c_str()),
            BMC_ERR_BAD_OPTIONS);
  // A codec status, not one of the core's, which shows that the call got past the option check.
  EXPECT_EQ(bmc_read_header("x.tga", HandleOf(empty), 2, &info, fits.c_str()), 401);
  BmcRgb palette[256] = {};
  uint8_t pixel[4] = {};
  // A valid 1 x 1 picture, whose 24-bit row takes 4 bytes, leaves the options as the reason for
  // the refusal.
  info.width = info.height = 1;
  info.bits_per_pixel = 24;
  EXPECT_EQ(bmc_write("x.tga", HandleOf(empty), 2, &info, palette, pixel, longer.c_str()),
            BMC_ERR_BAD_OPTIONS);
  // The refused write must come back before it puts out any bytes.
  EXPECT_EQ(empty.Size(), 0);
}

// Each of the first calls has one null argument among otherwise usable ones, so the 9, a bad
// argument, can be traced to it.
TEST(BmcCore, DispatchRefusesNullArgumentsAndUnknownTypes) {
  TMemoryStream s;
  BmcHandle h = HandleOf(s);
  BmcInfo info{};
  BmcRgb palette[256] = {};
  uint8_t data[16] = {};
  EXPECT_EQ(bmc_read_header(nullptr, h, 2, &info, ""), 9);
  EXPECT_EQ(bmc_read_header("x.tga", h, 2, nullptr, ""), 9);
  EXPECT_EQ(bmc_read_header("x.tga", h, 2, &info, nullptr), 9);
  EXPECT_EQ(bmc_read_colormap(h, 2, nullptr, palette), 9);
  EXPECT_EQ(bmc_read_colormap(h, 2, &info, nullptr), 9);
  EXPECT_EQ(bmc_read_data(h, 2, nullptr, data), 9);
  EXPECT_EQ(bmc_read_data(h, 2, &info, nullptr), 9);
  EXPECT_EQ(bmc_write(nullptr, h, 2, &info, palette, data, ""), 9);
  EXPECT_EQ(bmc_write("x.tga", h, 2, &info, palette, data, nullptr), 9);
  // Valid types run from 0 to 2, so -1 and 3 are the values just outside the range.
  for (int type : {-1, 3, 1000}) {
    EXPECT_EQ(bmc_read_header("x.tga", h, type, &info, ""), 9) << type;
    EXPECT_EQ(bmc_read_colormap(h, type, &info, palette), 9) << type;
    EXPECT_EQ(bmc_read_data(h, type, &info, data), 9) << type;
    EXPECT_EQ(bmc_write("x.tga", h, type, &info, palette, data, ""), 9) << type;
    BmcFormat format{};
    EXPECT_EQ(bmc_format_info(type, &format), 9) << type;
  }
  // No bytes written and no movement: the arguments are checked before the stream is used.
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

// The index in the array is the status number. The texts are compared exactly, so a change of
// wording in the library has to be repeated here.
TEST(BmcCore, ErrorTexts) {
  const char* const texts[] = {"ok",
                               "out of memory",
                               "not supported",
                               "bad option(s)",
                               "not found",
                               "bad magic number / signiture block",
                               "bad bitmap size",
                               "can't read file",
                               "can't write file",
                               "bad argument to bmc function"};
  for (int i = 0; i <= 9; ++i) EXPECT_STREQ(bmc_error_text(i), texts[i]) << i;
  // Codes from 400 belong to the Targa codec and are looked up through the same function.
  EXPECT_STREQ(bmc_error_text(400), "bits per pixel not 8, 16, 24 or 32");
  EXPECT_STREQ(bmc_error_text(401), "unsupported compression type for bits per pixel");
  EXPECT_STREQ(bmc_error_text(402), "color map entry size not 24 bits per pixel");
  // Covers the gaps next to the known ranges: 10 follows the core's last code and 403 the codec's
  // last, and both fall back to the general text.
  for (int code : {5000, 10, -1, 403})
    EXPECT_STREQ(bmc_error_text(code), "general error") << code;
}

// The order of the rows matters: a format's index is the type number that bmc_guess_filetype
// returns and the other entry points take.
TEST(BmcCore, FormatTable) {
  int count = 0;
  EXPECT_EQ(bmc_format_count(&count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(bmc_format_count(nullptr), 9);
  struct Row {
    const char *short_name, *long_name, *extensions;
    uint32_t flags;
  };
  // The extensions are one string of words separated by spaces, in upper case, while the guesses
  // above match them in either case.
  const Row rows[] = {
      {"Bitmap", "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap", "BMP VGA BGA RLE DIB RL4 RL8", 0xFF},
      {"PCX", "ZSoft PC Paintbrush Image format", "PCX PCC", 0xFF},
      {"Targa", "Truevision Targa/Vista bitmap", "TGA VST AFI", 0xCC},
  };
  for (int i = 0; i < 3; ++i) {
    BmcFormat f{};
    ASSERT_EQ(bmc_format_info(i, &f), 0);
    EXPECT_STREQ(f.short_name, rows[i].short_name);
    EXPECT_STREQ(f.long_name, rows[i].long_name);
    EXPECT_STREQ(f.extensions, rows[i].extensions);
    EXPECT_EQ(f.flags, rows[i].flags);
  }
  EXPECT_EQ(bmc_format_info(2, nullptr), 9);
  EXPECT_EQ(bmc_version(), 110);
  EXPECT_EQ(bmc_startup(), 0);
  EXPECT_EQ(bmc_shutdown(), 0);
}

// ---- default I/O over platform streams ---------------------------------------------------------

TEST(BmcDefaultIo, SeekReadWriteOverAStream) {
  // Five bytes, and the position carries over from one call to the next, so the expectations below
  // depend on their order.
  const uint8_t bytes[] = {10, 11, 12, 13, 14};
  TMemoryStream s(bytes, sizeof bytes);
  BmcHandle h = HandleOf(s);
  // Origin 0 counts from the start, 1 from the current position and 2 from the end, and the new
  // position is returned: 2, then 2 + 1 = 3, then 5 - 1 = 4.
  EXPECT_EQ(bmc_io_seek(h, 2, 0), 2);
  EXPECT_EQ(bmc_io_seek(h, 1, 1), 3);
  EXPECT_EQ(bmc_io_seek(h, -1, 2), 4);
  EXPECT_EQ(bmc_io_seek(h, -2, 7), 2);  // any other origin counts from the current position
  uint8_t buf[8] = {};
  // From position 2 three bytes are left, so a request for 8 gives 3. A short count is not an
  // error; -1 is.
  EXPECT_EQ(bmc_io_read(h, buf, 8), 3);  // fewer near the end
  EXPECT_EQ(buf[0], 12);
  EXPECT_EQ(bmc_io_read(h, buf, 8), 0);  // none at the end
  EXPECT_EQ(bmc_io_seek(h, -10, 0), -1);  // the stream refuses a negative position
  EXPECT_EQ(bmc_io_seek(h, 0, 2), 5);
  // Writing at the end makes the stream grow, from 5 bytes to 7.
  EXPECT_EQ(bmc_io_write(h, bytes, 2), 2);
  EXPECT_EQ(s.Size(), 7);
  EXPECT_EQ(bmc_io_read(nullptr, buf, 1), -1);
  EXPECT_EQ(bmc_io_write(nullptr, buf, 1), -1);
  EXPECT_EQ(bmc_io_seek(nullptr, 0, 0), -1);
}

TEST(BmcDefaultIo, AWriteTheStreamRefusesIsAShortCount) {
  tgatest::LimitedStream s(4);
  const uint8_t bytes[8] = {};
  EXPECT_EQ(bmc_io_write(HandleOf(s), bytes, 3), 3);
  // The first 3 bytes fit the limit of 4 and the next 3 do not. Either a partial count or -1
  // passes, as long as the caller can see that not all was written.
  EXPECT_LT(bmc_io_write(HandleOf(s), bytes, 3), 3);  // no exception leaves the library
}

TEST(BmcDefaultIo, OpenCreateCloseByName) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("bmc_io_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string name = (dir / "x.bin").string();
  BmcHandle h = bmc_io_create(name.c_str(), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(bmc_io_write(h, "abc", 3), 3);
  EXPECT_EQ(bmc_io_close(h), 0);
  h = bmc_io_open(name.c_str(), 0);
  ASSERT_NE(h, nullptr);
  // Zero-filled and one longer than the data, so the 3 bytes read are followed by a terminator and
  // can be compared as a string.
  char buf[4] = {};
  EXPECT_EQ(bmc_io_read(h, buf, 4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(bmc_io_close(h), 0);
  EXPECT_EQ(bmc_io_open((dir / "missing").string().c_str(), 0), nullptr);
  EXPECT_EQ(bmc_io_close(nullptr), -1);
  fs::remove_all(dir);
}

// ---- read-ahead ------------------------------------------------------------------------------

// An I/O table whose reads come from a byte vector, counted, and fail on request.
struct ScriptedInput {
  std::vector<uint8_t> bytes;
  // Moves on with successful reads and stays within the size of the vector.
  size_t position = 0;
  int reads = 0;
  int fail_reads = 0;  // the next this many reads fail
};
// The scripted read is a plain function in the I/O table and ignores its handle, so it finds its
// data through this pointer. It is set while a fixture test runs and null otherwise.
ScriptedInput* g_input = nullptr;

// Returns the number of bytes copied, 0 once the data is used up, or -1 for a requested failure.
int64_t ScriptedRead(BmcHandle, void* buffer, int64_t count) {
  // Failed and empty reads are counted as well, which the totals in the tests rely on.
  ++g_input->reads;
  if (g_input->fail_reads > 0) {
    --g_input->fail_reads;
    // Leaves the position alone, so a retry gets the bytes the failed read would have given.
    return -1;
  }
  const int64_t n = std::min<int64_t>(count, g_input->bytes.size() - g_input->position);
  std::memcpy(buffer, g_input->bytes.data() + g_input->position, n);
  g_input->position += n;
  return n;
}

// Swaps the read function in the library's I/O table and keeps the defaults for the rest. The
// table is shared by the whole test program, so it has to be put back after each test.
class BmcReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_input = &input;
    BmcIo io = {bmc_default_open, bmc_default_create, bmc_default_close,
                bmc_default_seek, ScriptedRead,       bmc_default_write};
    ASSERT_EQ(bmc_set_io(&io), 0);
  }
  // Runs even when a test has failed. Without it, later tests would read through ScriptedRead with
  // a null input.
  void TearDown() override {
    BmcIo io = {bmc_default_open, bmc_default_create, bmc_default_close,
                bmc_default_seek, bmc_default_read,   bmc_default_write};
    bmc_set_io(&io);
    g_input = nullptr;
  }
  // GoogleTest makes a new fixture object for each test, so counters and position start from zero.
  ScriptedInput input;
};

TEST_F(BmcReadAheadTest, EndOfDataKeepsAnsweringMinusOne) {
  input.bytes = {7, 0, 255};
  // A null handle will do, because the scripted read does not look at it.
  BmcReadAhead* ra = bmc_readahead_new(nullptr);
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(bmc_readahead_byte(ra), 7);
  // Bytes come back as an int from 0 to 255, so neither 0 nor 255 may be mistaken for the -1 that
  // marks the end.
  EXPECT_EQ(bmc_readahead_byte(ra), 0);
  EXPECT_EQ(bmc_readahead_byte(ra), 255);
  EXPECT_EQ(bmc_readahead_byte(ra), -1);
  EXPECT_EQ(bmc_readahead_byte(ra), -1);
  // More data arriving later is read (a later call tries again), never a stale byte.
  input.bytes.push_back(42);
  EXPECT_EQ(bmc_readahead_byte(ra), 42);
  EXPECT_EQ(bmc_readahead_byte(ra), -1);
  bmc_readahead_free(ra);
}

TEST_F(BmcReadAheadTest, OneReadPerBlockAndRetryAfterAFailedRead) {
  // Two full blocks and a remainder: 2 x 16384 + 5 = 32773 bytes.
  const size_t total = 2 * kBmcReadAheadSize + 5;
  for (size_t i = 0; i < total; ++i) input.bytes.push_back(static_cast<uint8_t>(i * 7));
  input.fail_reads = 1;
  BmcReadAhead* ra = bmc_readahead_new(nullptr);
  ASSERT_NE(ra, nullptr);
  // To the caller a failed read looks like the end of data, but it must not stick: the loop below
  // starts again at the very first byte.
  EXPECT_EQ(bmc_readahead_byte(ra), -1);  // the failed read
  for (size_t i = 0; i < total; ++i) {
    ASSERT_EQ(bmc_readahead_byte(ra), static_cast<uint8_t>(i * 7)) << i;
  }
  EXPECT_EQ(input.reads, 4);  // the failure, then 16384, 16384, 5
  EXPECT_EQ(bmc_readahead_byte(ra), -1);
  EXPECT_EQ(bmc_readahead_byte(ra), -1);
  // At the end nothing is buffered, so both extra calls go to the input again: 4 + 2 = 6.
  EXPECT_EQ(input.reads, 6);
  bmc_readahead_free(ra);
}

TEST(BmcReadAhead, OverAStreamOfThreeBytes) {
  const uint8_t bytes[] = {1, 2, 3};
  TMemoryStream s(bytes, 3);
  BmcReadAhead* ra = bmc_readahead_new(HandleOf(s));
  ASSERT_NE(ra, nullptr);
  // Creating the buffer reads nothing; the first request for a byte does.
  EXPECT_EQ(ra->index, 0);
  EXPECT_EQ(ra->count, 0);
  // The same behaviour at the end as above, this time through the default read function and a real
  // stream.
  for (int expected : {1, 2, 3, -1, -1}) EXPECT_EQ(bmc_readahead_byte(ra), expected);
  bmc_readahead_free(ra);
}

}  // namespace
