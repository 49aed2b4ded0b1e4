// save_text_file: a text saved where the user chooses in the save dialog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "documents/extract.hpp"
#include "platform/dialogs.hpp"
#include "util/fs.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Reply;

// Opens the chosen file for a whole new content. A new file gets the mode the user's own
// file-creation mask gives (the app's mask keeps only its data folder private); an existing
// one keeps its mode.
int open_for_replacing(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0644 & ~static_cast<mode_t>(util::user_file_mask()));
    return fd;
  }
  if (errno != EEXIST) return -1;
  return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

// Replaces the file's whole content in one write; the system's error text alone on failure.
util::Status write_whole(const std::filesystem::path& path, const std::string& contents) {
  int fd = open_for_replacing(path);
  if (fd < 0) return util::fail(util::errno_text(errno));
  if (auto st = util::write_all(fd, contents); !st) {
    ::close(fd);
    return st;
  }
  if (::close(fd) != 0) return util::fail(util::errno_text(errno));
  return {};
}

Reply save_text_file(Call& c) {
  auto name = c.args.text("fileName");
  auto contents = c.args.text("contents");
  platform::Dialogs* dialogs = c.app().services.dialogs;
  if (!dialogs) return util::fail("No save dialog is available.");
  return c.blocking([&]() -> Reply {
    auto chosen = dialogs->save_file(name, {{"Markdown", {"md"}}});
    if (!chosen) return util::fail(chosen.error());
    if (!*chosen) return util::ordered_json(false);
    if (auto w = write_whole(**chosen, contents); !w) return util::fail(w.error());
    return util::ordered_json(true);
  });
}

// A document picked in the open dialog, with its text.
Reply pick_and_extract(Call& c) {
  auto kind = c.args.text("kind");
  auto filter = documents::filter_for_kind(kind);
  if (!filter) return util::fail(filter.error());
  platform::Dialogs* dialogs = c.app().services.dialogs;
  if (!dialogs) return util::fail("No file dialog is available.");
  return c.blocking([&]() -> Reply {
    auto picked = dialogs->open_file({{filter->label, filter->extensions}});
    if (!picked) return util::fail(picked.error());
    if (!*picked) return util::ordered_json(nullptr);
    auto doc = documents::extract_picked(**picked, *filter);
    if (!doc) return util::fail(doc.error());
    return documents::to_json(*doc);
  });
}

}  // namespace

void register_file_commands(cmd::Dispatcher& d) {
  d.add("save_text_file", cmd::Mode::AsyncBlocking, save_text_file);
  d.add("pick_and_extract", cmd::Mode::AsyncBlocking, pick_and_extract);
}

}  // namespace lib
