#pragma once
// The bodies of the stored-record commands: each calls the store and gives the reply as the
// pages read it (a record, a list, or null), or the store's error text unchanged.
#include <cstdint>
#include <string>

#include "storage/storage.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace storage {

using Reply = util::Result<util::ordered_json>;

Reply doc_put_json(Storage& db, const std::string& collection, const std::string& id, const util::json& data);
Reply doc_get_json(Storage& db, const std::string& collection, const std::string& id);  // null when missing
Reply doc_list_json(Storage& db, const std::string& collection);
Reply doc_search_json(Storage& db, const std::string& collection, const std::string& query);
Reply doc_delete_json(Storage& db, const std::string& collection, const std::string& id);
Reply seg_list_json(Storage& db, const std::string& session_id);
Reply seg_search_json(Storage& db, const std::string& query);
Reply seg_bookmark_json(Storage& db, std::int64_t id, bool on);
Reply meeting_delete_json(Storage& db, const std::string& id);
Reply usage_summary_json(Storage& db);
Reply wipe_all_data_json(Storage& db);

}  // namespace storage
