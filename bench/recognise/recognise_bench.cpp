// Latency of one utterance from the end of its speech to its "transcript:segment": the
// recorded "go forward ten meters" goes through the segmenter; the clock runs from the frame
// that closes the utterance (after the segmenter's quiet run) through recognition on the
// Whisper engine, the segment's row and its emit. The quiet run itself ("quiet_run_ms") is
// audio that has to arrive first: add it for the time from the last spoken word. An utterance
// whose text comes out empty ends without a segment ("empty" counts them); its time is still
// the time until the transcriber has finished with it.
//   recognise_bench [--shape=tiny|base|smoke] [--seed=3] [--timestamp_scale=2] [--text_ctx=N]
//                   [benchmark flags]
// tiny and base have the published hyper-parameters (tiny.en, base.en) with random weights, so
// the words, and how many tokens are decoded, are whatever the weights make of the speech: on
// the published text context and a timestamp scale below 1 a random model tends to run every
// fallback attempt to its token limit and end empty, the slowest case (about a minute);
// --text_ctx caps the tokens per attempt.
// model:0 is that random model; model:1 and model:2 are the same shape with fixed logits that
// loop (" h" and the timestamp 0.10 s taking turns, every attempt failing), with speech likely
// (the window's text is the loop) and unlikely (silence): the slowest a window can be, and
// the bound on a recognition's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/segmenter.hpp"
#include "capture/transcribe_loop.hpp"
#include "storage/storage.hpp"
#include "support/temp_dir.hpp"
#include "synth.hpp"
#include "transcribe/recognise.hpp"
#include "whisper/model.hpp"

#include "../options.hpp"

namespace {

const char* goforward = "/usr/share/pocketsphinx/test/data/goforward.raw";  // 16 kHz s16 mono

std::string g_shape = "tiny";
std::uint32_t g_seed = 3;
float g_timestamp_scale = 2.0f;  // timestamps likelier: random weights end a segment early, as speech would
int g_text_ctx = 0;  // 0: the shape's own; smaller caps the tokens of each decoding attempt

synth::Shape shape_for(const std::string& name) {
  synth::Shape s;
  s.shuffle = false;
  s.seed = g_seed;
  s.timestamp_scale = g_timestamp_scale;
  if (name == "tiny") {
    s.state = 384, s.heads = 6, s.enc_layers = s.dec_layers = 4;
  } else if (name == "base") {
    s.state = 512, s.heads = 8, s.enc_layers = s.dec_layers = 6;
  } else {  // smoke: a few milliseconds per utterance
    s.state = 16, s.heads = 2, s.enc_layers = s.dec_layers = 1, s.text_ctx = 32;
  }
  if (g_text_ctx > 0) s.text_ctx = g_text_ctx;
  return s;
}

std::vector<float> speech() {
  std::ifstream in(goforward, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::int16_t v;
    std::memcpy(&v, raw.data() + 2 * i, 2);
    out[i] = static_cast<float>(v) / 32768.0f;
  }
  return out;
}

// Segments as the transcriber emits them, waited for one at a time.
struct Emitted {
  std::mutex m;
  std::condition_variable cv;
  long segments = 0;
  long recognitions = 0, empty = 0;  // an empty one ends with no segment
  std::size_t text_bytes = 0;
};

// The engine's recogniser, noting when each recognition returns and whether its cleaned text
// is empty (the transcriber drops those without an emit).
class Noting : public capture::Recogniser {
 public:
  Noting(std::unique_ptr<capture::Recogniser> inner, Emitted& got) : inner_(std::move(inner)), got_(got) {}
  util::Status load(const std::filesystem::path& f, const std::string& l) override { return inner_->load(f, l); }
  util::Result<std::string> transcribe(const std::vector<float>& samples) override {
    auto r = inner_->transcribe(samples);
    std::lock_guard<std::mutex> lock(got_.m);
    ++got_.recognitions;
    if (!r || capture::clean_text(*r).empty()) ++got_.empty;
    got_.cv.notify_all();
    return r;
  }

