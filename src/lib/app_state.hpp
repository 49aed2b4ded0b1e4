#pragma once
// The one shared application state. Every command and background thread reaches shared data
// through it; each member that can change has its own lock or is atomic, and no lock is held
// together with another (starting a capture briefly takes the settings lock under its own).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/recogniser.hpp"
#include "capture/runtime.hpp"
#include "claude/stream.hpp"
#include "http/client.hpp"
#include "monitor/monitor.hpp"
#include "settings/settings.hpp"
#include "speech/speech.hpp"
#include "storage/storage.hpp"
#include "transcribe/download.hpp"

namespace platform {
class Dialogs;
}
namespace lib {
class DesktopOps;
}

// A value behind its own mutex.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : value_(std::move(v)) {}
  T get() const {
    std::lock_guard<std::mutex> lock(m_);
    return value_;
  }
  void set(T v) {
    std::lock_guard<std::mutex> lock(m_);
    value_ = std::move(v);
  }
  // Replaces the value and returns the previous one, in one locked step.
  T exchange(T v) {
    std::lock_guard<std::mutex> lock(m_);
    std::swap(value_, v);
    return v;
  }
  template <class F>
  auto with(F&& f) -> decltype(f(std::declval<T&>())) {
    std::lock_guard<std::mutex> lock(m_);
    return f(value_);
  }

 private:
  mutable std::mutex m_;
  T value_{};
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The platform facilities that commands reach through the application context. The app fills
// them with the desktop's own; the headless test host with scripted ones. Set before the first
// command runs and never changed.
struct Services {
  platform::Dialogs* dialogs = nullptr;
  std::optional<std::string> speech_tool;  // the system's speech program
  claude::Config ai;                       // the AI services' addresses (tests point them home)
  transcribe::ModelSource models;          // the speech-model repository (tests point it home)
  std::string vendor_origin = TOLVIK_VENDOR_ORIGIN;  // update notice and vendor pages (tests point it home)
  lib::DesktopOps* desktop = nullptr;      // windows, tray, shortcuts
  std::function<bool()> capture_running;   // empty: no capture runs (may wait while one starts)
  std::function<void()> stop_capture;      // empty: nothing to stop
  capture::Engine recognition;             // the speech engine; without one no capture starts
  capture::EmitFn emit;                    // events to every window, for work outside commands

  bool capturing() const { return capture_running && capture_running(); }
};

struct AppState {
  std::unique_ptr<Storage> storage;  // the database; its connection lock is inside
  Guarded<Settings> settings;
  std::filesystem::path data_dir;
  Guarded<std::map<std::string, CancelFlag>> ai_requests;
  speech::Speech speech;
  Guarded<std::int64_t> auto_answer_claim{0};
  std::optional<http::Client> http;  // one client; copies share its connection pool
  transcribe::Downloads model_downloads;  // the speech models being downloaded now
  // This process's figures for the resource snapshot; empty when /proc can't be read.
  Guarded<std::optional<monitor::Reader>> resource_monitor{monitor::init_resource_monitor()};
  std::atomic<bool> click_through{false};
  std::atomic<bool> positions_dirty{false};
  Services services;
  // The running capture. Last, so that its threads are joined before anything they use goes.
  Guarded<std::optional<capture::CaptureRuntime>> capture;
};
