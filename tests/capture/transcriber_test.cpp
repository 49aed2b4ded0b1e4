// The transcriber thread's part: the text of an utterance, the ids of the segments it reports,
// what it stores, and what a failure does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "capture/transcribe_loop.hpp"
#include "fakes.hpp"
#include "storage/storage.hpp"

using namespace capturetest;

TEST(CleanText, BracketsAndSpacing) {
  struct Case {
    const char* raw;
    const char* clean;
  };
  for (const Case& c : {Case{" Hello [BLANK] (laughs) world.", "Hello world."}, Case{"a ) b", "a b"},
                        Case{"(a [b) c] d", "d"}, Case{"[Music]", ""}, Case{"\t one\u00a0\u2003two \n", "one two"},
                        Case{"x (unclosed tail", "x"}, Case{"bad \xff byte", "bad \xef\xbf\xbd byte"}}) {
    EXPECT_EQ(capture::clean_text(c.raw), c.clean) << c.raw;
  }
}

// Short utterances reach the engine padded with zeros to 1.1 s; longer ones as they are.
TEST(Recognise, PadsShortUtterances) {
  struct Seen : capture::Recogniser {
    std::vector<float> got;
    util::Status load(const std::filesystem::path&, const std::string&) override { return {}; }
    util::Result<std::string> transcribe(const std::vector<float>& s) override {
      got = s;
      return " (cough) ok ";
    }
  } r;
  EXPECT_EQ(*capture::recognise(r, std::vector<float>(8000, 0.5f)), "ok");
  ASSERT_EQ(r.got.size(), 17600u);
  EXPECT_EQ(r.got[7999], 0.5f);
  EXPECT_EQ(r.got[8000], 0.0f);
  capture::recognise(r, std::vector<float>(20000, 0.5f));
  EXPECT_EQ(r.got.size(), 20000u);
}

namespace {

struct Emitted {
  std::mutex m;
  std::vector<std::pair<std::string, util::ordered_json>> events;
  capture::EmitFn fn() {
    return [this](const std::string& e, const util::ordered_json& p) {
      std::lock_guard<std::mutex> lock(m);
      events.emplace_back(e, p);
    };
  }
};

audio::LabelledUtterance utter(const char* speaker, std::uint64_t start) {
  return {speaker, {std::vector<float>(100, 0.1f), start, start + 500}};
}

// Runs the loop over these utterances with this script and returns what it emitted.
std::vector<std::pair<std::string, util::ordered_json>> run_loop(Storage* db, bool persist,
                                                                 std::deque<util::Result<std::string>> answers) {
  auto script = std::make_shared<Script>();
  script->answers = std::move(answers);
  auto [tx, rx] = audio::channel<audio::LabelledUtterance>();
  const char* speakers[] = {"You", "Others", "You", "Others", "You"};
  for (std::size_t i = 0; i < script->answers.size(); ++i) tx.send(utter(speakers[i % 5], 1000 * i));
  tx.reset();
  Emitted out;
  capture::transcribe_loop(out.fn(), db, std::make_unique<ScriptedRecogniser>(script), std::move(rx), "m1", persist);
  EXPECT_EQ(script->alive.load(), 0);
  return out.events;
}

}  // namespace

// Not stored: ids -1, -2, ... in emission order; an empty text or a failure uses up no id.
TEST(TranscribeLoop, UnstoredIdsErrorsAndEmptyTexts) {
  const auto events = run_loop(nullptr, false, {"first", util::fail("Transcription failed: boom"), "[BLANK]",
                                               "second", " third "});
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, "transcript:segment");
  EXPECT_EQ(util::dump(events[0].second),
            R"({"id":-1,"session_id":"m1","speaker":"You","text":"first","start_ms":0,"end_ms":500})");
  EXPECT_EQ(events[1].first, "capture:error");
  EXPECT_EQ(events[1].second, "Transcription failed: boom");
  EXPECT_EQ(util::dump(events[2].second),
            R"({"id":-2,"session_id":"m1","speaker":"Others","text":"second","start_ms":3000,"end_ms":3500})");
  EXPECT_EQ(events[3].second["id"], -3);
  EXPECT_EQ(events[3].second["text"], "third");
}

// Stored: the row ids, the rows as reported; an insert that fails gives -(n + 1) silently.
TEST(TranscribeLoop, StoredSegmentsAndAFailedInsert) {
  testsupport::TempDir dir;
  auto db = Storage::open(dir / "tolvik.db");
  ASSERT_TRUE(db);
  auto stored = run_loop(&*db, true, {"one", "two"});
  ASSERT_EQ(stored.size(), 2u);
  auto rows = db->seg_list("m1");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(stored[i].second["id"], (*rows)[i].id);
    EXPECT_GT((*rows)[i].id, 0);
    EXPECT_EQ(stored[i].second["text"], (*rows)[i].text);
    EXPECT_EQ(stored[i].second["speaker"], (*rows)[i].speaker);
    EXPECT_EQ(stored[i].second["start_ms"], (*rows)[i].start_ms);
  }

  // Take the table away behind the store's back: the inserts fail, the segments still go out.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "tolvik.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE segments", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  auto lost = run_loop(&*db, true, {"three", "", "four"});
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[0].second["id"], -1);
  EXPECT_EQ(lost[1].second["id"], -2);
  EXPECT_EQ(lost[1].second["text"], "four");
}
