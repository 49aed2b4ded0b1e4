#pragma once
// The local database tolvik.db: documents of the pages (docs), transcript segments
// (segments) and one usage row per AI request (usage). One SQLite connection behind the
// store's own lock; every operation returns its result or the user's error text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

class Storage {
 public:
  // Opens (creating when missing) the database file, private to the user (0600, as are its
  // -wal and -shm files), and makes sure the schema exists. A file that is not a database,
  // is damaged or stays locked gives the engine's text; an existing file is never replaced.
  static util::Result<Storage> open(const std::filesystem::path& path);

  // A moved-from store has no connection and must not be used.
  Storage(Storage&&) noexcept;
  Storage& operator=(Storage&&) noexcept;
  ~Storage();

  // Writes data (canonical JSON text) as (collection, id) and returns the record as stored.
  util::Result<Doc> doc_put(std::string_view collection, std::string_view id, const util::json& data);
  util::Result<std::optional<Doc>> doc_get(std::string_view collection, std::string_view id);
  // Latest updated_at first.
  util::Result<std::vector<Doc>> doc_list(std::string_view collection);
  // Records whose stored JSON text contains the query (see storage::like_pattern). The
  // search index narrows the rows the LIKE reads where it can (see storage::search_terms).
  util::Result<std::vector<Doc>> doc_search(std::string_view collection, std::string_view query);
  util::Status doc_delete(std::string_view collection, std::string_view id);

  // The new segment's id.
  util::Result<std::int64_t> seg_insert(std::string_view session_id, std::string_view speaker,
                                        std::string_view text, std::int64_t start_ms, std::int64_t end_ms);
  // Ordered by start_ms, then id.
  util::Result<std::vector<Segment>> seg_list(std::string_view session_id);
  // At most 200 segments whose text contains the query, highest id first.
  util::Result<std::vector<Segment>> seg_search(std::string_view query);
  util::Status seg_bookmark(std::int64_t id, bool on);
  util::Status seg_delete_session(std::string_view session_id);

  // Removes a meeting: the segments of its session and its "meetings" record, in one
  // transaction (a failure leaves both as they were).
  util::Status meeting_delete(std::string_view id);

  util::Status usage_add(std::string_view model, std::int64_t input_tokens, std::int64_t output_tokens,
                         std::string_view purpose);
  // Per model, ascending by name: rows recorded at `since` or later.
  util::Result<std::vector<UsageRow>> usage_since(std::int64_t since);
  // All rows, and those of the last 30 days.
  util::Result<UsageSummary> usage_summary();

  // Empties all three tables in one transaction (a failure there leaves every row), then
  // compacts the file and folds the write-ahead log into it, so none of the deleted text
  // stays readable in the database files. Id counters are kept: new ids follow the old ones.
  util::Status wipe_all();

 private:
  struct Connection;
  explicit Storage(std::unique_ptr<Connection> c);
  std::unique_ptr<Connection> c_;
};

namespace storage {

// The LIKE pattern that finds `query` anywhere: "%" + query with "%", "_" and "\" escaped by
// a backslash + "%".
std::string like_pattern(std::string_view query);

// The search index's backlog (rows written since they were last indexed, which every search
// reads) is moved into the index once this many rows were written, or this many bytes of text
// (a large document is indexed by the write that stores it).
inline constexpr std::int64_t kSearchBacklogRows = 256;
inline constexpr std::int64_t kSearchBacklogBytes = 512'000;

// At most this many of a query's trigrams are looked up in the search index.
inline constexpr std::size_t kSearchTermsMax = 16;

// The query's trigrams as terms of the documents' search index ("…" "…", inner quotes
// doubled; spread over the query when it has more than kSearchTermsMax), which find every row
// whose text contains the query with case folded, among others; none when the index cannot
// answer the query (fewer than three characters, invalid UTF-8 or a NUL).
std::optional<std::string> search_terms(std::string_view query);

// The text a document's data is stored as: compact, members sorted by key at every depth,
// non-ASCII written as UTF-8 (invalid bytes replaced).
std::string stored_json(const util::json& data);

// A document's data parsed from its stored text; null when the text is not JSON.
util::json parse_stored(std::string_view text);

}  // namespace storage
