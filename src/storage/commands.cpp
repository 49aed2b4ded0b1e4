/*
 * Turns store results into command replies. Each function makes one store call, then as_json
 * converts a returned value, or as_null answers where only success or failure counts. doc_get_json
 * unwraps its result itself, because a missing record is a third outcome.
 */
#include "storage/commands.hpp"

namespace storage {

namespace {

// T needs a to_json overload that gives a reply value. The failure check comes first, since a
// failed result holds no value to convert.
template <class T>
Reply as_json(const util::Result<T>& r) {
  if (!r) return util::fail(r.error());
  return to_json(*r);
}

Reply as_null(const util::Status& st) {
  if (!st) return util::fail(st.error());
  return util::ordered_json(nullptr);
}

}  // namespace

Reply doc_put_json(Storage& db, const std::string& collection, const std::string& id, const util::json& data) {
  return as_json(db.doc_put(collection, id, data));
}

Reply doc_get_json(Storage& db, const std::string& collection, const std::string& id) {
  auto r = db.doc_get(collection, id);
  if (!r) return util::fail(r.error());
  // The outer result tells whether the read worked, the inner optional whether the record exists.
  // A missing record is therefore a successful null, not an error.
  if (!*r) return util::ordered_json(nullptr);
  return to_json(**r);
}

Reply doc_list_json(Storage& db, const std::string& collection) { return as_json(db.doc_list(collection)); }

Reply doc_search_json(Storage& db, const std::string& collection, const std::string& query) {
  return as_json(db.doc_search(collection, query));
}

Reply doc_delete_json(Storage& db, const std::string& collection, const std::string& id) {
  return as_null(db.doc_delete(collection, id));
}

Reply seg_list_json(Storage& db, const std::string& session_id) { return as_json(db.seg_list(session_id)); }

Reply seg_search_json(Storage& db, const std::string& query) { return as_json(db.seg_search(query)); }

Reply seg_bookmark_json(Storage& db, std::int64_t id, bool on) { return as_null(db.seg_bookmark(id, on)); }

Reply meeting_delete_json(Storage& db, const std::string& id) { return as_null(db.meeting_delete(id)); }

Reply usage_summary_json(Storage& db) { return as_json(db.usage_summary()); }

Reply wipe_all_data_json(Storage& db) { return as_null(db.wipe_all()); }

}  // namespace storage