 private:
  std::unique_ptr<capture::Recogniser> inner_;
  Emitted& got_;
};

std::string model_bytes(int kind) {
  synth::Parts parts = synth::build_parts("header-only-tiny.en.bin", shape_for(g_shape));
  if (kind > 0) {
    const auto ids = whisper::SpecialIds::for_vocab(51864);  // English-only
    constexpr int h = 289;                                    // " h"
    synth::fix_logits(parts, {{h, 30.0f}, {ids.timestamp_begin + 5, 32.0f}, {ids.no_speech, kind == 2 ? 40.0f : 0.0f}});
  }
  return parts.bytes();
}

void BM_UtteranceToSegment(benchmark::State& state) {
  testsupport::TempDir dir;
  const auto model_file = dir / "ggml-model.bin";
  testsupport::write_file(model_file, model_bytes(int(state.range(0))));
  auto storage = Storage::open(dir / "tolvik.db");
  if (!storage) return state.SkipWithError(storage.error().c_str());
  Emitted got;
  auto model = std::make_unique<Noting>(transcribe::whisper_engine().make(), got);
  if (auto loaded = model->load(model_file, "en"); !loaded) return state.SkipWithError(loaded.error().c_str());

  const std::vector<float> voice = speech();
  if (voice.empty()) return state.SkipWithError("missing recording");
  capture::EmitFn emit = [&](const std::string& event, const util::ordered_json& payload) {
    if (event != "transcript:segment") return;
    std::lock_guard<std::mutex> lock(got.m);
    ++got.segments;
    got.text_bytes += payload["text"].get<std::string>().size();
    got.cv.notify_all();
  };
  auto [tx, rx] = audio::channel<audio::LabelledUtterance>();
  std::thread transcriber([&, rx = std::move(rx), model = std::move(model)]() mutable {
    capture::transcribe_loop(emit, &*storage, std::move(model), std::move(rx), "bench", true);
  });

  // The utterance's speech and all but the last quiet frame go in untimed; the last one closes it.
  const std::size_t hang = audio::Segmenter::frame * (audio::Segmenter::silence_frames_max + 1);
  std::vector<float> lead = voice;
  lead.resize(lead.size() + hang - audio::Segmenter::frame, 0.0f);
  const std::vector<float> closing(audio::Segmenter::frame, 0.0f);
  long utterances = 0;
  for (auto _ : state) {
    state.PauseTiming();
    audio::Segmenter seg;
    auto early = seg.push(lead);
    long settled;  // utterances that ended in a segment or in an empty text
    {
      std::lock_guard<std::mutex> lock(got.m);
      settled = got.segments + got.empty;
    }
    state.ResumeTiming();
    auto done = seg.push(closing);
    done.insert(done.begin(), std::make_move_iterator(early.begin()), std::make_move_iterator(early.end()));
    const long n = static_cast<long>(done.size());
    for (auto& u : done) tx.send({"You", std::move(u)});
    std::unique_lock<std::mutex> lock(got.m);
    got.cv.wait(lock, [&] { return got.segments + got.empty >= settled + n; });
    utterances += n;
  }
  tx = {};
  transcriber.join();
  state.counters["utterances_per_iter"] = static_cast<double>(utterances) / static_cast<double>(state.iterations());
  state.counters["segments"] = static_cast<double>(got.segments);
  state.counters["empty"] = static_cast<double>(got.empty);
  state.counters["quiet_run_ms"] = static_cast<double>(hang) / 16.0;
}
BENCHMARK(BM_UtteranceToSegment)->ArgName("model")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

using benchopt::take;

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string v;
    if (take(argv[i], "--shape", v)) g_shape = v;
    else if (take(argv[i], "--text_ctx", v)) g_text_ctx = std::atoi(v.c_str());
    else if (take(argv[i], "--seed", v)) g_seed = static_cast<std::uint32_t>(std::atoi(v.c_str()));
    else if (take(argv[i], "--timestamp_scale", v)) g_timestamp_scale = std::strtof(v.c_str(), nullptr);
    else rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::AddCustomContext("shape", g_shape);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
