/*
 * Holds the table of speech models and maps their names to files in the data folder. Lookups go
 * through find_model, which turns unknown names away, so paths are built from catalogue names
 * only. Whether a model is installed is read from the disk on each call, with no state kept here.
 */
#include "transcribe/models.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/fs.hpp"

namespace transcribe {

namespace {

// Any stat failure counts as absent, and a directory of that name counts as present.
bool file_exists(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

const std::vector<SpeechModel>& catalogue() {
  static const std::vector<SpeechModel> rows = {
      {"tiny.en", 75, "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f"},
      {"base.en", 142, "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"},
      {"small.en", 466, "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d"},
      {"base", 142, "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"},
      {"small", 466, "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"},
      {"medium", 1500, "6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208"},
  };
  return rows;
}

util::Result<SpeechModel> find_model(std::string_view name, const ModelSource& source) {
  for (const auto& row : catalogue()) {
    if (row.name != name) continue;
    // Works on a copy, so the overrides do not alter the shared table. Digest and size are
    // overridden independently.
    SpeechModel m = row;
    if (auto it = source.digests.find(m.name); it != source.digests.end()) m.sha256 = it->second;
    if (auto it = source.sizes_mb.find(m.name); it != source.sizes_mb.end()) m.size_mb = it->second;
    return m;
  }
  return util::fail("Unknown speech model: " + std::string(name));
}

// The default source is enough because only the name is used. A name containing a slash matches no
// row and gives the error.
util::Result<std::filesystem::path> model_path(const std::filesystem::path& data_dir, std::string_view name) {
  auto m = find_model(name);
  if (!m) return util::fail(m.error());
  return data_dir / "models" / ("ggml-" + m->name + ".bin");
}

// Only the last extension changes: ggml-base.en.bin becomes ggml-base.en.part, distinct from
// ggml-base.part. Given a path without .bin, the ".en" would be lost and the two would collide.
std::filesystem::path part_path(const std::filesystem::path& model_file) {
  std::filesystem::path p = model_file;
  p.replace_extension(".part");
  return p;
}

util::ordered_json to_json(const ModelInfo& info) {
  util::ordered_json j;
  j["name"] = info.name;
  j["size_mb"] = info.size_mb;
  j["installed"] = info.installed;
  return j;
}

std::vector<ModelInfo> model_list(const std::filesystem::path& data_dir, const ModelSource& source) {
  std::vector<ModelInfo> out;
  for (const auto& row : catalogue()) {
    auto m = find_model(row.name, source);
    // Both results are used unchecked because the name comes from the catalogue itself.
    out.push_back({m->name, m->size_mb, file_exists(*model_path(data_dir, row.name))});
  }
  return out;
}

util::Status model_delete(const std::filesystem::path& data_dir, std::string_view name) {
  auto path = model_path(data_dir, name);
  if (!path) return util::fail(path.error());
  if (!file_exists(*path)) return {};
  if (::unlink(path->c_str()) != 0) return util::fail(util::errno_text(errno));
  return {};
}

}  // namespace transcribe
