/*
 * Turns saved window frames into JSON text and back, and tells which screen can still take a
 * frame. Reading goes from the file text through a strict parse into a map of label to frame. A
 * bad number, a missing field or a key repeated inside a frame rejects the whole text, and
 * load_positions() then yields an empty map. The functions share no state, so they can be called
 * in any order.
 */
#include "desktop/positions.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "util/fs.hpp"
#include "util/json.hpp"

namespace desktop {

namespace {

using util::json;

// The unsigned branch has to come first: is_number_integer() is true for unsigned values too, and
// reading one above the int64 range as signed would wrap. For a uint32 field, -1 takes the signed
// branch and fails against the minimum 0. Floats, strings and null reach the final bad().
template <class T>
util::Result<T> integer(const json& v, const char* field) {
  auto bad = [&] { return util::fail(std::string("invalid value for ") + field); };
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return bad();
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return bad();
    return static_cast<T>(i);
  }
  return bad();
}

// Both forms end in the same four pointers into v, so the range checks exist once. [10, 20, 800,
// 600] gives x 10, y 20, width 800, height 600. Unknown object keys are ignored.
util::Result<Frame> frame_of(const json& v) {
  const json *x = nullptr, *y = nullptr, *w = nullptr, *h = nullptr;
  if (v.is_array()) {
    if (v.size() != 4) return util::fail("a frame array needs four numbers");
    x = &v[0], y = &v[1], w = &v[2], h = &v[3];
  } else if (v.is_object()) {
    auto field = [&](const char* k) -> const json* {
      auto it = v.find(k);
      return it == v.end() ? nullptr : &*it;
    };
    x = field("x"), y = field("y"), w = field("width"), h = field("height");
    for (auto [p, name] : {std::pair{x, "x"}, {y, "y"}, {w, "width"}, {h, "height"}})
      if (!p) return util::fail(std::string("missing field `") + name + "`");
  } else {
    return util::fail("a frame must be an object or an array");
  }
  auto fx = integer<std::int32_t>(*x, "x");
  if (!fx) return util::fail(fx.error());
  auto fy = integer<std::int32_t>(*y, "y");
  if (!fy) return util::fail(fy.error());
  auto fw = integer<std::uint32_t>(*w, "width");
  if (!fw) return util::fail(fw.error());
  auto fh = integer<std::uint32_t>(*h, "height");
  if (!fh) return util::fail(fh.error());
  Frame f{*fx, *fy, *fw, *fh};
  return f;
}

// Builds the value while noting a key given twice inside a frame; the plain builder would keep
// the last one.
class FrameKeysBuilder : public util::BoundedBuilder {
 public:
  using BoundedBuilder::BoundedBuilder;
  bool start_object(std::size_t n) override {
    open_.emplace_back();
    return BoundedBuilder::start_object(n);
  }
  bool end_object() override {
    open_.pop_back();
    return BoundedBuilder::end_object();
  }
  bool key(string_t& k) override {
    // open_ has one key set per object still open, so size 1 is the top-level object, where a
    // repeated label passes. The insert copies k before the base call, which takes it by non-const
    // reference and may move from it.
    if (open_.size() > 1 && !open_.back().insert(k).second) duplicate_ = true;
    return BoundedBuilder::key(k);
  }
  bool duplicate() const { return duplicate_; }

 private:
  std::vector<std::set<std::string>> open_;
  bool duplicate_ = false;
};

}  // namespace

util::Result<Frames> parse_positions(std::string_view text) {
  json doc;
  FrameKeysBuilder builder(doc);
  util::JsonFault fault = util::parse_json(text, builder);
  if (fault == util::JsonFault::too_deep) return util::fail(util::too_deep_text());
  if (fault != util::JsonFault::none) return util::fail("not valid JSON");
  if (builder.duplicate()) return util::fail("duplicate field");
  if (!doc.is_object()) return util::fail("the saved frames must be an object");
  Frames frames;
  for (const auto& [label, value] : doc.items()) {
    auto f = frame_of(value);
    if (!f) return util::fail(label + ": " + f.error());
    frames[label] = *f;
  }
  return frames;
}

std::string positions_text(const Frames& frames) {
  util::ordered_json doc = util::ordered_json::object();
  for (const auto& [label, f] : frames) {
    util::ordered_json o = util::ordered_json::object();
    o["x"] = f.x;
    o["y"] = f.y;
    o["width"] = f.width;
    o["height"] = f.height;
    doc[label] = std::move(o);
  }
  return doc.dump(2);
}

Frames load_positions(const std::filesystem::path& dir) {
  auto text = util::read_file(dir / positions_file);
  if (!text) return {};
  auto frames = parse_positions(*text);
  return frames ? *frames : Frames{};
}

util::Status write_positions(const std::filesystem::path& dir, const Frames& frames) {
  return util::write_file_atomic(dir / positions_file, positions_text(frames));
}

std::optional<std::size_t> accepting_screen(const Frame& f, const std::vector<Screen>& screens) {
  // In 64 bits: sums near the ends of the 32-bit ranges must not wrap.
  const std::int64_t fx = f.x, fy = f.y, fw = f.width;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const Screen& s = screens[i];
    // On a screen with x 0 and width 1920, a frame with x -100 and width 800 gives 700 - 0 = 700
    // and passes; with x 1860 it gives 1920 - 1860 = 60 and fails. Without overlap the result is
    // zero or negative.
    std::int64_t horizontal = std::min<std::int64_t>(fx + fw, std::int64_t(s.x) + s.width) - std::max<std::int64_t>(fx, s.x);
    // The band is 40 pixels tall, so only full vertical overlap reaches 40: y -1 on a screen at y
    // 0 gives 39 and fails.
    std::int64_t band = std::min<std::int64_t>(fy + 40, std::int64_t(s.y) + s.height) - std::max<std::int64_t>(fy, s.y);
    if (horizontal >= 80 && band >= 40) return i;
  }
  return std::nullopt;
}

}  // namespace desktop
