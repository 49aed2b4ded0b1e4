#pragma once
// The page side of the core: parses the messages that pages send (docs/bridge.md) and routes
// them to the dispatcher, to the shell's page operations, or back out as relayed page events.
#include <functional>
#include <string>

#include "command/command.hpp"

namespace cmd {

// Shell operations a page may ask for on its own window. Runs on the main thread; `done` is
// called exactly once, possibly later (a message dialog waits for the user).
class PageOps {
 public:
  virtual ~PageOps() = default;
  virtual void run(const std::string& window, const std::string& op, const json& args,
                   std::function<void(Reply)> done) = 0;
};

// The operations granted to the pages; every other one is refused.
bool page_op_allowed(const std::string& op);

class Bridge {
 public:
  Bridge(Dispatcher& dispatcher, PageOps& ops) : d_(dispatcher), ops_(ops) {}

  // One message text from the page of `window`. Called on the main thread.
  void receive(const std::string& window, const std::string& text);

 private:
  Dispatcher& d_;
  PageOps& ops_;
};

}  // namespace cmd
