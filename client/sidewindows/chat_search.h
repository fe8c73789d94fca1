// Searching the chat log's text: the matches of a query, found on character
// boundaries of the CP932 text, ASCII letters compared without regard to
// case.
#pragma once
#include <cstddef>
#include <string_view>

// Queries are taken with at most this many bytes.
inline constexpr std::size_t kChatSearchMax = 127;

struct LogSearchResult {
  std::size_t position;  // byte offset of the match found; npos when none
  int number;            // its number among all matches, from 1; 0 when none
  int count;             // matches in the whole text
};

// The first match at or after byte `from`, or, when there is none after it,
// the first match of the text (the search wraps around). An empty query
// matches nothing.
LogSearchResult FindInLog(std::string_view log, std::string_view query, std::size_t from);
