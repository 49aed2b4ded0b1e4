// Event-stream parsing throughput, and the delay from a chunk reaching the socket to its text
// piece reaching the emit callback.
//   --size_mb=N   bytes of events per parsing run (default 100)
//   --events=N    events sent in the latency run (default 2000)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <random>
#include <thread>

#include "claude/sse.hpp"
#include "claude/stream.hpp"
#include "util/utf8.hpp"

#include "../options.hpp"

namespace {

// In MiB: the stream builders shift it left by 20, so 100 gives 104,857,600 bytes. main must set
// it before the first benchmark runs, because the streams are built once and kept.
std::size_t g_size_mb = 100;
int g_events = 2000;

// Text deltas of the Anthropic dialect, 5 to 60 characters each, until `bytes` are filled.
std::string make_stream(std::size_t bytes, std::size_t text_len_max = 60) {
  // The fixed seed gives the same bytes on every run, so that timings can be compared.
  std::mt19937 rng(1);
  std::uniform_int_distribution<std::size_t> len(5, text_len_max);
  const std::string words = "the quick brown fox jumps over the lazy dog, while \xc3\xa9t\xc3\xa9 and \xe2\x82\xac stay ";
  std::string out;
  // The loop stops only after passing `bytes`, so the spare 256 leaves room for the last event
  // without a reallocation.
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    // Bytes are copied from a random start, and the copy goes back to the front of `words` when it
    // reaches the end.
    std::size_t n = len(rng), at = rng() % (words.size() - 8);
    std::string text;
    while (text.size() < n) text += words.substr(at, std::min(n - text.size(), words.size() - at)), at = 0;
    // The cut is by bytes and can split the two-byte or three-byte characters in `words`, so the
    // text is made valid UTF-8 before it becomes a JSON string.
    text = util::valid_utf8(text);
    out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":";
    out += util::json(text).dump();
    out += "}}\n\n";
  }
  return out;
}

// Chunk sizes: fixed, or drawn from 1..4096 when `fixed` is 0.
std::vector<std::size_t> chunk_sizes(std::size_t fixed) {
  std::vector<std::size_t> sizes(4096);
  std::mt19937 rng(2);
  std::uniform_int_distribution<std::size_t> d(1, 4096);
  for (auto& s : sizes) s = fixed ? fixed : d(rng);
  return sizes;
}

// Feeds the data in chunks; `values` chooses JSON values (feed) or the cutting alone (feed_data).
void parse_run(benchmark::State& state, const std::string& data, std::size_t fixed, bool values) {
  // Sizes are drawn before the timed loop, so random number generation costs nothing in the
  // result.
  auto sizes = chunk_sizes(fixed);
  std::size_t events = 0;
  for (auto _ : state) {
    claude::SseParser p;
    // Restarting at 0 along with a new parser makes each iteration see the same cuts.
    std::size_t k = 0;
    for (std::size_t at = 0; at < data.size();) {
      // The size list is reused in a circle, and the last piece is clamped to what is left of the
      // data.
      std::size_t n = std::min(sizes[k++ % sizes.size()], data.size() - at);
      auto piece = std::string_view(data).substr(at, n);
      if (values) {
        auto got = p.feed(piece);
        events += got.size();
        benchmark::DoNotOptimize(got);
      } else {
        p.feed_data(piece, [&](std::string_view d) {
          benchmark::DoNotOptimize(d.data());
          ++events;
        });
      }
      at += n;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
  // The total over all iterations is divided back to events per pass, which should not change with
  // the chunk size.
  state.counters["events"] = benchmark::Counter(double(events) / double(state.iterations()));
}

const std::string& small_events() {
  // Built on first call, before the caller's timed loop, then shared by the benchmarks that use
  // it.
  static const std::string data = make_stream(g_size_mb << 20);
  return data;
}

const std::string& large_events() {
  static const std::string data = [] {
    // With 65,536 letters and 78 bytes of framing an event is 65,614 bytes, so the default 100 MiB
    // holds 1,599 whole events.
    std::string text(64 << 10, 'x');
    std::string one = "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"" + text + "\"}}\n\n";
    std::string all;
    while (all.size() < (g_size_mb << 20)) all += one;
    return all;
  }();
  return data;
}

// Arg: the chunk size; 0 stands for sizes drawn from 1..4096.
void BM_SseCutSmallEvents(benchmark::State& state) { parse_run(state, small_events(), std::size_t(state.range(0)), false); }
BENCHMARK(BM_SseCutSmallEvents)->Arg(0)->Arg(1)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Events of 64 KiB fed in small pieces: the work stays linear in the bytes.
void BM_SseCutLargeEvents(benchmark::State& state) { parse_run(state, large_events(), std::size_t(state.range(0)), false); }
// At 7 bytes a piece one event spans over 9,000 feeds, so a parser that rescanned its buffer on
// each feed would show up here as quadratic time.
BENCHMARK(BM_SseCutLargeEvents)->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with every event read into a JSON value, as the request driver uses it.
void BM_SseJsonSmallEvents(benchmark::State& state) { parse_run(state, small_events(), std::size_t(state.range(0)), true); }
BENCHMARK(BM_SseJsonSmallEvents)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SseJsonLargeEvents(benchmark::State& state) { parse_run(state, large_events(), std::size_t(state.range(0)), true); }
BENCHMARK(BM_SseJsonLargeEvents)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A bare HTTP server that answers one request with an event stream written event by event,
// noting when each write returned.
struct StreamServer {
  int listen_fd = -1;
  int port = 0;
  // Sized up front and filled by the server thread; read it only after joining that thread.
  std::vector<std::chrono::steady_clock::time_point> sent;
  std::thread thread;

  // Port 0 lets the kernel pick a free port, which getsockname reads back. Listening starts before
  // the thread does, so a client may connect as soon as the constructor returns. The thread holds
  // `this`, so the object must stay where it is.
  explicit StreamServer(int events) : sent(std::size_t(events)) {
    listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this, events] { serve(events); });
  }
  // Joins first, since the thread may still be using the listening socket.
  ~StreamServer() {
    if (thread.joinable()) thread.join();
    ::close(listen_fd);
  }

  static void write_all(int fd, const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
      // an error return instead of a SIGPIPE that would end the process.
      ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += std::size_t(n);
    }
  }

  void serve(int events) {
    int fd = ::accept(listen_fd, nullptr, nullptr);
    // Without TCP_NODELAY small events could be held back until earlier ones are acknowledged, and
    // that wait would count as latency.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string req;
    char buf[4096];
    // Stays at npos until the blank line is found, then becomes the full request length: headers
    // ending at offset 200 with a 50-byte body give 254. The request is read whole because closing
    // a socket with unread input can reset the connection.
    std::size_t need = std::string::npos;
    while (req.size() < need) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, std::size_t(n));
      auto end = req.find("\r\n\r\n");
      if (end != std::string::npos && need == std::string::npos) {
        auto cl = req.find("Content-Length: ");
        std::size_t body = cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16));
        need = end + 4 + body;
      }
    }
    write_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    write_all(fd, "data: {\"type\":\"message_start\",\"message\":{\"model\":\"m\"}}\n\n");
    for (int i = 0; i < events; ++i) {
      // Spaces the events out so that each is timed alone; 2000 of them take at least one second.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      // The text is the event's index, which the client's callback turns back into a slot in
      // `got`.
      std::string ev = "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
                       std::to_string(i) + "\"}}\n\n";
      write_all(fd, ev);
      sent[std::size_t(i)] = std::chrono::steady_clock::now();
    }
    write_all(fd, "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"
                  "data: {\"type\":\"message_stop\"}\n\n");
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
};

