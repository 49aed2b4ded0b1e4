// model_list, model_download and model_delete: the speech models in the data folder.
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "transcribe/download.hpp"
#include "transcribe/models.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;

Reply model_list(Call& c) {
  AppState& app = c.app();
  util::ordered_json list = util::ordered_json::array();
  // With no models the reply is an empty array, not null, because the list is created as an array
  // before the loop.
  for (const auto& m : transcribe::model_list(app.data_dir, app.services.models)) list.push_back(transcribe::to_json(m));
  return list;
}

Reply model_download(Call& c) {
  auto name = c.args.text("name");
  AppState& app = c.app();
  // Checked first, because the client is dereferenced for the call below.
  if (!app.http) return util::fail("The network client is not available.");
  transcribe::ModelSource source = app.services.models;
  const cmd::Events& events = c.events;
  // The progress callback borrows the call's events by reference. This works because
  // model_download hands back its result here, before the handler returns. Progress goes out as
  // events during the download, and the reply follows once it has finished or failed.
  auto done = transcribe::model_download(*app.http, app.data_dir, name, source, app.model_downloads,
                                         [&](const transcribe::ModelProgress& p) {
                                           events.emit("model:progress", transcribe::to_json(p));
                                         });
  if (!done) return util::fail(done.error());
  return cmd::null_reply();
}

Reply model_delete(Call& c) {
  auto name = c.args.text("name");
  if (auto r = transcribe::model_delete(c.app().data_dir, name); !r) return util::fail(r.error());
  return cmd::null_reply();
}

}  // namespace

void register_model_commands(cmd::Dispatcher& d) {
  d.add("model_list", Mode::Main, model_list);
  // The download has its own mode because it waits on the network, while listing and deleting run
  // as Main commands.
  d.add("model_download", Mode::Async, model_download);
  d.add("model_delete", Mode::Main, model_delete);
}

}  // namespace lib
