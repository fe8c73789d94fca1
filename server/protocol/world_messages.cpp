/*
 * Parses the requests a logged-in client sends about the shared world (moves, chat, presents,
 * items) into plain structs, and formats the messages the server sends back. Every parser first
 * splits the text with SplitFields and demands an exact field count. It then reads each number
 * through ParseWholeNumber and checks it against the scene and map limits, giving nothing on any
 * mismatch. The Format functions share Join, which writes a message letter followed by
 * comma-separated decimal numbers.
 */
#include "protocol/world_messages.h"

#include <charconv>
#include <vector>

#include "base/text_encoding.h"
#include "protocol/wire_fields.h"

namespace posyvaled {
namespace {

// Splits `text` and checks the field count.
std::optional<std::vector<std::string>> FieldsOf(std::string_view text, std::size_t count) {
  std::vector<std::string> fields = SplitFields(text);
  if (fields.size() != count) return std::nullopt;
  return fields;
}

// An empty text is not digits, so a lone "-" or an empty field fails.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks the top-left corner of a 32-pixel character on the 640 x 480 scene: x from 0 to 608 and y
// from 0 to 448, so x 608 passes and 609 fails.
bool IsCharacterPlace(int x, int y, int map) {
  return x >= 0 && x <= kSceneWidth - kCharacterSize && y >= 0 &&
         y <= kSceneHeight - kCharacterSize && map >= 0 && map < kMapCount;
}

// A present's point only has to lie on the scene, so x may reach 639 and y 479.
bool IsScenePoint(int x, int y, int map) {
  return x >= 0 && x < kSceneWidth && y >= 0 && y < kSceneHeight && map >= 0 && map < kMapCount;
}

// For example Join('m', {7, 100, 200, 1}) gives "m7,100,200,1".
std::string Join(char letter, std::initializer_list<int> numbers) {
  std::string text(1, letter);
  bool first = true;
  for (int number : numbers) {
    if (!first) text += ',';
    text += std::to_string(number);
    first = false;
  }
  return text;
}

}  // namespace

std::optional<int> ParseWholeNumber(std::string_view text) {
  // Only an optional minus followed by at least one digit passes, so "+5", " 5" and "5x" are
  // refused.
  std::string_view digits = text.substr(text.starts_with('-') ? 1 : 0);
  if (!IsDigits(digits)) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars refuses values outside int, so "2147483648" gives nothing rather than a wrapped
  // number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<MoveRequest> ParseMoveRequest(std::string_view text) {
  auto fields = FieldsOf(text, 4);
  if (!fields) return std::nullopt;
  auto user = ParseWholeNumber((*fields)[0]);
  auto x = ParseWholeNumber((*fields)[1]);
  auto y = ParseWholeNumber((*fields)[2]);
  auto map = ParseWholeNumber((*fields)[3]);
  // All four fields must be numbers, and the place must be one where a character's picture fits.
  if (!user || !x || !y || !map || !IsCharacterPlace(*x, *y, *map)) return std::nullopt;
  return MoveRequest{*user, *x, *y, *map};
}

std::optional<ChatRequest> ParseChatRequest(std::string_view text) {
  // The client refuses chat lines with a comma, so a second comma means the
  // request was not made by it.
  auto fields = FieldsOf(text, 2);
  if (!fields) return std::nullopt;
  auto user = ParseWholeNumber((*fields)[0]);
  const std::string& balloon = (*fields)[1];
  // The bound is in bytes, matching the client's balloon buffer less its terminator.
  if (!user || balloon.size() > kMaxBalloonBytes || !IsPrintableCp932Text(balloon)) {
    return std::nullopt;
  }
  return ChatRequest{*user, balloon};
}

std::optional<PlacePresentRequest> ParsePlacePresentRequest(std::string_view text) {
  // Item id, appearance (always that of the present picture), x, y, map.
  auto fields = FieldsOf(text, 5);
  // IsDigits on the item id refuses a minus sign; with the check below, only ids of 1 and up pass.
  if (!fields || !IsDigits((*fields)[0])) return std::nullopt;
  auto item_id = ParseWholeNumber((*fields)[0]);
  auto appearance = ParseWholeNumber((*fields)[1]);
  auto x = ParseWholeNumber((*fields)[2]);
  auto y = ParseWholeNumber((*fields)[3]);
  auto map = ParseWholeNumber((*fields)[4]);
  // An absent appearance compares unequal to kPresentAppearance, so a non-number there is refused
  // too.
  if (!item_id || *item_id <= 0 || appearance != kPresentAppearance || !x || !y || !map ||
      !IsScenePoint(*x, *y, *map)) {
    return std::nullopt;
  }
  return PlacePresentRequest{*item_id, *x, *y, *map};
}

std::optional<int> ParsePickUpRequest(std::string_view text) {
  std::optional<int> id = ParseWholeNumber(text);
  // Presents go by negative ids, so "-15" gives -15 while "0" or "15" give nothing.
  if (!id || *id >= 0) return std::nullopt;
  return id;
}

std::optional<UseItemRequest> ParseUseItemRequest(std::string_view text) {
  auto fields = FieldsOf(text, 2);
  if (!fields) return std::nullopt;
  const std::string& code = (*fields)[0];
  // "i3" counts as an ordinary item code and "12" as an appearance item; "i" alone fails because
  // its digit part is empty.
  bool ordinary = code.starts_with('i') && IsDigits(std::string_view(code).substr(1));
  auto item_id = ParseWholeNumber((*fields)[1]);
  if (!(ordinary || IsDigits(code)) || !item_id || *item_id <= 0) return std::nullopt;
  return UseItemRequest{code, *item_id};
}

std::string FormatArrival(int id, int appearance, int x, int y, int map) {
  return Join('a', {id, appearance, x, y, map});
}

std::string FormatDeparture(int id) { return Join('d', {id}); }

std::string FormatMove(int id, int x, int y, int map) { return Join('m', {id, x, y, map}); }

std::string FormatChat(int id, std::string_view text) {
  // The chat text follows the id unchanged, commas included: id 7 and "neko> hi" give "c7,neko>
  // hi".
  std::string message = Join('c', {id});
  message += ',';
  message += text;
  return message;
}

std::string FormatAppearance(int id, int appearance) { return Join('e', {id, appearance}); }

std::string FormatTicker(std::string_view text) { return "o" + std::string(text); }

}  // namespace posyvaled
