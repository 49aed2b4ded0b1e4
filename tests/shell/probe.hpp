#pragma once
// Talking to the core through a page's own carrier, from a test that drives the app with
// WebKitWebDriver: messages with ids from 900000 on are answered to the test and kept out of
// the page's bridge.
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"
#include "webdriver.hpp"

namespace smoke {

inline const char* probe_script = R"js(
  if (!window.__probe) {
    const page = window.__tolvik.receive;
    window.__probe = { next: 900000, waiting: {}, replies: [] };
    window.__tolvik.receive = (m) => {
      if (m && m.t === 'reply' && m.id >= 900000) {
        window.__probe.replies.push(m.id);
        const w = window.__probe.waiting[m.id];
        delete window.__probe.waiting[m.id];
        if (w) w(m);
        return;
      }
      page(m);
    };
    window.__probe.send = (message) => new Promise((resolve) => {
      const id = window.__probe.next++;
      window.__probe.waiting[id] = resolve;
      window.webkit.messageHandlers.tolvik.postMessage(JSON.stringify(Object.assign({ id }, message)));
    });
  }
  return null;
)js";

// One message from the current page; the whole reply message. Wrapped, so that an error
// reply is not taken for the driver's own error.
inline util::Result<util::json> probe_send(WebDriver& wd, const util::json& message) {
  auto r = wd.execute_async("const done = arguments[arguments.length - 1];"
                            "window.__probe.send(" + message.dump() + ").then((m) => done([m]));");
  if (!r) return r;
  return (*r)[0];
}

// A shell operation from the current page.
inline util::Result<util::json> op(WebDriver& wd, const std::string& name, const util::json& args) {
  return probe_send(wd, {{"t", "op"}, {"op", name}, {"args", args}});
}

// A command of the core from the current page.
inline util::Result<util::json> invoke(WebDriver& wd, const std::string& cmd, const util::json& args = util::json::object()) {
  return probe_send(wd, {{"t", "invoke"}, {"cmd", cmd}, {"args", args}});
}

}  // namespace smoke
