// The catalogue, model file paths, listing and removal, the progress pacing and the digest.
#include "transcribe/models.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/temp_dir.hpp"
#include "transcribe/download.hpp"
#include "transcribe/sha256.hpp"

namespace fs = std::filesystem;

TEST(Catalogue, SixModelsInOrderWithWellFormedDigests) {
  std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"tiny.en", 75}, {"base.en", 142}, {"small.en", 466}, {"base", 142}, {"small", 466}, {"medium", 1500}};
  const auto& rows = transcribe::catalogue();
  ASSERT_EQ(rows.size(), expected.size());
  // A set drops duplicates, so equal sizes at the end prove that no two models share a digest, as
  // a copied row would.
  std::set<std::string> digests;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first);
    EXPECT_EQ(rows[i].size_mb, expected[i].second);
    // regex_match has to cover the whole string, so this demands exactly 64 lower-case digits, the
    // form that Sha256::hex() returns.
    EXPECT_TRUE(std::regex_match(rows[i].sha256, std::regex("[0-9a-f]{64}"))) << rows[i].sha256;
    digests.insert(rows[i].sha256);
  }
  EXPECT_EQ(digests.size(), rows.size());
}

TEST(ModelPath, AcceptsOnlyCatalogueNamesExactly) {
  fs::path data = "/data";
  for (const auto& row : transcribe::catalogue())
    EXPECT_EQ(transcribe::model_path(data, row.name).value(), data / "models" / ("ggml-" + row.name + ".bin"));
  // The name becomes part of a file path, so near misses are refused and not corrected: another
  // case, a missing suffix, a trailing space, an empty name, and paths that climb out of the
  // folder or resolve to a real name.
  for (std::string bad : {"Tiny.en", "tiny", "tiny.en ", "", "../tiny.en", "medium/../base", "large"}) {
    auto p = transcribe::model_path(data, bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error(), "Unknown speech model: " + bad);
  }
  // Only the last extension is replaced, so the ".en" of the model name stays.
  EXPECT_EQ(transcribe::part_path(data / "models" / "ggml-base.en.bin"), data / "models" / "ggml-base.en.part");
}

TEST(ModelList, ReportsOnlyPresentModelFiles) {
  testsupport::TempDir data;
  auto list = transcribe::model_list(data.path());
  ASSERT_EQ(list.size(), 6u);
  for (const auto& m : list) EXPECT_FALSE(m.installed) << m.name;

  fs::create_directories(data / "models");
  // One byte is enough: the list goes by the presence of the file and does not look at its content
  // or size.
  testsupport::write_file(data / "models" / "ggml-base.bin", "x");
  testsupport::write_file(data / "models" / "ggml-small.part", "half");  // a download still running
  list = transcribe::model_list(data.path());
  for (const auto& m : list) EXPECT_EQ(m.installed, m.name == "base") << m.name;
  // Row 3 is "base". Comparing the dumped text fixes the key order as well as the values.
  EXPECT_EQ(util::dump(transcribe::to_json(list[3])), R"({"name":"base","size_mb":142,"installed":true})");
}

TEST(ModelDelete, RemovesTheModelFileOnly) {
  testsupport::TempDir data;
  // Removing a model that is not installed succeeds, even without a models folder; an unknown name
  // is still an error.
  EXPECT_TRUE(transcribe::model_delete(data.path(), "tiny.en"));  // nothing installed, no models folder
  auto unknown = transcribe::model_delete(data.path(), "huge");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown speech model: huge");

  fs::create_directories(data / "models");
  testsupport::write_file(data / "models" / "ggml-tiny.en.bin", "model");
  testsupport::write_file(data / "models" / "ggml-tiny.en.part", "part");
  ASSERT_TRUE(transcribe::model_delete(data.path(), "tiny.en"));
  EXPECT_FALSE(fs::exists(data / "models" / "ggml-tiny.en.bin"));
  EXPECT_TRUE(fs::exists(data / "models" / "ggml-tiny.en.part"));

  // A folder under the model's name cannot be removed as a file: the system's text, unprefixed.
  fs::create_directories(data / "models" / "ggml-base.bin" / "inside");
  auto busy = transcribe::model_delete(data.path(), "base");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "Is a directory");
}

TEST(ProgressMeter, ReportsOnceMoreThanAMegabyteHasArrived) {
  // total is the announced length, with 0 for unknown; blocks are the sizes fed in turn;
  // reported_at lists the received counts at which add() must return a report.
  struct Case {
    std::uint64_t total;
    std::vector<std::uint64_t> blocks;
    std::vector<std::uint64_t> reported_at;
  };
  // Ten blocks of 100,000 make exactly 1,000,000, which is not enough, so the eleventh reports at
  // 1,100,000. Counting starts again from there, giving 2,200,000, and the last 300,000 are left
  // to finish(). In the last case 999,999 + 2 reports at 1,000,001; the next 1,000,000 only equals
  // the step, and one byte more reports at 2,000,002.
  std::vector<Case> cases = {
      {2500000, std::vector<std::uint64_t>(25, 100000), {1100000, 2200000}},
      {0, std::vector<std::uint64_t>(25, 100000), {1100000, 2200000}},
      {1000000, {1000000}, {}},                      // exactly a megabyte is not more than one
      {3000001, {3000001}, {3000001}},               // one large block, one report
      {0, {999999, 2, 1000000, 1}, {1000001, 2000002}},
  };
  for (const auto& c : cases) {
    transcribe::ProgressMeter meter("base", c.total);
    std::vector<std::uint64_t> at;
    for (auto b : c.blocks)
      if (auto r = meter.add(b)) {
        EXPECT_EQ(r->name, "base");
        EXPECT_EQ(r->total, c.total);
        at.push_back(r->received);
      }
    EXPECT_EQ(at, c.reported_at) << "total " << c.total;
    // finish() gives the received count as the total too, whatever was announced: the second case
    // starts with total 0 and ends with 2,500,000 for both. For the third case it is the only
    // report.
    auto last = meter.finish();
    EXPECT_EQ(last.received, meter.received());
    EXPECT_EQ(last.total, meter.received());
  }
  EXPECT_EQ(util::dump(transcribe::to_json(transcribe::ModelProgress{"small", 5, 9})),
            R"({"name":"small","received":5,"total":9})");
}

TEST(Sha256, KnownDigestsFedInPieces) {
  // With nothing fed in, hex() must give the standard digest of empty input.
  transcribe::Sha256 empty;
  EXPECT_EQ(empty.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  transcribe::Sha256 abc;
  abc.update("a");
  // An empty piece must leave the state as it is, and the split into "a" and "bc" must give the
  // same digest as "abc" in one go.
  abc.update("");
  abc.update("bc");
  EXPECT_EQ(abc.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
