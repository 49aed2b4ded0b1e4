#include "storage/storage.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "storage/engine.hpp"
#include "storage/statements.hpp"
#include "storage/trigrams.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

using storage::engine::Statement;
using storage::engine::StatementCache;

namespace {

constexpr std::int64_t kThirtyDaysMs = 30LL * 86'400'000LL;
constexpr int kBusyTimeoutMs = 5000;

// Creates the file private to the user before the engine opens it; the engine gives its
// -wal and -shm files the mode of the database file. Best effort: the engine's own open
// decides and reports.
void precreate_private(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// Tightens the database file and its companions to 0600 (files left by an older run).
void make_private(sqlite3* db) {
  const char* main = sqlite3_db_filename(db, "main");
  if (!main || !*main) return;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string p = std::string(main) + suffix;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600)
      ::chmod(p.c_str(), 0600);
  }
}

util::Result<Doc> read_doc(const Statement& s) {
  Doc d;
  auto collection = s.text(0);
  if (!collection) return util::fail(collection.error());
  auto id = s.text(1);
  if (!id) return util::fail(id.error());
  auto data = s.text(2);
  if (!data) return util::fail(data.error());
  auto created = s.integer(3);
  if (!created) return util::fail(created.error());
  auto updated = s.integer(4);
  if (!updated) return util::fail(updated.error());
  d.collection = std::move(*collection);
  d.id = std::move(*id);
  d.data = storage::parse_stored(*data);
  d.created_at = *created;
  d.updated_at = *updated;
  return d;
}

util::Result<Segment> read_segment(const Statement& s) {
  Segment g;
  auto id = s.integer(0);
  if (!id) return util::fail(id.error());
  auto session = s.text(1);
  if (!session) return util::fail(session.error());
  auto speaker = s.text(2);
  if (!speaker) return util::fail(speaker.error());
  auto text = s.text(3);
  if (!text) return util::fail(text.error());
  auto start = s.integer(4);
  if (!start) return util::fail(start.error());
  auto end = s.integer(5);
  if (!end) return util::fail(end.error());
  auto bookmarked = s.integer(6);
  if (!bookmarked) return util::fail(bookmarked.error());
  g.id = *id;
  g.session_id = std::move(*session);
  g.speaker = std::move(*speaker);
  g.text = std::move(*text);
  g.start_ms = *start;
  g.end_ms = *end;
  g.bookmarked = *bookmarked != 0;
  return g;
}

util::Result<UsageRow> read_usage(const Statement& s) {
  UsageRow r;
  auto model = s.text(0);
  if (!model) return util::fail(model.error());
  auto requests = s.integer(1);
  if (!requests) return util::fail(requests.error());
  auto in = s.integer(2);
  if (!in) return util::fail(in.error());
  auto out = s.integer(3);
  if (!out) return util::fail(out.error());
  r.model = std::move(*model);
  r.requests = *requests;
  r.input_tokens = *in;
  r.output_tokens = *out;
  return r;
}

// Prepares `sql`, binds `params` in order and collects every row through `read`.
template <class Read, class... P>
auto query_all(StatementCache& db, std::string_view sql, Read read, const P&... params)
    -> util::Result<std::vector<typename decltype(read(std::declval<const Statement&>()))::value_type>> {
  using T = typename decltype(read(std::declval<const Statement&>()))::value_type;
  auto s = db.get(sql);
  if (!s) return util::fail(s.error());
  if (auto b = s->bind_all(params...); !b) return util::fail(b.error());
  std::vector<T> rows;
  for (;;) {
    auto more = s->step();
    if (!more) return util::fail(more.error());
    if (!*more) return rows;
    auto row = read(*s);
    if (!row) return util::fail(row.error());
    rows.push_back(std::move(*row));
  }
}

// The document with this key (at most one: it is the primary key); the caller holds the lock.
util::Result<std::optional<Doc>> get_doc(StatementCache& db, std::string_view collection, std::string_view id) {
  auto rows = query_all(db, storage::sql::doc_get, read_doc, collection, id);
  if (!rows) return util::fail(rows.error());
  if (rows->empty()) return std::optional<Doc>{};
  return std::optional<Doc>(std::move(rows->front()));
}

// Prepares `sql`, binds `params` and runs it to the end.
template <class... P>
util::Status run(StatementCache& db, std::string_view sql, const P&... params) {
  auto s = db.get(sql);
  if (!s) return util::fail(s.error());
  if (auto b = s->bind_all(params...); !b) return b;
  return s->run();
}

