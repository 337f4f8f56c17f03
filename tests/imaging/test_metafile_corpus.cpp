// Writes the seed files of the metafile fuzz target (fuzz/corpus/fuzz_metafile): what the
// writer makes, hand-built enhanced and placeable drawings (shapes, text, clipping, paths, a
// comment, bitmaps), the two files libuemf wrote for the tests, and the exports of a vector
// editor and an office suite, whole and damaged. Disabled in normal runs;
// regenerate with
//   ZQ_SOURCE_DIR=<source folder> imaging_tests --gtest_also_run_disabled_tests
//     --gtest_filter='MetafileCorpus.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZiDezEz.h"
#include "test_metafile_files.h"
#include "test_pictures.h"

using testmeta::Bytes;
using testmeta::Get32;

TEST(MetafileCorpus, DISABLED_Generate) {
  const char* source = std::getenv("ZQ_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path dir = std::filesystem::path(source) / "fuzz/corpus/fuzz_metafile";
  std::filesystem::create_directories(dir);
  auto save = [&](const char* name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  TMetaFileGraphic picture;
  testpics::Fill(picture, 9, 7, ifColor16);
  save("written_colour16.emf", testpics::Written(picture));
  testpics::Fill(picture, 6, 5, ifRgb24);
  save("written_rgb24.emf", testpics::Written(picture));
  save("shapes.emf", testmeta::ShapesEmf());
  save("shapes.wmf", testmeta::ShapesWmf(96));
  save("text.emf", testmeta::TextEmf());
  save("clip.emf", testmeta::ClipEmf());
  save("path.emf", testmeta::PathEmf());
  save("stretchdib.emf",
       testmeta::Emf(40, 30).Raw(81, testmeta::StretchDibBody(10, 5, 8, 6, 2, 3, 0x00FF00)).Finish());
  Bytes bmi, bits, body;
  testmeta::SolidDib(2, 2, 0x0000FF, &bmi, &bits);
  for (int v : {0x0020, 0x00CC, 0, 2, 2, 0, 0, 50, 50, 25, 25}) testmeta::Put16(body, v);
  testmeta::Append(body, bmi);
  testmeta::Append(body, bits);
  save("stretchdib.wmf", testmeta::Wmf(100, 100, 96).Raw(0x0F43, body).Finish());
  // The files other programs wrote.
  for (const char* name : {"shapes.emf", "shapes.wmf"})
    std::filesystem::copy_file(std::filesystem::path(ZQ_TEST_DATA_DIR) / "metafile" / name,
                               dir / (std::string("uemf_") + name),
                               std::filesystem::copy_options::overwrite_existing);
  // Exports of a vector editor and an office suite, whole and damaged: cut in the middle of a
  // record, and records whose size is 0, runs past the end, or is not a multiple of 4 (in a
  // placeable file, which counts in words: shorter than a record's head).
  for (const std::string name : {"inkscape_shapes.emf", "inkscape_shapes.wmf",
                                 "libreoffice_drawing.emf", "libreoffice_drawing.wmf"}) {
    std::ifstream in(std::filesystem::path(ZQ_TEST_DATA_DIR) / "metafile" / name, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(file.size(), 200u);
    save(name.c_str(), file);
    save(("cut_" + name).c_str(), Bytes(file.begin(), file.begin() + file.size() / 2 + 3));
    const bool enhanced = name.ends_with(".emf");
    // The offsets of the first records after the headers; a placeable file counts in words.
    std::vector<size_t> at;
    for (size_t pos = enhanced ? Get32(file, 4) : 40; at.size() < 4 && pos + 8 <= file.size();) {
      at.push_back(pos);
      const uint64_t size = enhanced ? Get32(file, pos + 4)
                                     : uint64_t{Get32(file, pos)} * 2;
      if (size < 8) break;
      pos += size;
    }
    ASSERT_EQ(at.size(), 4u);
    const size_t field = enhanced ? 4 : 0;
    const struct {
      const char* prefix;
      size_t record;
      uint32_t size;
    } damages[] = {{"size0_", 1, 0},
                   {"past_", 2, static_cast<uint32_t>(file.size())},
                   {"odd_", 3, enhanced ? Get32(file, at[3] + field) + 2 : 1u}};
    for (const auto& d : damages) {
      Bytes b = file;
      testmeta::PutAt32(b, at[d.record] + field, d.size);
      save((d.prefix + name).c_str(), b);
    }
  }
}
