#pragma once
// The tokenizer of the documents' search index, "docs_trigram": the trigrams (runs of three
// characters) of a text, each once, ASCII letters in lower case. Characters are read the way
// the engine's LIKE reads them, so a text that LIKE finds a query in (ASCII case ignored) holds
// every trigram of the query, whatever its bytes (invalid UTF-8 included).
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace storage {

inline constexpr const char* kTrigramTokenizer = "docs_trigram";

// Makes the tokenizer known to the connection; needed before any statement uses the index.
util::Status register_trigram_tokenizer(sqlite3* db);

// The set of trigrams already seen in one text; kept between texts so its memory is reused.
class TrigramSet {
 public:
  // True when `key` was not in the set (and is now).
  bool insert(std::uint64_t key);
  void clear();

 private:
  void grow();
  std::vector<std::uint64_t> slots_;  // key + 1; 0 marks a free slot
  std::size_t used_ = 0;
};

// Calls `emit` with the UTF-8 bytes of each distinct trigram of `text`, in the order they first
// appear, until it returns false; returns whether every call returned true.
bool for_each_trigram(std::string_view text, TrigramSet& seen, const std::function<bool(std::string_view)>& emit);

}  // namespace storage
