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
