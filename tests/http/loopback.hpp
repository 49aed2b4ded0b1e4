#pragma once
// Loopback HTTP and HTTPS servers for tests. The HTTPS server presents a certificate issued by
// a certificate authority made afresh for each server; clients trust it through ca_file().
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace loopback {

class Server {
 public:
  enum class Kind { Http, Https };
  explicit Server(Kind kind);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Register handlers here before start().
  httplib::Server& routes() { return *server_; }
  // Binds a free port on 127.0.0.1 and serves on a thread of its own.
  void start();
  void stop();

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string origin() const;
  // PEM file of the authority behind the HTTPS certificate (empty for plain HTTP).
  const std::string& ca_file() const { return ca_file_; }
  // Set once stop() begins: handlers that hold a connection open poll it to let go.
  bool stopping() const { return stopping_.load(); }
  // Sleeps up to `d`, ending early when the server stops.
  void pause(std::chrono::milliseconds d) const;

 private:
  Kind kind_;
  testsupport::TempDir dir_;
  std::string ca_file_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace loopback
