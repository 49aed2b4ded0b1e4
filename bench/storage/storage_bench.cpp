// The store at the size of a heavy user: 100,000 transcript segments and 10,000 documents of
// about 2 KB (plus usage rows), filled through the store's own operations, then the queries
// the pages run. Options before the benchmark ones:
//   --segments=N --docs=N   size of the fill (defaults 100000 and 10000)
//   --dir=PATH              folder for the database (default: a new folder under $TMPDIR)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/storage.hpp"

#include "../options.hpp"

namespace {

// Measures the store through its public operations on a filled database. main takes its own
// options out of argv, opens the database, moves it into the global store and runs fill before any
// benchmark is registered, as the benchmark functions use store without checking it. fill and
// BM_seg_insert share next_start, so inserted segments continue the timeline of the fill. The
// reading benchmarks are registered ahead of the writing ones, and the store is closed before a
// temporary folder is deleted.
struct Options {
  std::int64_t segments = 100'000;
  std::int64_t docs = 10'000;
  std::string dir;
};

Options options;
std::optional<Storage> store;
// Start of the next segment. It is global because the library may call BM_seg_insert several times
// while it settles on an iteration count, and each call must continue where the last one stopped.
std::int64_t next_start = 0;

constexpr int kSessions = 100;
constexpr const char* kRare = "kumquat";     // in about 1 % of the texts
constexpr const char* kCommon = "meeting";  // in most of them

// Reproducible text: words of a small made-up vocabulary, with the two probe words mixed in.
class Words {
 public:
  // Builds 12 * 12 * 3 = 432 words, such as "ka" + "lo" + "n" = "kalon". The distributions used in
  // text() are not fixed by the C++ standard, so equal seeds give equal texts only with the same
  // standard library.
  explicit Words(unsigned seed) : rng_(seed) {
    const char* syl[] = {"ka", "lo", "mi", "ter", "un", "sa", "vo", "rem", "di", "pa", "gen", "tu"};
    for (const char* a : syl)
      for (const char* b : syl)
        for (const char* c : {"", "n", "s"}) vocab_.push_back(std::string(a) + b + c);
  }
  // The result can exceed bytes: the last word is added whole, and the rare word comes on top. The
  // rare word is drawn once per text (1 in 100), the common one for each word (r of 0, 1 or 2, so
  // 3 in 100).
  std::string text(std::size_t bytes) {
    std::string out;
    bool rare = std::uniform_int_distribution<int>(0, 99)(rng_) == 0;
    while (out.size() < bytes) {
      int r = std::uniform_int_distribution<int>(0, 99)(rng_);
      const std::string& w = r < 3 ? common_ : vocab_[std::uniform_int_distribution<std::size_t>(0, vocab_.size() - 1)(rng_)];
      if (!out.empty()) out += ' ';
      out += w;
    }
    if (rare) out += std::string(" ") + kRare;
    return out;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> vocab_;
  // Held as a std::string so that both branches in text() are lvalues of one type and no temporary
  // string is built per word.
  std::string common_ = kCommon;
};

void die(const std::string& what) {
  std::fprintf(stderr, "storage_bench: %s\n", what.c_str());
  std::exit(1);
}

// Spreads segments round-robin: 7, 107 and 207 all go to session-7, so the default fill puts 1,000
// in each session.
std::string session(std::int64_t i) { return "session-" + std::to_string(i % kSessions); }

void fill() {
  // One generator serves segments and documents in turn, so changing --segments also changes the
  // text of the documents.
  Words words(42);
  auto t0 = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < options.segments; ++i) {
    auto id = store->seg_insert(session(i), i % 2 ? "You" : "Others", words.text(80), next_start, next_start + 2400);
    if (!id) die(id.error());
    // Leaves a gap of 100 after each segment's length of 2400: the second runs from 2500 to 4900.
    next_start += 2500;
  }
  auto t1 = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < options.docs; ++i) {
    util::json data = {{"title", words.text(30)}, {"text", words.text(2000)}, {"source", "bench.txt"}, {"about_me", false}};
    auto d = store->doc_put("documents", "doc-" + std::to_string(i), data);
    if (!d) die(d.error());
  }
  auto t2 = std::chrono::steady_clock::now();
  const char* models[] = {"claude-opus", "claude-sonnet", "gpt-fast", "gpt-deep"};
  for (std::int64_t i = 0; i < options.docs; ++i)
    if (auto st = store->usage_add(models[i % 4], 1000 + i, 200, "chat"); !st) die(st.error());
  auto t3 = std::chrono::steady_clock::now();