void BM_ChunkToDelta(benchmark::State& state) {
  auto client = http::Client::create().value();
  std::vector<double> all_us;
  for (auto _ : state) {
    StreamServer server(g_events);
    const auto count = static_cast<std::size_t>(g_events);
    std::vector<std::chrono::steady_clock::time_point> got(count);
    Settings s;
    s.fast_model = "m";
    claude::Config config;
    config.anthropic_origin = "http://127.0.0.1:" + std::to_string(server.port);
    claude::AiRequest r;
    r.request_id = "b";
    r.tier = "fast";
    r.messages = util::json::array();
    // The key lookup answers "k" whatever name is asked for.
    auto p = claude::prepare(s, r, [](const std::string&) { return util::Result<std::optional<std::string>>(std::string("k")); },
                             config);
    std::atomic<bool> cancel{false};
    auto out = claude::send(
        client, *p, "b", cancel,
        [&](const claude::AiDelta& d) { got[std::size_t(std::stoi(d.text))] = std::chrono::steady_clock::now(); }, config);
    if (!out) state.SkipWithError(claude::text(out.error()).c_str());
    // After the join `sent` is complete and can be read without a lock.
    server.thread.join();
    // The client can receive an event before the server's send has returned and been timed, so
    // negative differences count as 0.
    for (int i = 0; i < g_events; ++i)
      all_us.push_back(std::max(0.0, std::chrono::duration<double, std::micro>(got[std::size_t(i)] - server.sent[std::size_t(i)]).count()));
  }
  // Percentiles are read by position: of 2000 sorted samples, p50 is index 1000 and p99 index
  // 1980.
  std::sort(all_us.begin(), all_us.end());
  double sum = 0;
  for (double v : all_us) sum += v;
  state.counters["mean_us"] = sum / double(all_us.size());
  state.counters["p50_us"] = all_us[all_us.size() / 2];
  state.counters["p99_us"] = all_us[all_us.size() * 99 / 100];
  state.counters["max_us"] = all_us.back();
}
// One iteration already yields g_events samples.
BENCHMARK(BM_ChunkToDelta)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Takes out this program's own options and passes the rest, including argv[0], to Google
// Benchmark.
int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string v;
    if (benchopt::take(argv[i], "--size_mb", v)) g_size_mb = std::stoul(v);
    else if (benchopt::take(argv[i], "--events", v)) g_events = std::stoi(v);
    else rest.push_back(argv[i]);
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
