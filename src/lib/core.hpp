#pragma once
// The parts of start-up that need no windows, shared by the app and the headless test host.
#include <memory>

#include "command/command.hpp"
#include "lib/app_state.hpp"
#include "util/result.hpp"

namespace lib {

// Set-up without the desktop: resolves and creates the private data folder, loads and
// normalises the settings, starts the diagnostic log with the start line, opens the database,
// creates the HTTP client and builds AppState. An error text ends the start.
util::Result<std::unique_ptr<AppState>> setup_core();

// Registers every command of the core on the dispatcher.
void register_commands(cmd::Dispatcher& d);

// The start line of every run.
std::string start_line();

}  // namespace lib
