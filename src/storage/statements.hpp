#pragma once
// The database's schema and the exact text of every statement. Values are always bound as
// parameters (?1, ?2, ...); nothing is ever spliced into these texts.
#include <string_view>

namespace storage::sql {

// Run as one batch on every open: tables and the index are created only where missing.
inline constexpr std::string_view schema =
    "PRAGMA journal_mode=WAL;\n"
    "             CREATE TABLE IF NOT EXISTS docs (\n"
    "               collection TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL,\n"
    "               created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,\n"
    "               PRIMARY KEY (collection, id));\n"
    "             CREATE TABLE IF NOT EXISTS segments (\n"
    "               id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL,\n"
    "               speaker TEXT NOT NULL, text TEXT NOT NULL,\n"
    "               start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,\n"
    "               bookmarked INTEGER NOT NULL DEFAULT 0);\n"
    "             CREATE INDEX IF NOT EXISTS segments_session ON segments(session_id, start_ms);\n"
    "             CREATE TABLE IF NOT EXISTS usage (\n"
    "               id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL, model TEXT NOT NULL,\n"
    "               input_tokens INTEGER NOT NULL, output_tokens INTEGER NOT NULL, purpose TEXT NOT NULL);";

inline constexpr std::string_view doc_put =
    "INSERT INTO docs (collection, id, data, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)\n"
    "                 ON CONFLICT(collection, id) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at";

inline constexpr std::string_view doc_get =
    "SELECT collection, id, data, created_at, updated_at FROM docs WHERE collection = ?1 AND id = ?2";

inline constexpr std::string_view doc_list =
    "SELECT collection, id, data, created_at, updated_at FROM docs\n"
    "                 WHERE collection = ?1 ORDER BY updated_at DESC";

inline constexpr std::string_view doc_search =
    "SELECT collection, id, data, created_at, updated_at FROM docs\n"
    "                 WHERE collection = ?1 AND data LIKE ?2 ESCAPE '\\' ORDER BY updated_at DESC";

// The search index of the documents, in two parts that together always cover every row:
// - docs_search holds every trigram of each text it has indexed (once, ASCII case folded, see
//   storage/trigrams.hpp) under the row's rowid, in its own copy of the text, so a row it never
//   saw, or sees twice, cannot damage it;
// - docs_search_backlog lists the rows written or deleted since they were last indexed. The
//   triggers fill it in the transaction of every statement that writes or deletes a row of
//   `docs` (a row written again with the same text is left out); the store moves a full
//   backlog into docs_search in the transaction of the write that filled it, since the index's
//   own cost is per commit, not per row.
// A search takes the rows the index finds for the query plus every row of the backlog, and
// the LIKE of doc_search decides on each, so the answer is the LIKE scan's at every commit.
// Rowids of `docs` are the keys: nothing compacts `docs` while the index holds rows (the only
// VACUUM follows the wipe, when it is empty).
inline constexpr std::string_view search_index_create =
    "CREATE VIRTUAL TABLE docs_search USING fts5(data, tokenize='docs_trigram', detail=none)";

inline constexpr std::string_view search_backlog_create = "CREATE TABLE docs_search_backlog (doc INTEGER PRIMARY KEY)";

inline constexpr std::string_view search_index_triggers =
    "CREATE TRIGGER docs_search_insert AFTER INSERT ON docs BEGIN\n"
    "  INSERT INTO docs_search_backlog (doc) VALUES (new.rowid) ON CONFLICT (doc) DO NOTHING;\n"
    "END;\n"
    "CREATE TRIGGER docs_search_update AFTER UPDATE ON docs\n"
    "  WHEN old.rowid IS NOT new.rowid OR old.data IS NOT new.data BEGIN\n"
    "  INSERT INTO docs_search_backlog (doc) VALUES (old.rowid), (new.rowid) ON CONFLICT (doc) DO NOTHING;\n"
    "END;\n"
    "CREATE TRIGGER docs_search_delete AFTER DELETE ON docs BEGIN\n"
    "  INSERT INTO docs_search_backlog (doc) VALUES (old.rowid) ON CONFLICT (doc) DO NOTHING;\n"
    "END;";

// Fills a new index from the rows already stored.
inline constexpr std::string_view search_index_fill = "INSERT INTO docs_search (rowid, data) SELECT rowid, data FROM docs";

// 2 when the file has the index in its present form, ?1 being search_index_create (a file from
// before has none, or one of another form: positions kept, another tokenizer, no backlog).
inline constexpr std::string_view search_index_exists =
    "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'docs_search' AND sql = ?1)\n"
    "     + (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'docs_search_backlog')";

// An index of an earlier form, dropped before the present one is built.
inline constexpr std::string_view search_index_drop_any =
    "DROP TRIGGER IF EXISTS docs_search_insert;\n"
    "DROP TRIGGER IF EXISTS docs_search_update;\n"
    "DROP TRIGGER IF EXISTS docs_search_delete;\n"
    "DROP TABLE IF EXISTS docs_search;\n"
    "DROP TABLE IF EXISTS docs_search_backlog;";

// Run inside the wipe before `docs` is emptied: a new, empty index in place of the old one,
// whose pages go with it; the backlog is emptied after `docs` (search_backlog_clear).
inline constexpr std::string_view search_index_drop = "DROP TABLE docs_search";

// How many rows wait, and how many bytes of text a search reads for them.
inline constexpr std::string_view search_backlog_size =
    "SELECT count(*), coalesce(sum(length(CAST(docs.data AS BLOB))), 0)\n"
    "                 FROM docs_search_backlog LEFT JOIN docs ON docs.rowid = docs_search_backlog.doc";

// Moves the backlog into the index: each listed row's old text out, its present text (if it
// still exists) in, the list emptied.
inline constexpr std::string_view search_backlog_unindex =
    "DELETE FROM docs_search WHERE rowid IN (SELECT doc FROM docs_search_backlog)";
inline constexpr std::string_view search_backlog_index =
    "INSERT INTO docs_search (rowid, data)\n"
    "                 SELECT docs.rowid, docs.data FROM docs_search_backlog CROSS JOIN docs ON docs.rowid = docs_search_backlog.doc";
inline constexpr std::string_view search_backlog_clear = "DELETE FROM docs_search_backlog";

// doc_search through the index: ?3 is the query's trigrams as terms of the index
// (search_terms). The rows the index finds and the rows of the backlog are the candidates;
// the same LIKE as doc_search runs on each, so both find the same rows.
inline constexpr std::string_view doc_search_indexed =
    "SELECT docs.collection, docs.id, docs.data, docs.created_at, docs.updated_at\n"
    "                 FROM (SELECT rowid AS doc FROM docs_search WHERE docs_search MATCH ?3\n"
    "                       UNION SELECT doc FROM docs_search_backlog) AS hit\n"
    "                 CROSS JOIN docs ON docs.rowid = hit.doc\n"
    "                 WHERE docs.collection = ?1 AND docs.data LIKE ?2 ESCAPE '\\'\n"
    "                 ORDER BY docs.updated_at DESC";

inline constexpr std::string_view doc_delete = "DELETE FROM docs WHERE collection = ?1 AND id = ?2";

inline constexpr std::string_view seg_insert =
    "INSERT INTO segments (session_id, speaker, text, start_ms, end_ms) VALUES (?1, ?2, ?3, ?4, ?5)";

inline constexpr std::string_view seg_list =
    "SELECT id, session_id, speaker, text, start_ms, end_ms, bookmarked FROM segments\n"
    "                 WHERE session_id = ?1 ORDER BY start_ms, id";

inline constexpr std::string_view seg_search =
    "SELECT id, session_id, speaker, text, start_ms, end_ms, bookmarked FROM segments\n"
    "                 WHERE text LIKE ?1 ESCAPE '\\' ORDER BY id DESC LIMIT 200";

inline constexpr std::string_view seg_bookmark = "UPDATE segments SET bookmarked = ?2 WHERE id = ?1";

inline constexpr std::string_view seg_delete_session = "DELETE FROM segments WHERE session_id = ?1";

inline constexpr std::string_view usage_add =
    "INSERT INTO usage (at, model, input_tokens, output_tokens, purpose) VALUES (?1, ?2, ?3, ?4, ?5)";

inline constexpr std::string_view usage_since =
    "SELECT model, COUNT(*), SUM(input_tokens), SUM(output_tokens) FROM usage\n"
    "                 WHERE at >= ?1 GROUP BY model ORDER BY model";

// Emptying every table; run inside one transaction (the compaction follows it).
inline constexpr std::string_view wipe_docs = "DELETE FROM docs";
inline constexpr std::string_view wipe_segments = "DELETE FROM segments";
inline constexpr std::string_view wipe_usage = "DELETE FROM usage";
inline constexpr std::string_view vacuum = "VACUUM";

}  // namespace storage::sql
