#pragma once
// Cuts a streamed response body into server-sent events and reads the data of each event as
// one JSON value, however the network splits the bytes. Work is linear in the bytes fed: a
// separator search resumes where the previous one stopped, and consumed bytes are dropped in
// bulk. An event larger than max_event() is never held: it is dropped and overflowed() is set.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace claude {

class SseParser {
 public:
  static constexpr std::size_t kMaxEvent = 4u << 20;

  explicit SseParser(std::size_t max_event = kMaxEvent) : max_event_(max_event) {}

  // The JSON values of the events these bytes complete, in stream order. Events whose data
  // is not JSON (no data at all, the "[DONE]" end marker) are dropped.
  std::vector<util::json> feed(std::string_view bytes);

  // The cutting alone: calls `on_data` with the gathered data text (valid UTF-8, possibly
  // empty) of each event these bytes complete, in stream order. The text is only valid
  // during the call.
  void feed_data(std::string_view bytes, const std::function<void(std::string_view)>& on_data);

  // An event of the "[DONE]" end marker has been seen.
  bool saw_done_marker() const { return done_marker_; }
  // An event grew beyond the size limit (it was dropped).
  bool overflowed() const { return overflowed_; }
  std::size_t max_event() const { return max_event_; }
  // Bytes held that are not yet part of a complete event.
  std::size_t pending() const { return buf_.size() - start_; }

 private:
  void take_event(std::string_view event, const std::function<void(std::string_view)>& on_data);

  std::size_t max_event_;
  std::string buf_;
  std::size_t start_ = 0;  // first byte of the current event
  std::size_t scan_ = 0;   // separator search resumes here
  bool skipping_ = false;  // inside an event that grew too large
  bool overflowed_ = false;
  std::string scratch_;  // data of events with several data lines, or repaired text
  bool done_marker_ = false;
};

}  // namespace claude
