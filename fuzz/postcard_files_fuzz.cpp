// The postcard files the mailbox writes from the server's "h" messages.
//
// Input: the texts after "h" of forms 1 (a card's header), 2 and 3 (pieces
// of its message), separated by zero bytes; other forms are skipped. A
// last "3" closes a card left open.
//
// Properties: each card file holds its three header lines, the sender's
// user number read back from the first one is the number the server sent,
// every line break is a CR LF pair, and no file outgrows the card limit.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/community/mailbox.h"
#include "client/session/program.h"
#include "client/session/wire_fields.h"
#include "fuzz/fuzz_support.h"

namespace {

void Deliver(std::string_view message) {
  std::string text(message);
  HandlePostcardMessage(text.data());
}

bool LineBreaksArePairs(std::string_view content) {
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && (i + 1 == content.size() || content[i + 1] != '\n')) return false;
    if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r')) return false;
  }
  return true;
}

void CheckCard(const std::string& path, int sender_number) {
  std::string content;
  FUZZ_CHECK(ReadWholeFile(path, &content));
  FUZZ_CHECK(content.size() <= static_cast<std::size_t>(kMaxCardBytes));
  FUZZ_CHECK(LineBreaksArePairs(content));
  std::vector<std::string_view> lines;
  for (std::string_view rest = content; lines.size() < 3;) {
    const std::size_t end = rest.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  const std::size_t tab = lines[0].find('\t');
  FUZZ_CHECK(tab != std::string_view::npos);
  FUZZ_CHECK(ReadWireInt(lines[0].substr(tab + 1)) == sender_number);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallDir = MakeFuzzInstallDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const auto& entry : std::filesystem::directory_iterator(InstallDir + "mail")) {
    std::filesystem::remove(entry.path());
  }
  // The sender's number of each card, in the order the cards take their
  // file numbers (1, 2, ... in an empty folder).
  std::vector<int> senders;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t end = input.find('\0');
    const std::string_view message = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (message.empty() || message[0] < '1' || message[0] > '3') continue;
    if (message[0] == '1') {
      const WireFields fields = SplitWireFields(message, 6);
      senders.push_back(fields.count > 3 ? ReadWireInt(fields.field[3]) : 0);
    }
    Deliver(message);
  }
  Deliver("3");

  // Cards beyond the mailbox's limit are not stored.
  const std::size_t stored = std::min(senders.size(), static_cast<std::size_t>(kMaxStoredCards));
  FUZZ_CHECK(StoredCardCount() == static_cast<int>(stored));
  for (std::size_t i = 0; i < stored; ++i) {
    CheckCard(CardFilePath(static_cast<int>(i) + 1), senders[i]);
  }
  return 0;
}
