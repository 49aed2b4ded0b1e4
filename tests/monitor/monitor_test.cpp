/*
 * Checks how process figures are read from /proc and how they become the rows and JSON of a
 * snapshot. A Reader is created over the real /proc or a made-up folder, and its refresh() yields
 * a sample, or nothing for a process that is gone. CPU use is a rate between two refreshes of the
 * same Reader, so the first one reads 0. The snapshot tests need no Reader: they pass a sample, or
 * none, together with hand-made inputs.
 */
#include "monitor/monitor.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

TEST(Reader, FiguresOfThisProcess) {
  auto reader = monitor::Reader::create();
  ASSERT_TRUE(reader) << reader.error();
  auto first = reader->refresh(::getpid());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cpu_percent, 0.0f) << "no previous sample yet";
  EXPECT_GT(first->resident_bytes, 1u << 20);
  EXPECT_LT(first->uptime_secs, 60u);

  // About 300 ms of work on one core reads as a good share of one core, even on a busy machine.
  std::vector<char> grown(64u << 20, 1);  // resident once touched
  // volatile keeps the compiler from dropping the loop, which would leave no CPU time to measure.
  volatile unsigned spin = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) spin = spin + 1;
  auto second = reader->refresh(::getpid());
  ASSERT_TRUE(second);
  EXPECT_GT(second->cpu_percent, 20.0f);
  // 64 MiB were touched; asking for 60 leaves room for pages given back in the meantime.
  EXPECT_GE(second->resident_bytes, first->resident_bytes + (60u << 20));
  EXPECT_EQ(grown[grown.size() / 2], 1);  // kept alive up to here
}

TEST(Reader, GoneProcessAndMissingProc) {
  auto reader = monitor::Reader::create();
  ASSERT_TRUE(reader);
  // Far above the highest pid Linux hands out, so no such process can exist.
  EXPECT_FALSE(reader->refresh(0x7ffffff0));

  testsupport::TempDir empty;
  // Creating a reader already needs the uptime file, so an empty folder fails here and not at the
  // first refresh.
  auto none = monitor::Reader::create(empty.path());
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("uptime"), std::string::npos) << none.error();
}

// A fake /proc: the command name holds blanks and a ")" as real ones may.
TEST(Reader, StatFieldsCountedFromTheLastParenthesis) {
  testsupport::TempDir proc;
  testsupport::write_file(proc / "uptime", "1000.50 20.00\n");
  std::filesystem::create_directory(proc / "42");
  long hz = ::sysconf(_SC_CLK_TCK);
  // The start time is 900 s in clock ticks, so the uptime is 1000.50 - 900, cut to 100. Counting
  // from the first ")" would shift the fields by two and take the thread count, 1, as the start
  // time, giving about 1000.
  std::string stat = "42 (a) b (c) S 1 42 42 0 -1 4194560 100 0 0 0 7 3 0 0 20 0 1 0 " +
                     std::to_string(900 * hz) + " 1000 25 18446744073709551615\n";
  testsupport::write_file(proc / "42" / "stat", stat);
  // The second figure is the resident size in pages, hence 25 times the page size below.
  testsupport::write_file(proc / "42" / "statm", "1000 25 10 1 0 50 0\n");
  auto reader = monitor::Reader::create(proc.path());
  ASSERT_TRUE(reader);
  auto s = reader->refresh(42);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->uptime_secs, 100u);
  EXPECT_EQ(s->resident_bytes, 25u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
}

// Puts each task on one line, "+" for active and "-" for idle, so that a whole list can be
// compared at once.
std::vector<std::string> details(const monitor::ResourceSnapshot& s) {
  std::vector<std::string> out;
  for (const auto& t : s.tasks) out.push_back((t.active ? "+" : "-") + t.name + ": " + t.detail);
  return out;
}

TEST(Snapshot, RowsFromTheInputs) {
  monitor::Inputs idle;
  idle.detect_meetings = false;
  idle.detect_interval_secs = 4;
  idle.whisper_model = "base.en";
  EXPECT_EQ(details(monitor::snapshot(7, std::nullopt, idle)),
            (std::vector<std::string>{"-Call detection: Off: no background checks", "-Audio capture: Stopped",
                                      "-Speech model: Not loaded; loads when capture starts",
                                      "-AI requests: None in flight", "-Interviewer voice: Silent",
                                      "+Window position saver: Saves only after a window moves or resizes"}));

  // Filled by position, so the order of the fields in Inputs matters: the third turns on the
  // capture row, the last the voice row.
  monitor::Inputs busy{true, 4, true, "small.en", 2, true};
  EXPECT_EQ(details(monitor::snapshot(7, std::nullopt, busy)),
            (std::vector<std::string>{"+Call detection: Checks the microphone every 4 s",
                                      "+Audio capture: Recording and transcribing",
                                      "+Speech model: small.en in memory while capturing", "+AI requests: 2 in flight",
                                      "+Interviewer voice: Speaking",
                                      "+Window position saver: Saves only after a window moves or resizes"}));
  busy.ai_in_flight = 1;
  EXPECT_EQ(monitor::snapshot(7, std::nullopt, busy).tasks[3].detail, "1 in flight");
}

TEST(Snapshot, Serialised) {
  // 3 * 1048576 + 524288 bytes are 3.5 MiB. 0.3f is not exactly 0.3 once widened to double, yet
  // the text must read 0.3.
  monitor::Sample sample{0.3f, 3 * 1048576 + 524288, 12};
  monitor::Inputs in{true, 4, false, "base.en", 0, false};
  auto j = monitor::to_json(monitor::snapshot(99, sample, in));
  std::string text = j.dump();
  // Compared as text up to the tasks, which also pins the order of the keys.
  EXPECT_EQ(text.substr(0, text.find(",\"tasks\"")),
            R"({"sampled":true,"cpu_percent":0.3,"memory_mb":3.5,"uptime_secs":12,"pid":99)");
  EXPECT_EQ(j["tasks"][0].dump(), R"({"name":"Call detection","active":true,"detail":"Checks the microphone every 4 s"})");

  // Without a sample the figures are still present as zeros; "sampled" tells them from a measured
  // 0.
  auto unsampled = monitor::to_json(monitor::snapshot(99, std::nullopt, in)).dump();
  EXPECT_EQ(unsampled.substr(0, unsampled.find(",\"tasks\"")),
            R"({"sampled":false,"cpu_percent":0.0,"memory_mb":0.0,"uptime_secs":0,"pid":99)");
}

}  // namespace
