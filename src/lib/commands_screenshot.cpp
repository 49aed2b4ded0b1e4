// screenshot_capture: the first monitor as a base64 JPEG, without Tolvik's own windows.
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "lib/desktop_ops.hpp"
#include "screenshot/screenshot.hpp"

namespace lib {

void register_screenshot_commands(cmd::Dispatcher& d) {
  d.add("screenshot_capture", cmd::Mode::AsyncBlocking, [](cmd::Call& c) -> cmd::Reply {
    DesktopOps* desktop = c.app().services.desktop;
    screenshot::HideOwnWindows hooks;
    // Without a desktop both hooks stay empty and the capture runs with no windows to hide. With
    // one, hide returns only after the windows are unmapped, which keeps them out of the picture.
    if (desktop) {
      hooks.hide = [desktop] { desktop->hide_own_windows(); };
      hooks.restore = [desktop] { desktop->restore_own_windows(); };
    }
    return c.blocking([&]() -> cmd::Reply {
      auto shot = screenshot::capture_jpeg_base64(hooks);
      if (!shot) return util::fail(shot.error());
      return util::ordered_json(std::move(*shot));
    });
  });
}

}  // namespace lib