// Runs `body` inside one write transaction: committed when it succeeds, rolled back when it
// or the commit fails.
template <class F>
util::Status in_transaction(StatementCache& db, F&& body) {
  if (auto b = run(db, "BEGIN IMMEDIATE"); !b) return b;
  util::Status st = body();
  if (st) st = run(db, "COMMIT");
  if (!st && !sqlite3_get_autocommit(db.db())) (void)run(db, "ROLLBACK");
  return st;
}

// Creates the search index of the documents when the file has none in its present form (a
// new file, or one written before) and fills it from the stored rows, all in one transaction.
util::Status ensure_search_index(StatementCache& db) {
  auto exec = [&](std::string_view sql) { return storage::engine::exec(db.db(), sql); };
  return in_transaction(db, [&]() -> util::Status {
    auto exists = query_all(db, storage::sql::search_index_exists, [](const Statement& s) { return s.integer(0); },
                            storage::sql::search_index_create);
    if (!exists) return util::fail(exists.error());
    if (!exists->empty() && exists->front() == 2) return {};
    if (auto st = exec(storage::sql::search_index_drop_any); !st) return st;
    if (auto st = exec(storage::sql::search_index_create); !st) return st;
    if (auto st = exec(storage::sql::search_backlog_create); !st) return st;
    if (auto st = exec(storage::sql::search_index_triggers); !st) return st;
    return exec(storage::sql::search_index_fill);
  });
}

// What waits in the search index's backlog, as this connection counts it: read from the file
// when not known (on open, after a failed write), then counted up by each write and emptied by
// each move into the index. A row written twice counts twice, so the count never falls short.
struct Backlog {
  bool known = false;
  std::int64_t rows = 0, bytes = 0;
};

// Counts one written row of `bytes` bytes of text and moves the backlog into the index when it
// is full; run in the transaction of the write to `docs`.
util::Status fold_search_backlog(StatementCache& db, Backlog& backlog, std::int64_t bytes) {
  if (!backlog.known) {
    auto size = query_all(db, storage::sql::search_backlog_size, [](const Statement& s) -> util::Result<Backlog> {
      auto rows = s.integer(0);
      if (!rows) return util::fail(rows.error());
      auto bytes = s.integer(1);
      if (!bytes) return util::fail(bytes.error());
      return Backlog{true, *rows, *bytes};
    });
    if (!size) return util::fail(size.error());
    backlog = size->empty() ? Backlog{true, 0, 0} : size->front();
  }
  backlog.rows += 1;
  backlog.bytes += bytes;
  if (backlog.rows < storage::kSearchBacklogRows && backlog.bytes < storage::kSearchBacklogBytes) return {};
  if (auto st = run(db, storage::sql::search_backlog_unindex); !st) return st;
  if (auto st = run(db, storage::sql::search_backlog_index); !st) return st;
  if (auto st = run(db, storage::sql::search_backlog_clear); !st) return st;
  backlog = Backlog{true, 0, 0};
  return {};
}

// Runs a write to `docs` and the backlog's count in one transaction; a failure leaves the count
// to be read again.
template <class F>
util::Status write_docs(StatementCache& db, Backlog& backlog, std::int64_t bytes, F&& body) {
  util::Status st = in_transaction(db, [&]() -> util::Status {
    if (auto b = body(); !b) return b;
    return fold_search_backlog(db, backlog, bytes);
  });
  if (!st) backlog.known = false;
  return st;
}

}  // namespace

struct Storage::Connection {
  sqlite3* db = nullptr;
  StatementCache statements;
  Backlog backlog;
  std::mutex lock;
  ~Connection() {
    statements.clear();
    sqlite3_close_v2(db);
  }
};

Storage::Storage(std::unique_ptr<Connection> c) : c_(std::move(c)) {}
Storage::Storage(Storage&&) noexcept = default;
Storage& Storage::operator=(Storage&&) noexcept = default;
Storage::~Storage() = default;

