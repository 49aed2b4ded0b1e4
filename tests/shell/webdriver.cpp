/*
 * Sends WebDriver commands over HTTP with libcurl, one blocking request at a time, and turns each
 * reply into its "value" or an error text. Every command goes through call, which creates and
 * frees its own curl handle, so the session id is the only state kept between commands.
 * new_session stores that id, session puts it into the path for scripts and screenshots, and
 * end_session clears it. wait_ready comes before all of these, while the driver may still be
 * starting.
 */
#include "webdriver.hpp"

#include <curl/curl.h>

#include <chrono>
#include <thread>

namespace smoke {

namespace {

// Standard base64 back to bytes; false on a character outside the alphabet.
bool unbase64(const std::string& text, std::string& out) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    auto at = alphabet.find(c);
    if (at == std::string::npos) return false;
    // Each character adds six bits, and a byte leaves once eight are held: after two characters
    // there are 12 bits, one byte goes out and 4 stay for the next.
    acc = (acc << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

// libcurl may deliver a reply in several pieces, so each is appended; returning any other count
// than size * n would abort the transfer.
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
  // curl keeps only the pointer, so text has to outlive curl_easy_perform. For other methods the
  // body is not sent.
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
  // Driver errors are recognized by the reply's content; the HTTP status is not looked at.
  if (v.is_object() && v.contains("error"))
    return util::fail(method + " " + path + ": " + v["error"].get<std::string>() + " " + v.value("message", ""));
  return v;
}

bool WebDriver::wait_ready(int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    auto s = call("GET", "/status");
    // A failed call counts as not ready yet and is tried again until the time is up.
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
  // With no arguments of its own, the script finds the driver's completion callback as its last
  // argument.
  return session("POST", "/execute/async", {{"script", script}, {"args", util::json::array()}});
}

util::Result<std::string> WebDriver::screenshot() {
  auto r = session("GET", "/screenshot");
  if (!r) return util::fail(r.error());
  if (!r->is_string()) return util::fail("screenshot: not a text " + r->dump().substr(0, 80));
  std::string bytes;
  if (!unbase64(r->get<std::string>(), bytes)) return util::fail("screenshot: not base64");
  return bytes;
}


void WebDriver::end_session() {
  // Without a session there is nothing to delete, so a second call does nothing.
  if (id_.empty()) return;
  (void)call("DELETE", "/session/" + id_);
  id_.clear();
}

}  // namespace smoke
