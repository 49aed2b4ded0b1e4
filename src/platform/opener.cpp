/*
 * Sends a target to a replaceable opener function, which is xdg-open until set_opener() puts in
 * another.
 */
#include "platform/opener.hpp"

#include <mutex>

#include "util/child.hpp"

namespace platform {

namespace {

util::Status xdg_open(const std::string& target) {
  auto prog = util::find_program("xdg-open");
  if (!prog) return util::fail("xdg-open is not installed");
  return util::spawn_detached({*prog, target});
}

std::mutex& opener_lock() {
  static std::mutex m;
  return m;
}

OpenerFn& opener() {
  static OpenerFn fn = xdg_open;
  return fn;
}

}  // namespace

util::Status open_path(const std::string& target) {
  // The function is copied under the lock and called after its release, so a slow opener doesn't
  // hold up set_opener(), and an opener may itself replace the opener.
  OpenerFn fn;
  {
    std::lock_guard<std::mutex> lock(opener_lock());
    fn = opener();
  }
  return fn(target);
}

OpenerFn set_opener(OpenerFn fn) {
  std::lock_guard<std::mutex> lock(opener_lock());
  OpenerFn old = std::move(opener());
  opener() = std::move(fn);
  return old;
}

}  // namespace platform