util::Result<Storage> Storage::open(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.find('\0') != std::string::npos) return util::fail("the database path contains a NUL character");
  if (name.rfind("file:", 0) != 0) precreate_private(name);

  auto c = std::make_unique<Connection>();
  int rc = sqlite3_open_v2(name.c_str(), &c->db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    int ext = c->db ? sqlite3_extended_errcode(c->db) : rc;
    return util::fail(storage::engine::error_text(c->db, ext) + ": " + name);
  }
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
  c->statements.attach(c->db);
  if (auto st = storage::register_trigram_tokenizer(c->db); !st) return util::fail(st.error());
  if (auto st = storage::engine::exec(c->db, storage::sql::schema); !st) return util::fail(st.error());
  if (auto st = ensure_search_index(c->statements); !st) return util::fail(st.error());
  // With the write-ahead log this keeps the file consistent; only the newest commits can be
  // lost on a power cut, and no commit waits for the disk on the main thread.
  if (auto st = storage::engine::exec(c->db, "PRAGMA synchronous=NORMAL"); !st) return util::fail(st.error());
  make_private(c->db);
  return Storage(std::move(c));
}

util::Result<Doc> Storage::doc_put(std::string_view collection, std::string_view id, const util::json& data) {
  // Nothing is stored that could not be read back.
  if (util::depth(data) > util::json_max_depth) return util::fail("document data " + util::too_deep_text());
  const std::int64_t now = util::now_ms();
  const std::string text = storage::stored_json(data);
  // Written and read back under one hold, so the reply is the row this call wrote.
  std::lock_guard<std::mutex> hold(c_->lock);
  auto written = write_docs(c_->statements, c_->backlog, static_cast<std::int64_t>(text.size()), [&] {
    return run(c_->statements, storage::sql::doc_put, collection, id, text, now);
  });
  if (!written) return util::fail(written.error());
  auto got = get_doc(c_->statements, collection, id);
  if (!got) return util::fail(got.error());
  if (!*got) return util::fail("document vanished after write");
  return std::move(**got);
}

util::Result<std::optional<Doc>> Storage::doc_get(std::string_view collection, std::string_view id) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return get_doc(c_->statements, collection, id);
}

util::Result<std::vector<Doc>> Storage::doc_list(std::string_view collection) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return query_all(c_->statements, storage::sql::doc_list, read_doc, collection);
}

util::Result<std::vector<Doc>> Storage::doc_search(std::string_view collection, std::string_view query) {
  const std::string pattern = storage::like_pattern(query);
  const std::optional<std::string> terms = storage::search_terms(query);
  std::lock_guard<std::mutex> hold(c_->lock);
  if (terms) return query_all(c_->statements, storage::sql::doc_search_indexed, read_doc, collection, pattern, *terms);
  return query_all(c_->statements, storage::sql::doc_search, read_doc, collection, pattern);
}

util::Status Storage::doc_delete(std::string_view collection, std::string_view id) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return write_docs(c_->statements, c_->backlog, 0,
                    [&] { return run(c_->statements, storage::sql::doc_delete, collection, id); });
}

util::Result<std::int64_t> Storage::seg_insert(std::string_view session_id, std::string_view speaker,
                                               std::string_view text, std::int64_t start_ms, std::int64_t end_ms) {
  std::lock_guard<std::mutex> hold(c_->lock);
  if (auto st = run(c_->statements, storage::sql::seg_insert, session_id, speaker, text, start_ms, end_ms); !st)
    return util::fail(st.error());
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(c_->db));
}

util::Result<std::vector<Segment>> Storage::seg_list(std::string_view session_id) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return query_all(c_->statements, storage::sql::seg_list, read_segment, session_id);
}

util::Result<std::vector<Segment>> Storage::seg_search(std::string_view query) {
  const std::string pattern = storage::like_pattern(query);
  std::lock_guard<std::mutex> hold(c_->lock);
  return query_all(c_->statements, storage::sql::seg_search, read_segment, pattern);
}

util::Status Storage::seg_bookmark(std::int64_t id, bool on) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return run(c_->statements, storage::sql::seg_bookmark, id, std::int64_t{on ? 1 : 0});
}

util::Status Storage::seg_delete_session(std::string_view session_id) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return run(c_->statements, storage::sql::seg_delete_session, session_id);
}

util::Status Storage::meeting_delete(std::string_view id) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return write_docs(c_->statements, c_->backlog, 0, [&]() -> util::Status {
    if (auto st = run(c_->statements, storage::sql::seg_delete_session, id); !st) return st;
    return run(c_->statements, storage::sql::doc_delete, std::string_view("meetings"), id);
  });
}

