/*
 * Finds a query in CP932 chat log text. FindInLog walks the log one character at a time, two bytes
 * after a lead byte, and tries MatchesAt at each start whose first byte folds to the query's. It
 * counts every match and keeps the first one at or after `from`. When none lies there, the first
 * match of the text is returned as number 1.
 */
#include "client/sidewindows/chat_search.h"

#include "client/platform/text.h"

namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the query stands at `at`. Bytes of a double-byte character
// compare exactly: only a single-byte letter folds.
bool MatchesAt(std::string_view log, std::size_t at, std::string_view query) {
  // The caller only passes at < log.size(), so the subtraction cannot wrap.
  if (log.size() - at < query.size()) return false;
  bool trail = false;  // the byte is the second of a double-byte character
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = log[at + i];
    if (trail ? c != query[i] : FoldCase(c) != FoldCase(query[i])) return false;
    // The trail state follows the query's bytes; while they compare equal, the log's bytes split
    // into characters the same way.
    trail = !trail && platform::IsCp932LeadByte(static_cast<unsigned char>(query[i]));
  }
  return true;
}

}  // namespace

LogSearchResult FindInLog(std::string_view log, std::string_view query, std::size_t from) {
  LogSearchResult result = {std::string_view::npos, 0, 0};
  if (query.empty()) return result;
  const char first = FoldCase(query[0]);
  std::size_t first_match = std::string_view::npos;
  for (std::size_t at = 0; at < log.size();) {
    if (FoldCase(log[at]) == first && MatchesAt(log, at, query)) {
      ++result.count;
      if (first_match == std::string_view::npos) first_match = at;
      if (at >= from && result.number == 0) {
        result.position = at;
        result.number = result.count;
      }
    }
    // Stepping by whole characters keeps a match from starting on a trail byte. A lead byte as the
    // very last byte steps by one, so the loop still ends.
    at += platform::IsCp932LeadByte(static_cast<unsigned char>(log[at])) && at + 1 < log.size() ? 2 : 1;
  }
  if (result.number == 0 && result.count > 0) {
    result.position = first_match;
    result.number = 1;
  }
  return result;
}
