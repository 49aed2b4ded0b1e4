/*
 * Keeps the table of named commands, runs each call on the calling thread or on the worker pool,
 * and posts its reply to the calling window. The argument readers report bad input by throwing,
 * and the code that runs a handler turns exceptions into error replies. The table has no lock and
 * queued tasks refer to its entries, so commands must be registered before calls start.
 */
#include "command/command.hpp"

#include <fmt/format.h>

#include <limits>

#include "util/utf8.hpp"

namespace cmd {

namespace {

std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::number_float: return "a floating point number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "a value";
  }
}

std::string event_message(const std::string& event, const ordered_json& payload) {
  ordered_json m = ordered_json::object();
  m["t"] = "event";
  m["event"] = event;
  m["payload"] = payload;
  return util::dump(m);
}

}  // namespace

void Events::emit(const std::string& event, const ordered_json& payload) const {
  // The text is built once and the same message goes to each window listed at this moment.
  std::string message = event_message(event, payload);
  for (const auto& w : out_.windows()) out_.post(w, message);
}

void Events::emit_to(const std::string& window, const std::string& event, const ordered_json& payload) const {
  out_.post(window, event_message(event, payload));
}

// Finds the value for the typed readers. A key holding null counts as present, so it is the reader
// that rejects it, by type. The returned reference points into the caller's JSON, which must
// outlive this object.
const json& Args::present(const char* key) const {
  if (!obj_.is_object()) throw ArgError(invalid(key, "the arguments are not an object"));
  auto it = obj_.find(key);
  if (it == obj_.end()) throw ArgError(invalid(key, fmt::format("missing required key {}", key)));
  return *it;
}

std::string Args::invalid(const char* key, const std::string& why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why);
}

std::string Args::text(const char* key) const {
  const json& v = present(key);
  if (!v.is_string()) throw ArgError(invalid(key, "invalid type: " + type_name(v) + ", expected a string"));
  return v.get<std::string>();
}

std::int64_t Args::i64(const char* key) const {
  const json& v = present(key);
  if (v.is_number_unsigned()) {  // checked first: nlohmann counts unsigned as integer too
    auto u = v.get<std::uint64_t>();
    // 9223372036854775807 is the largest value that passes. One more would turn negative in the
    // cast, so it is refused with its own text.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    throw ArgError(invalid(key, fmt::format("invalid value: integer `{}`, expected i64", u)));
  }
  // A number stored as floating point, such as 1.0, fails this test and is refused even though it
  // is whole.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  throw ArgError(invalid(key, "invalid type: " + type_name(v) + ", expected i64"));
}

std::uint64_t Args::u64(const char* key) const {
  const json& v = present(key);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Reached for signed values only, as unsigned ones returned above. 5 stored as signed is
  // accepted, -1 is refused.
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    throw ArgError(invalid(key, fmt::format("invalid value: integer `{}`, expected u64", i)));
  }
  throw ArgError(invalid(key, "invalid type: " + type_name(v) + ", expected u64"));
}

bool Args::boolean(const char* key) const {
  const json& v = present(key);
  if (!v.is_boolean()) throw ArgError(invalid(key, "invalid type: " + type_name(v) + ", expected a boolean"));
  return v.get<bool>();
}

json Args::any(const char* key) const { return present(key); }

AppState& Call::app() const {
  // The state pointer is null until set_state has been called; the throw becomes an ordinary error
  // reply.
  if (!state) throw ArgError(fmt::format("state not managed for command `{}`", name));
  return *state;
}

Dispatcher::Dispatcher(Outbox& out, Runtime& runtime, MainThread& main)
    : out_(out), runtime_(runtime), main_(main), events_(out) {}

// Adding a name that already exists replaces the earlier command.
void Dispatcher::add(const std::string& name, Mode mode, Handler run) { table_[name] = Command{mode, std::move(run)}; }

std::optional<CallId> CallId::of(const json& v) {
  // Unsigned is tested first because the signed test is true for unsigned numbers too. In the
  // other order 18446744073709551615 would be read as -1, and the reply would carry an id the page
  // never sent.
  if (v.is_number_unsigned()) return CallId(ordered_json(v.get<std::uint64_t>()));
  if (v.is_number_integer()) return CallId(ordered_json(v.get<std::int64_t>()));
  return std::nullopt;
}

std::string Dispatcher::reply_ok(const CallId& id, const ordered_json& value) {
  ordered_json m = ordered_json::object();
  m["t"] = "reply";
  m["id"] = id.value();
  m["ok"] = true;
  m["value"] = value;
  return util::dump(m);
}

std::string Dispatcher::reply_error(const CallId& id, const std::string& text) {
  ordered_json m = ordered_json::object();
  m["t"] = "reply";
  m["id"] = id.value();
  m["ok"] = false;
  m["error"] = util::valid_utf8(text);
  return util::dump(m);
}

// Builds exactly one message and posts it after the try block. The reply text is made inside the
// block, so a failure while writing the result as JSON also becomes an error reply.
void Dispatcher::run_and_reply(const std::string& window, const CallId& id, const std::string& name,
                               const Command& c, const json& args) {
  std::string message;
  try {
    // The state is read when the command runs, not when it was queued.
    Call call{name, window, Args(args, name), state_.load(), events_, runtime_, main_};
    Reply r = c.run(call);
    message = r ? reply_ok(id, *r) : reply_error(id, r.error());
  } catch (const ArgError& e) {
    message = reply_error(id, e.what());
  } catch (const Call::BlockingFailed& e) {
    message = reply_error(id, e.what());
  } catch (const std::exception& e) {
    message = reply_error(id, fmt::format("command {} failed: {}", name, e.what()));
  } catch (...) {
    message = reply_error(id, fmt::format("command {} failed", name));
  }
  out_.post(window, std::move(message));
}

void Dispatcher::invoke(const std::string& window, const CallId& id, const std::string& name, const json& args) {
  auto it = table_.find(name);
  if (it == table_.end()) {
    out_.post(window, reply_error(id, fmt::format("command {} not found", name)));
    return;
  }
  const Command& c = it->second;
  // A main-thread command runs to its end before invoke returns, so a slow handler holds up the
  // caller.
  if (c.mode == Mode::Main) {
    run_and_reply(window, id, name, c, args);
    return;
  }
  // Both asynchronous modes take this path. The task copies the window, id, name and arguments
  // because the caller's may be gone when it runs. The command is held by reference, which works
  // because std::map does not move its entries when others are added.
  bool queued = runtime_.workers.submit(
      [this, window, id, name, &c, args] { run_and_reply(window, id, name, c, args); });
  // A refused task never reaches run_and_reply, so the error must be posted here for the page to
  // get an answer.
  if (!queued) out_.post(window, reply_error(id, "the application is shutting down"));
}

}  // namespace cmd
