// Tolvik takes no command-line arguments; everything starts in app::run.
#include "app/run.hpp"

int main() { return app::run(); }