util::Status Storage::usage_add(std::string_view model, std::int64_t input_tokens, std::int64_t output_tokens,
                                std::string_view purpose) {
  std::lock_guard<std::mutex> hold(c_->lock);
  const std::int64_t now = util::now_ms();
  return run(c_->statements, storage::sql::usage_add, now, model, input_tokens, output_tokens, purpose);
}

util::Result<std::vector<UsageRow>> Storage::usage_since(std::int64_t since) {
  std::lock_guard<std::mutex> hold(c_->lock);
  return query_all(c_->statements, storage::sql::usage_since, read_usage, since);
}

util::Result<UsageSummary> Storage::usage_summary() {
  const std::int64_t now = util::now_ms();
  UsageSummary s;
  auto all = usage_since(0);
  if (!all) return util::fail(all.error());
  auto recent = usage_since(now - kThirtyDaysMs);
  if (!recent) return util::fail(recent.error());
  s.all_time = std::move(*all);
  s.last_30_days = std::move(*recent);
  return s;
}

util::Status Storage::wipe_all() {
  std::lock_guard<std::mutex> hold(c_->lock);
  StatementCache& db = c_->statements;
  auto exec = [&](std::string_view sql) { return storage::engine::exec(c_->db, sql); };
  // Deleted rows are overwritten with zeros, so their text is gone from the pages even if the
  // compaction below cannot run. The connection's own setting is put back afterwards.
  auto secure = query_all(db, "PRAGMA secure_delete", [](const Statement& s) { return s.integer(0); });
  if (!secure) return util::fail(secure.error());
  const bool was_secure = !secure->empty() && secure->front() != 0;
  if (auto st = exec("PRAGMA secure_delete=ON"); !st) return st;
  util::Status st = in_transaction(db, [&]() -> util::Status {
    if (auto r = run(db, storage::sql::search_index_drop); !r) return r;
    if (auto r = run(db, storage::sql::search_index_create); !r) return r;
    if (auto r = run(db, storage::sql::wipe_docs); !r) return r;
    if (auto r = run(db, storage::sql::search_backlog_clear); !r) return r;
    if (auto r = run(db, storage::sql::wipe_segments); !r) return r;
    return run(db, storage::sql::wipe_usage);
  });
  c_->backlog.known = false;
  if (st) st = exec(storage::sql::vacuum);
  if (st) {
    // Copies every page of the log into the file and empties the log, so the old pages that
    // held the deleted text are gone from both.
    int rc = sqlite3_wal_checkpoint_v2(c_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) st = util::fail(storage::engine::error_text(c_->db, sqlite3_extended_errcode(c_->db)));
  }
  if (!was_secure) (void)exec("PRAGMA secure_delete=OFF");
  return st;
}

namespace storage {

std::string like_pattern(std::string_view query) {
  std::string p;
  p.reserve(query.size() + 2);
  p += '%';
  for (char ch : query) {
    if (ch == '%' || ch == '_' || ch == '\\') p += '\\';
    p += ch;
  }
  p += '%';
  return p;
}

std::optional<std::string> search_terms(std::string_view query) {
  // The index holds trigrams: a shorter query has none. Text with a NUL or invalid UTF-8 is
  // left to the scan, whose LIKE reads it its own way.
  if (!util::is_valid_utf8(query) || query.find('\0') != std::string_view::npos) return std::nullopt;
  // Where each character starts, and the end.
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < query.size(); ++i)
    if ((static_cast<unsigned char>(query[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(query.size());
  if (at.size() < 4) return std::nullopt;
  // Every trigram is a term; a long query takes some of them, spread over it (any of them
  // narrows the candidates, and the LIKE decides).
  const std::size_t count = at.size() - 3;
  const std::size_t taken = std::min(count, kSearchTermsMax);
  std::string terms;
  for (std::size_t k = 0; k < taken; ++k) {
    const std::size_t t = taken == 1 ? 0 : k * (count - 1) / (taken - 1);
    if (!terms.empty()) terms += ' ';
    terms += '"';
    for (char ch : query.substr(at[t], at[t + 3] - at[t])) {
      if (ch == '"') terms += '"';
      terms += ch;
    }
    terms += '"';
  }
  return terms;
}

std::string stored_json(const util::json& data) { return util::dump(data); }

util::json parse_stored(std::string_view text) {
  util::ParsedJson parsed = util::parse_json(text);
  if (!parsed) return nullptr;
  return std::move(parsed.value);
}

}  // namespace storage
