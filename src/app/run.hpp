#pragma once

namespace app {

// Builds and starts the application; returns the process's exit code when the loop ends.
int run();

}  // namespace app
