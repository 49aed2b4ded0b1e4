#pragma once
// A few calls of the WebDriver HTTP protocol, enough to read values out of the app's pages
// through WebKitWebDriver.
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace smoke {

class WebDriver {
 public:
  explicit WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {}

  // Sends one command; the reply's "value", or the driver's error text.
  util::Result<util::json> call(const std::string& method, const std::string& path,
                                const util::json& body = util::json::object());
  // Waits until the driver answers /status as ready.
  bool wait_ready(int seconds);

  util::Status new_session(const std::string& browser_binary);
  util::Result<util::json> session(const std::string& method, const std::string& path,
                                   const util::json& body = util::json::object()) {
    return call(method, "/session/" + id_ + path, body);
  }
  // Runs a script in the current window's page and returns its value.
  util::Result<util::json> execute(const std::string& script, const util::json& args = util::json::array());
  util::Result<util::json> execute_async(const std::string& script);
  // A picture of the current window's page, as PNG bytes.
  util::Result<std::string> screenshot();
  void end_session();

 private:
  std::string base_;
  std::string id_;
};

}  // namespace smoke
