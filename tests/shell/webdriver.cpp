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

util::Result<util::json> WebDriver::execute_async(const std::string& script) {
  return session("POST", "/execute/async", {{"script", script}, {"args", util::json::array()}});
}

void WebDriver::end_session() {
  if (id_.empty()) return;
  (void)call("DELETE", "/session/" + id_);
  id_.clear();
}

}  // namespace smoke
