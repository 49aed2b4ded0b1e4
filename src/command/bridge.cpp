/*
 * Parses one message text from a page and routes it by its "t" member. Calls and shell operations
 * must carry a usable id and are answered through the outbox; relayed events have no id and get no
 * answer. A message is checked for form, then for its id, then for nesting depth, and only after
 * that is its content used.
 */
#include "command/bridge.hpp"

#include <algorithm>
#include <array>

#include "diag/diag.hpp"
#include "util/utf8.hpp"

namespace cmd {

bool page_op_allowed(const std::string& op) {
  static constexpr std::array<const char*, 8> granted = {
      "window|set_size",         "window|is_visible",   "window|start_dragging",
      "window|internal_toggle_maximize", "clipboard|write_text", "dialog|message",
      "event|listen", "event|unlisten",
  };
  // The whole string must match exactly, so a different case or an extra space is refused.
  return std::any_of(granted.begin(), granted.end(), [&](const char* g) { return op == g; });
}

void Bridge::receive(const std::string& window, const std::string& text) {
  util::ParsedJson parsed = util::parse_json(text);
  json& m = parsed.value;
  // A message nested too deep gets past this test on purpose, so that its kind and id can still be
  // read and the page can be told of the refusal.
  if (parsed.fault == util::JsonFault::malformed || !m.is_object() || !m.contains("t") || !m["t"].is_string()) {
    diag::log("bridge: ignored a malformed message from " + window);
    return;
  }
  const std::string t = m["t"].get<std::string>();
  const bool too_deep = parsed.fault == util::JsonFault::too_deep;
  if (t == "invoke" || t == "op") {
    // Without an id there is nothing to address a reply to, so the message is only logged. An id
    // sent as the string "7" counts as missing.
    std::optional<CallId> given = m.contains("id") ? CallId::of(m["id"]) : std::nullopt;
    if (!given) {
      diag::log("bridge: ignored a message without an id from " + window);
      return;
    }
    const CallId& id = *given;
    if (too_deep) {  // refused whole: nothing reads the part that was kept
      d_.outbox().post(window, Dispatcher::reply_error(id, "message refused: " + util::too_deep_text()));
      return;
    }
    // Absent arguments become an empty object, so a command without parameters can be called
    // without them.
    json args = m.value("args", json::object());
    if (t == "invoke") {
      if (!m.contains("cmd") || !m["cmd"].is_string()) {
        d_.outbox().post(window, Dispatcher::reply_error(id, "command name missing"));
        return;
      }
      d_.invoke(window, id, m["cmd"].get<std::string>(), args);
      return;
    }
    // A missing or non-string operation becomes the empty string, which is not in the granted list
    // and so gets the error reply below.
    std::string op = m.contains("op") && m["op"].is_string() ? m["op"].get<std::string>() : "";
    if (!page_op_allowed(op)) {
      d_.outbox().post(window, Dispatcher::reply_error(id, "operation " + util::valid_utf8(op) + " is not allowed"));
      return;
    }
    if (op == "event|listen" || op == "event|unlisten") {  // listening is local to the page
      d_.outbox().post(window, Dispatcher::reply_ok(id, nullptr));
      return;
    }
    Outbox& out = d_.outbox();
    std::string w = window;
    // The callback may run after this method has returned, so it holds its own copies of the
    // window label and the id. The outbox is held by reference and must outlive the pending
    // operation.
    ops_.run(window, op, args, [&out, w, id](Reply r) {
      out.post(w, r ? Dispatcher::reply_ok(id, *r) : Dispatcher::reply_error(id, r.error()));
    });
    return;
  }
  if (too_deep) {
    diag::log("bridge: ignored a message nested too deep from " + window);
    return;
  }
  if (t == "emit" || t == "emit_to") {
    if (!m.contains("event") || !m["event"].is_string()) return;
    std::string event = m["event"].get<std::string>();
    ordered_json payload = util::to_ordered(m.value("payload", json()));
    if (t == "emit") {
      d_.events().emit(event, payload);
    } else {
      std::string target = m.contains("target") && m["target"].is_string() ? m["target"].get<std::string>() : "";
      auto ws = d_.outbox().windows();
      // A target that is not the label of a current window is dropped without a reply or a log
      // line.
      if (std::find(ws.begin(), ws.end(), target) != ws.end()) d_.events().emit_to(target, event, payload);
    }
    return;
  }
  diag::log("bridge: ignored a message of unknown kind from " + window);
}

}  // namespace cmd
