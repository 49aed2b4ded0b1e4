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

// The search index of the documents: every trigram of each stored text, under the row's
// rowid, kept in step by triggers, so every statement that writes or deletes a row of `docs`
// changes the index in the same transaction. It finds the rows that may contain a text of
// three or more characters (case folded); the LIKE of doc_search then decides. The index
// keeps its own copy of each text, so a row it never saw, or sees twice, cannot damage it.
// Rowids of `docs` are its keys: nothing compacts `docs` while it holds rows (the only VACUUM
// follows the wipe, when it is empty).
inline constexpr std::string_view search_index_create =
    "CREATE VIRTUAL TABLE docs_search USING fts5(data, tokenize='trigram')";

// A text already under the rowid is dropped first (a trigger cannot rely on OR REPLACE: the
// outer statement's conflict rule wins).
inline constexpr std::string_view search_index_triggers =
    "CREATE TRIGGER docs_search_insert AFTER INSERT ON docs BEGIN\n"
    "  DELETE FROM docs_search WHERE rowid = new.rowid;\n"
    "  INSERT INTO docs_search (rowid, data) VALUES (new.rowid, new.data);\n"
    "END;\n"
    "CREATE TRIGGER docs_search_update AFTER UPDATE ON docs BEGIN\n"
    "  DELETE FROM docs_search WHERE rowid IN (old.rowid, new.rowid);\n"
    "  INSERT INTO docs_search (rowid, data) VALUES (new.rowid, new.data);\n"
    "END;\n"
    "CREATE TRIGGER docs_search_delete AFTER DELETE ON docs BEGIN\n"
    "  DELETE FROM docs_search WHERE rowid = old.rowid;\n"
    "END;";

// Fills a new index from the rows already stored.
inline constexpr std::string_view search_index_fill = "INSERT INTO docs_search (rowid, data) SELECT rowid, data FROM docs";

inline constexpr std::string_view search_index_exists =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'docs_search'";

// Run inside the wipe before `docs` is emptied: a new, empty index in place of the old one,
// whose pages go with it (the triggers then find nothing to delete).
inline constexpr std::string_view search_index_drop = "DROP TABLE docs_search";

// doc_search through the index: ?3 is the query as one phrase of the index (search_phrase).
// The same LIKE as doc_search runs on the rows the index gives, so both find the same rows.
inline constexpr std::string_view doc_search_indexed =
    "SELECT docs.collection, docs.id, docs.data, docs.created_at, docs.updated_at\n"
    "                 FROM docs_search CROSS JOIN docs ON docs.rowid = docs_search.rowid\n"
    "                 WHERE docs_search MATCH ?3 AND docs.collection = ?1 AND docs.data LIKE ?2 ESCAPE '\\'\n"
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
