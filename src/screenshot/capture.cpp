/*
 * Produces one screenshot as base64 text of a JPEG. The display is opened and the monitor chosen
 * first, then the own windows are hidden just for the grab, and the picture is shrunk and encoded
 * after they are back. Each step that fails ends the call with a user text.
 */
#include <thread>

#include "screenshot/grab.hpp"
#include "screenshot/screenshot.hpp"
#include "screenshot/texts.hpp"

namespace screenshot {

namespace {

// Hides the own windows for its lifetime and shows them again on every way out.
class HiddenWhileAlive {
 public:
  explicit HiddenWhileAlive(const HideOwnWindows& hooks) : hooks_(hooks) {
    if (hooks_.hide) {
      hooks_.hide();
      // Blocks the calling thread so that the screen can be redrawn without the windows before the
      // grab.
      if (hooks_.settle.count() > 0) std::this_thread::sleep_for(hooks_.settle);
    }
  }
  ~HiddenWhileAlive() { restore(); }
  void restore() {
    // The flag makes a second call do nothing, so an early restore() and the destructor together
    // run the hook once.
    if (!restored_ && hooks_.restore) hooks_.restore();
    restored_ = true;
  }
  HiddenWhileAlive(const HiddenWhileAlive&) = delete;
  HiddenWhileAlive& operator=(const HiddenWhileAlive&) = delete;

 private:
  // A reference, so the hooks must outlive this object.
  const HideOwnWindows& hooks_;
  bool restored_ = false;
};

}  // namespace

util::Result<std::string> capture_jpeg_base64(const HideOwnWindows& hooks) {
  auto screen = XScreen::open();
  if (!screen) return util::fail(texts::permission_failed(screen.error()));
  auto monitor = screen->first_monitor();
  if (!monitor) return util::fail(texts::kNoDisplay);

  tl::expected<RgbaImage, XScreen::GrabError> shot;
  {
    // The enclosing block ends the hiding right after the grab, before the slower scaling and
    // encoding.
    HiddenWhileAlive hidden(hooks);
    shot = screen->grab(*monitor);
  }
  if (!shot) {
    return util::fail(shot.error().refused ? texts::permission_failed(shot.error().why) : texts::read_failed(shot.error().why));
  }

  const Size size = picture_size({shot->width, shot->height});
  if (size.width != shot->width || size.height != shot->height) *shot = scale_area(*shot, size.width, size.height);
  auto jpeg = encode_jpeg(shot->pixels, shot->width, shot->height);
  if (!jpeg) return util::fail(jpeg.error());
  return base64(std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
}

}  // namespace screenshot
