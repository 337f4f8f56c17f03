// Writes the seed files of the metafile fuzz target (fuzz/corpus/fuzz_metafile): what the
// writer makes, hand-built enhanced and placeable drawings (shapes, text, clipping, paths, a
// comment, bitmaps) and the two files libuemf wrote for the tests. Disabled in normal runs;
// regenerate with
//   ZQ_SOURCE_DIR=<source folder> imaging_tests --gtest_also_run_disabled_tests
//     --gtest_filter='MetafileCorpus.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ZiDezEz.h"
#include "test_metafile_files.h"
#include "test_pictures.h"

using testmeta::Bytes;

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
  // The files another program wrote.
  for (const char* name : {"shapes.emf", "shapes.wmf"})
    std::filesystem::copy_file(std::filesystem::path(ZQ_TEST_DATA_DIR) / "metafile" / name,
                               dir / (std::string("uemf_") + name),
                               std::filesystem::copy_options::overwrite_existing);
}
