// The stored-record commands: thin wrappers over the database's command bodies.
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "storage/commands.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;

// Dereferences storage without a check. setup_core fills it before handing the state out, so a
// state built any other way must set it before one of these commands runs.
Storage& db(Call& c) { return *c.app().storage; }

}  // namespace

// Commands with several arguments read them into locals first. C++ leaves the evaluation order of
// function arguments open, so the locals make the reads happen in the written order. The storage
// calls run directly in the handler, without c.blocking.
void register_record_commands(cmd::Dispatcher& d) {
  d.add("doc_put", Mode::Main, [](Call& c) -> Reply {
    auto collection = c.args.text("collection");
    auto id = c.args.text("id");
    // The one argument here without a fixed type, so this wrapper puts no demand on the shape of
    // the stored data.
    auto data = c.args.any("data");
    return storage::doc_put_json(db(c), collection, id, data);
  });
  d.add("doc_get", Mode::Main, [](Call& c) -> Reply {
    auto collection = c.args.text("collection");
    auto id = c.args.text("id");
    return storage::doc_get_json(db(c), collection, id);
  });
  d.add("doc_list", Mode::Main, [](Call& c) -> Reply { return storage::doc_list_json(db(c), c.args.text("collection")); });
  d.add("doc_search", Mode::Main, [](Call& c) -> Reply {
    auto collection = c.args.text("collection");
    auto query = c.args.text("query");
    return storage::doc_search_json(db(c), collection, query);
  });
  d.add("doc_delete", Mode::Main, [](Call& c) -> Reply {
    auto collection = c.args.text("collection");
    auto id = c.args.text("id");
    return storage::doc_delete_json(db(c), collection, id);
  });
  d.add("seg_list", Mode::Main, [](Call& c) -> Reply { return storage::seg_list_json(db(c), c.args.text("sessionId")); });
  d.add("seg_search", Mode::Main, [](Call& c) -> Reply { return storage::seg_search_json(db(c), c.args.text("query")); });
  d.add("seg_bookmark", Mode::Main, [](Call& c) -> Reply {
    // Segment ids are 64-bit integers, unlike the text ids of documents and meetings.
    auto id = c.args.i64("id");
    auto on = c.args.boolean("on");
    return storage::seg_bookmark_json(db(c), id, on);
  });
  d.add("meeting_delete", Mode::Main, [](Call& c) -> Reply { return storage::meeting_delete_json(db(c), c.args.text("id")); });
  d.add("usage_summary", Mode::Main, [](Call& c) -> Reply { return storage::usage_summary_json(db(c)); });
  // Takes no argument and asks nothing, so a confirmation has to come before the call. Only the
  // database is handed over, not the settings or the data folder's path.
  d.add("wipe_all_data", Mode::Main, [](Call& c) -> Reply { return storage::wipe_all_data_json(db(c)); });
}

}  // namespace lib