  // Returns seconds and items per second; a duration of zero gives a rate of 0 instead of a
  // division by zero.
  auto rate = [](std::int64_t n, auto a, auto b) {
    double s = std::chrono::duration<double>(b - a).count();
    return std::make_pair(s, s > 0 ? n / s : 0.0);
  };
  auto [ss, sr] = rate(options.segments, t0, t1);
  auto [ds, dr] = rate(options.docs, t1, t2);
  auto [us, ur] = rate(options.docs, t2, t3);
  std::printf("fill: %lld segments in %.2f s (%.0f/s), %lld documents of 2 KB in %.2f s (%.0f/s), "
              "%lld usage rows in %.2f s (%.0f/s)\n",
              static_cast<long long>(options.segments), ss, sr, static_cast<long long>(options.docs), ds, dr,
              static_cast<long long>(options.docs), us, ur);
}

void BM_doc_search(benchmark::State& state, const char* query) {
  std::size_t found = 0;
  for (auto _ : state) {
    auto r = store->doc_search("documents", query);
    if (!r) state.SkipWithError(r.error().c_str());
    // A failed search has no value to read, so it counts as 0 rows. The counter shows the result
    // size of the last iteration.
    found = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(found);
}

void BM_seg_search(benchmark::State& state, const char* query) {
  std::size_t found = 0;
  for (auto _ : state) {
    auto r = store->seg_search(query);
    if (!r) state.SkipWithError(r.error().c_str());
    found = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(found);
}

void BM_seg_list(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    auto r = store->seg_list(session(7));
    if (!r) state.SkipWithError(r.error().c_str());
    found = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(found);
}

void BM_usage_summary(benchmark::State& state) {
  for (auto _ : state) {
    auto r = store->usage_summary();
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}

// One more segment per iteration (one commit each, as the transcriber writes them).
void BM_seg_insert(benchmark::State& state) {
  Words words(7);
  // Made before the loop, so generating text is not part of the measured time.
  std::string text = words.text(80);
  for (auto _ : state) {
    auto id = store->seg_insert("session-insert", "You", text, next_start, next_start + 2400);
    if (!id) state.SkipWithError(id.error().c_str());
    next_start += 2500;
  }
  state.SetItemsProcessed(state.iterations());
}

// A note of 100 edited again (its text changes each time).
void BM_doc_put(benchmark::State& state) {
  Words words(9);
  std::vector<util::json> edits;
  // Prepared up front for the same reason: only doc_put and building the id are timed.
  for (int k = 0; k < 16; ++k) edits.push_back({{"title", "edited"}, {"text", words.text(2000)}});
  std::int64_t i = 0;
  for (auto _ : state) {
    const util::json& data = edits[static_cast<std::size_t>(i % 16)];
    // A note comes round every 100 iterations, and 100 % 16 = 4, so note-0 gets edits 0, 4, 8, 12
    // and then 0 again: within one call, successive writes to a note differ.
    auto d = store->doc_put("notes", "note-" + std::to_string(i++ % 100), data);
    if (!d) state.SkipWithError(d.error().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

using benchopt::take;

int main(int argc, char** argv) {
  // The library expects the program name at index 0, followed by the arguments not taken here.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (take(argv[i], "--segments", v)) options.segments = std::stoll(v);
    else if (take(argv[i], "--docs", v)) options.docs = std::stoll(v);
    else if (take(argv[i], "--dir", v)) options.dir = v;
    else rest.push_back(argv[i]);
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  // What is left now was known neither to this program nor to the library; stopping here leaves no
  // folder or database behind.
  if (benchmark::ReportUnrecognizedArguments(rest_argc, rest.data())) return 1;

  std::filesystem::path dir;
  bool own_dir = options.dir.empty();
  if (own_dir) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvik-bench.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real path only after this
    // call.
    if (!::mkdtemp(tmpl.data())) die("cannot create a temporary folder");
    dir = tmpl;
  } else {
    dir = options.dir;
    std::filesystem::create_directories(dir);
  }
  auto opened = Storage::open(dir / "tolvik.db");
  if (!opened) die(opened.error());
  store.emplace(std::move(*opened));
  fill();

  benchmark::RegisterBenchmark("doc_search/rare", BM_doc_search, kRare)->Unit(benchmark::kMillisecond);
  // The vocabulary has no c, h or w, so "such" and "words" occur in none of the generated texts.
  benchmark::RegisterBenchmark("doc_search/none", BM_doc_search, "no such words")->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("seg_search/rare", BM_seg_search, kRare)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("seg_search/common", BM_seg_search, kCommon)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("seg_list/session", BM_seg_list)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("usage_summary", BM_usage_summary)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("seg_insert", BM_seg_insert)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("doc_put", BM_doc_put)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  store.reset();
  if (own_dir) {
    // With an error_code, remove_all reports a failure without throwing, so a failed clean-up does
    // not turn a finished run into an error.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
