#pragma once
// A private X server for one test, on a display number the server picks itself.
#include <sys/types.h>

#include <string>
#include <vector>

namespace xtest {

class OwnXvfb {
 public:
  // Starts Xvfb with the given screen arguments (e.g. {"-screen", "0", "640x480x16"}).
  explicit OwnXvfb(const std::vector<std::string>& args);
  ~OwnXvfb();  // stops it by its process id and reaps it
  OwnXvfb(const OwnXvfb&) = delete;
  OwnXvfb& operator=(const OwnXvfb&) = delete;

  bool ok() const { return !display_.empty(); }
  void stop();  // ends the server now
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Sets DISPLAY (or unsets it for an empty value) for its lifetime.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::string& value);
  ~ScopedDisplay();
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace xtest
