/*
 * Builds the data folder path from the environment alone; it neither creates the folder nor checks
 * that it exists.
 */
#include "lib/paths.hpp"

#include <cstdlib>

namespace lib {

util::Result<std::filesystem::path> data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative value falls through to HOME.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / kIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".local" / "share" / kIdentifier;
  return util::fail("could not resolve the application data folder (HOME is not set)");
}

}  // namespace lib
