/*
 * Fills the dispatcher with the program's commands, one registration function per group. Those
 * functions are declared here and not in a shared header, so a definition whose name or parameters
 * drift apart from its declaration shows up only at link time.
 */
#include "lib/core.hpp"

namespace lib {

void register_core_commands(cmd::Dispatcher& d);
void register_file_commands(cmd::Dispatcher& d);
void register_record_commands(cmd::Dispatcher& d);
void register_key_commands(cmd::Dispatcher& d);
void register_desktop_commands(cmd::Dispatcher& d);
void register_ai_commands(cmd::Dispatcher& d);
void register_capture_commands(cmd::Dispatcher& d);
void register_model_commands(cmd::Dispatcher& d);
void register_service_commands(cmd::Dispatcher& d);
void register_screenshot_commands(cmd::Dispatcher& d);

// A new group needs a declaration above and a call here.
void register_commands(cmd::Dispatcher& d) {
  register_core_commands(d);
  register_file_commands(d);
  register_record_commands(d);
  register_key_commands(d);
  register_desktop_commands(d);
  register_ai_commands(d);
  register_capture_commands(d);
  register_model_commands(d);
  register_service_commands(d);
  register_screenshot_commands(d);
}

}  // namespace lib
