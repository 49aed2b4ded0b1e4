#include "webdriver.hpp"

#include <curl/curl.h>

#include <chrono>
#include <thread>

namespace smoke {

namespace {

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

util::Result<util::json> WebDriver::call(const std::string& method, const std::string& path, const util::json& body) {
  CURL* c = curl_easy_init();
  if (!c) return util::fail("curl_easy_init failed");
  std::string url = base_ + path, reply, text = body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) return util::fail(method + " " + path + ": " + curl_easy_strerror(rc));
  util::json j = util::json::parse(reply, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("value"))
    return util::fail(method + " " + path + ": unexpected reply " + reply);
  const util::json& v = j["value"];
  if (v.is_object() && v.contains("error"))
    return util::fail(method + " " + path + ": " + v["error"].get<std::string>() + " " + v.value("message", ""));
  return v;
}

bool WebDriver::wait_ready(int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    auto s = call("GET", "/status");
    if (s && s->value("ready", false)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

util::Status WebDriver::new_session(const std::string& browser_binary) {
  util::json caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions", {{"binary", browser_binary}, {"args", util::json::array()}}}}}}}};
  auto r = call("POST", "/session", caps);
  if (!r) return util::fail(r.error());
  id_ = r->value("sessionId", "");
  if (id_.empty()) return util::fail("no session id in " + r->dump());
  return {};
}

util::Result<util::json> WebDriver::execute(const std::string& script, const util::json& args) {
  return session("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

util::Result<util::json> WebDriver::execute_async(const std::string& script, const util::json& args) {
  return session("POST", "/execute/async", {{"script", script}, {"args", args}});
}

util::Result<std::string> WebDriver::screenshot() {
  auto r = session("GET", "/screenshot");
  if (!r) return util::fail(r.error());
  if (!r->is_string()) return util::fail("screenshot: not a text " + r->dump().substr(0, 80));
  std::string bytes;
  if (!unbase64(r->get<std::string>(), bytes)) return util::fail("screenshot: not base64");
  return bytes;
}

bool unbase64(const std::string& text, std::string& out) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    auto at = alphabet.find(c);
    if (at == std::string::npos) return false;
    acc = (acc << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

const char* const probe_script = R"js(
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

util::Result<util::json> send(WebDriver& wd, const util::json& message) {
  // Wrapped, so that an error reply is not taken for the driver's own error.
  auto r = wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__probe.send(arguments[0]).then((m) => done([m]));",
      util::json::array({message}));
  if (!r) return r;
  return (*r)[0];
}

util::Result<util::json> op(WebDriver& wd, const std::string& name, const util::json& args) {
  return send(wd, {{"t", "op"}, {"op", name}, {"args", args}});
}

util::Result<util::json> invoke(WebDriver& wd, const std::string& command, const util::json& args) {
  return send(wd, {{"t", "invoke"}, {"cmd", command}, {"args", args}});
}

void WebDriver::end_session() {
  if (id_.empty()) return;
  (void)call("DELETE", "/session/" + id_);
  id_.clear();
}

}  // namespace smoke
