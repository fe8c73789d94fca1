// The game server's request handling fed the byte streams of three
// clients. Each client is one end of a socket pair whose other end the
// server serves as an accepted connection, so the bytes take the socket
// path: reads, frame decoding, the rate bucket, the dispatch and every
// request handler, on a temporary SQLite database holding real accounts.
//
// Input: a flag byte (bit N: client N is logged in with the right password
// before the fuzzed bytes; client 0 is alice, 1 bob, 2 carol), then chunks:
// a byte c naming client c % 3 and a length c / 3, then that many bytes
// written to that client's socket. A write ends at every frame end, and the
// server runs until it has nothing left to do after each write, so every
// step completes at most one request.
//
// Properties: every frame a client receives is well formed and what it
// relays stays in range (places inside the scene, maps 0-4, appearances the
// client can draw, chat and ticker texts of valid CP932 within their byte
// limits); a request the server refuses changes nothing stored (but that
// a delivery before it reached its client) and reaches no other client; no log line holds a control character; after the
// clients leave, every stored position, appearance, present, profile and
// waiting card is one a client could have made.
#include <crypt.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "auth/password_hash.h"
#include "base/text_encoding.h"
#include "fuzz/fuzz_support.h"
#include "game/game_server.h"
#include "game/item_rules.h"
#include "net/frame_codec.h"
#include "protocol/inventory_messages.h"
#include "protocol/postcard_messages.h"
#include "protocol/profile_messages.h"
#include "protocol/wire_fields.h"
#include "protocol/world_messages.h"
#include "store/sqlite_store.h"

namespace posyvaled {
namespace {

constexpr int kClients = 3;
constexpr int kHighestAppearance = kPresentAppearance - 1;

struct TestAccount {
  const char* login_id;
  const char* password;
  const char* handle_name;  // null: no character yet
  int appearance;
  int x;
  int y;
  int map;
};

// The first three are the clients' own; dave has no character.
constexpr TestAccount kAccounts[] = {
    {"alice", "pw1", "Alice", 1, 100, 100, 0},
    {"bob", "pw2", "Bob", 2, 200, 200, 0},
    {"carol", "pw3", "Carol", 3, 300, 220, 1},
    {"dave", "pw4", nullptr, 0, 300, 240, 0},
};

struct Client {
  int fd = -1;
  std::shared_ptr<ClientConnection> connection;
  // Frames the client sent (to find frame ends) and received.
  FrameDecoder sent;
  FrameDecoder received;
  std::size_t bytes_received = 0;
};

struct World {
  asio::io_context io;
  std::unique_ptr<SqliteStore> store;
  sqlite3* pristine = nullptr;  // the database as each input finds it
  // A copy of the store as a step found it, when rows were written since
  // the input began; the store's count of written rows at the restore and
  // at that copy. While the count stays, nothing stored has changed.
  sqlite3* step_copy = nullptr;
  int restored_changes = 0;
  int copied_changes = -1;
  std::ostringstream log;
  std::unique_ptr<GameServer> server;
  std::array<Client, kClients> clients;
};

World& TheWorld() {
  static World world;
  return world;
}

bool IsCharacterPlace(int x, int y, int map) {
  return x >= 0 && x <= kSceneWidth - kCharacterSize && y >= 0 &&
         y <= kSceneHeight - kCharacterSize && map >= 0 && map < kMapCount;
}

bool IsScenePoint(int x, int y, int map) {
  return x >= 0 && x < kSceneWidth && y >= 0 && y < kSceneHeight && map >= 0 && map < kMapCount;
}

bool IsDrawableAppearance(int appearance) { return appearance >= 0 && appearance <= kHighestAppearance; }

std::vector<int> Numbers(const std::vector<std::string>& fields, std::size_t from, std::size_t count) {
  FUZZ_CHECK(fields.size() >= from + count);
  std::vector<int> numbers;
  for (std::size_t i = from; i < from + count; ++i) {
    std::optional<int> number = ParseWholeNumber(fields[i]);
    FUZZ_CHECK(number.has_value());
    numbers.push_back(*number);
  }
  return numbers;
}

// What a client is sent stays within what it can take.
void CheckReceived(std::string_view body) {
  FUZZ_CHECK(!body.empty());
  const std::string_view text = body.substr(1);
  const std::vector<std::string> fields = SplitFields(text);
  switch (body.front()) {
    case 'a': {
      FUZZ_CHECK(fields.size() == 5);
      const std::vector<int> n = Numbers(fields, 0, 5);
      if (n[0] < 0) {
        FUZZ_CHECK(n[1] == kPresentAppearance && IsScenePoint(n[2], n[3], n[4]));
      } else {
        FUZZ_CHECK(IsDrawableAppearance(n[1]) && IsCharacterPlace(n[2], n[3], n[4]));
      }
      break;
    }
    case 'm': {
      FUZZ_CHECK(fields.size() == 4);
      const std::vector<int> n = Numbers(fields, 0, 4);
      FUZZ_CHECK(IsCharacterPlace(n[1], n[2], n[3]));
      break;
    }
    case 'e': {
      FUZZ_CHECK(fields.size() == 2);
      FUZZ_CHECK(IsDrawableAppearance(Numbers(fields, 0, 2)[1]));
      break;
    }
    case 'c': {
      const std::size_t comma = text.find(',');
      FUZZ_CHECK(comma != std::string_view::npos);
      const std::string_view balloon = text.substr(comma + 1);
      FUZZ_CHECK(balloon.size() <= kMaxBalloonBytes && IsCp932Text(balloon));
      break;
    }
    case 'o':
      FUZZ_CHECK(text.size() <= kMaxTickerBytes && IsCp932Text(text));
      break;
    case 'l':
      if (fields.size() == 7) {
        const std::vector<int> n = Numbers(fields, 4, 3);
        FUZZ_CHECK(IsCharacterPlace(n[0], n[1], n[2]));
        FUZZ_CHECK(IsDrawableAppearance(Numbers(fields, 1, 1)[0]));
      } else {
        FUZZ_CHECK(fields.size() == 1 && Numbers(fields, 0, 1)[0] < 0);
      }
      break;
  }
}

// Everything stored, as one text, to see whether a step changed it.
// Every row of every table, but whether a card has been delivered: any
// request, a refused one too, tells the server that its client had the
// delivery written before it.
std::string ReadStoredState(sqlite3* db) {
  std::string state;
  std::vector<std::string> tables;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                     &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  }
  sqlite3_finalize(statement);
  for (const std::string& table : tables) {
    state += table + ":";
    const std::string columns =
        table == "postcards" ? "card_id, sender, recipient, subject, message, sent_at" : "*";
    sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM \"" + table + "\"").c_str(), -1,
                       &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const unsigned char* value = sqlite3_column_text(statement, column);
        state.append(value ? reinterpret_cast<const char*>(value) : "NULL",
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        state += '|';
      }
      state += '\n';
    }
    sqlite3_finalize(statement);
  }
  return state;
}

void CopyDatabase(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  FUZZ_CHECK(backup != nullptr);
  FUZZ_CHECK(sqlite3_backup_step(backup, -1) == SQLITE_DONE);
  FUZZ_CHECK(sqlite3_backup_finish(backup) == SQLITE_OK);
}

// The count of rows inserted, updated or deleted in the store so far.
int WrittenRows(World& world) { return sqlite3_total_changes(world.store->Database()); }

// A database holding what the store holds now. A page copy is taken only
// when rows were written since the last: reading every table costs far
// more, and is only needed when a refused request is to be judged.
sqlite3* StoreAsItIs(World& world) {
  const int changes = WrittenRows(world);
  if (changes == world.restored_changes) return world.pristine;
  if (changes != world.copied_changes) {
    CopyDatabase(world.store->Database(), world.step_copy);
    world.copied_changes = changes;
  }
  return world.step_copy;
}

// Reads what the server has sent each client so far; false when it had
// sent nothing.
bool Drain(World& world) {
  std::array<char, 4096> buffer;
  bool drained = false;
  for (Client& client : world.clients) {
    if (client.fd < 0) continue;
    for (;;) {
      const ssize_t got = read(client.fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      drained = true;
      client.bytes_received += static_cast<std::size_t>(got);
      std::vector<std::string> bodies;
      FUZZ_CHECK(client.received.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), bodies));
      for (const std::string& body : bodies) CheckReceived(body);
    }
  }
  return drained;
}

bool LoginPending(const World& world) {
  for (const Client& client : world.clients) {
    if (client.connection && !client.connection->IsClosed() && client.connection->login_pending) return true;
  }
  return false;
}

// Runs the server until it has nothing left to do, waiting for password
// checks and the store on their threads. The clients read whenever the
// server stops: what they take may make room for the rest of its writes.
void RunUntilQuiet(World& world) {
  for (;;) {
    if (world.io.stopped()) world.io.restart();
    if (world.io.poll() > 0) continue;
    if (Drain(world)) continue;
    if (!LoginPending(world) && !world.server->StoreJobsPending()) return;
    world.io.run_one_for(std::chrono::milliseconds(1));
  }
}

// The log written since the last look; no line may hold a control byte.
std::string TakeLog(World& world) {
  std::string text = world.log.str();
  world.log.str(std::string());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(c == '\n' || (byte >= 0x20 && byte != 0x7f));
  }
  return text;
}

// A line of a refused request: "#<connection> <why>: "<request>"".
bool TellsOfRefusal(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('#') && line.find(": \"") != std::string::npos) return true;
  }
  return false;
}

void Write(World& world, int sender, std::string_view bytes) {
  Client& client = world.clients[sender];
  while (!bytes.empty()) {
    const ssize_t put = write(client.fd, bytes.data(), bytes.size());
    if (put < 0) {
      // The server closed its end, or its buffer is full until it reads.
      if (client.connection->IsClosed()) return;
      RunUntilQuiet(world);
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// One write from `sender` that completes at most one request, and what the
// request did.
void Step(World& world, int sender, std::string_view bytes) {
  sqlite3* const stored_before = StoreAsItIs(world);
  const int changes_before = WrittenRows(world);
  std::array<std::size_t, kClients> received_before{};
  for (int i = 0; i < kClients; ++i) received_before[i] = world.clients[i].bytes_received;

  Write(world, sender, bytes);
  RunUntilQuiet(world);

  const std::string log = TakeLog(world);
  if (!TellsOfRefusal(log) || log.find(" disconnected: ") != std::string::npos) return;
  if (WrittenRows(world) != changes_before) {
    FUZZ_CHECK(ReadStoredState(world.store->Database()) == ReadStoredState(stored_before));
  }
  for (int i = 0; i < kClients; ++i) {
    if (i != sender) FUZZ_CHECK(world.clients[i].bytes_received == received_before[i]);
  }
}

// Feeds `bytes` to the sender's socket, ending a write at every frame end.
void Feed(World& world, int sender, std::string_view bytes) {
  Client& client = world.clients[sender];
  if (client.connection->IsClosed()) return;
  std::size_t begin = 0;
  for (std::size_t end = 1; end <= bytes.size(); ++end) {
    std::vector<std::string> bodies;
    const bool well_formed = client.sent.Feed(bytes.substr(end - 1, 1), bodies);
    if (!bodies.empty() || !well_formed || end == bytes.size()) {
      Step(world, sender, bytes.substr(begin, end - begin));
      begin = end;
      if (!well_formed || client.connection->IsClosed()) return;
    }
  }
}

void LogIn(World& world, int client_index) {
  const TestAccount& account = kAccounts[client_index];
  Client& client = world.clients[client_index];
  const std::string request = std::string("l") + account.login_id + "," + account.password;
  Feed(world, client_index, EncodeFrame(request));
  FUZZ_CHECK(client.connection->logged_in_user.has_value());
}

void Connect(World& world, Client& client) {
  int ends[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  client = Client{};
  client.fd = ends[0];
  asio::ip::tcp::socket socket(world.io);
  socket.assign(asio::ip::tcp::v4(), ends[1]);
  client.connection = world.server->Welcome(std::move(socket));
  FUZZ_CHECK(client.connection != nullptr);
}

void Disconnect(World& world) {
  for (Client& client : world.clients) {
    close(client.fd);
    client.fd = -1;
  }
  RunUntilQuiet(world);
  TakeLog(world);
  for (Client& client : world.clients) {
    FUZZ_CHECK(client.connection->IsClosed());
    client.connection.reset();
  }
}

// What the database holds after the clients left.
void CheckStored(SqliteStore& store) {
  for (const TestAccount& test_account : kAccounts) {
    const std::optional<Account> account = store.FindByLoginId(test_account.login_id);
    FUZZ_CHECK(account.has_value());
    FUZZ_CHECK(IsCharacterPlace(account->x, account->y, account->map));
    FUZZ_CHECK(IsDrawableAppearance(account->appearance));
    const std::optional<Profile> profile = store.FindProfile(account->user_number);
    if (profile) {
      FUZZ_CHECK(profile->profile_text.size() <= kMaxProfileTextBytes);
      FUZZ_CHECK(profile->profile_text.empty() || IsCp932Text(profile->profile_text));
    }
    const std::vector<Postcard> cards = store.WaitingPostcards(account->user_number);
    FUZZ_CHECK(cards.size() <= static_cast<std::size_t>(kMailboxCapacity));
    for (const Postcard& card : cards) {
      FUZZ_CHECK(card.subject.size() <= kMaxPostcardFieldBytes && IsCp932Text(card.subject));
      FUZZ_CHECK(!card.message.empty() && card.message.size() <= kMaxPostcardMessageBytes &&
                 IsCp932Text(card.message));
    }
  }
  for (const Present& present : store.Presents()) {
    FUZZ_CHECK(IsScenePoint(present.x, present.y, present.map));
    FUZZ_CHECK(IsItemCode(present.item.item_code));
  }
}

void FillDatabase(SqliteStore& store) {
  std::vector<int> users;
  for (const TestAccount& account : kAccounts) {
    NewAccount added{account.login_id, HashPassword(account.password), std::nullopt,
                     account.appearance, account.x, account.y, account.map};
    if (account.handle_name) added.handle_name = account.handle_name;
    const int user = store.AddAccount(added);
    if (account.handle_name) {
      for (const char* code : kStarterItems) store.AddItem(user, code);
      GiveStarterAppearanceItems(store, user, account.appearance);
    }
    users.push_back(user);
  }
  const int gift = store.AddItem(users[0], "7");
  FUZZ_CHECK(store.PlacePresent(users[0], gift, 50, 60, 0).has_value());
  store.AddPostcard(NewPostcard{users[1], users[0], "Hello", std::string(300, 'x'), 1'000'000'000});
}

}  // namespace
}  // namespace posyvaled

using namespace posyvaled;

// Every salt the server makes asks for salted HMAC-SHA1 crypt at its
// lowest cost instead of yescrypt: a password check then takes a few
// microseconds instead of tens of milliseconds, also the made-up one for an
// unknown login ID. Every byte of the password still counts, and the
// checks themselves go through crypt(3) as always.
extern "C" char* crypt_gensalt_rn(const char*, unsigned long, const char* random_bytes, int random_size,
                                  char* output, int output_size) {
  using Gensalt = char* (*)(const char*, unsigned long, const char*, int, char*, int);
  static const auto real = reinterpret_cast<Gensalt>(dlsym(RTLD_NEXT, "crypt_gensalt_rn"));
  return real("$sha1$", 4, random_bytes, random_size, output, output_size);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  World& world = TheWorld();
  // In memory: the server's queries are the same, without file locks,
  // journal files or reads through the file system.
  world.store = std::make_unique<SqliteStore>(":memory:");
  FillDatabase(*world.store);
  CheckStored(*world.store);
  FUZZ_CHECK(sqlite3_open(":memory:", &world.pristine) == SQLITE_OK);
  CopyDatabase(world.store->Database(), world.pristine);
  FUZZ_CHECK(sqlite3_open(":memory:", &world.step_copy) == SQLITE_OK);

  ServerOptions options;
  options.port = 0;
  // What a request makes is written in the same poll, for the checks.
  options.write_interval = std::chrono::milliseconds(0);
  options.welcome_ticker = "Welcome";
  // Every login is judged at once: waits between guesses would only slow
  // the run down, and their rules have tests of their own.
  options.address_throttle.free_attempts = 1 << 30;
  options.login_id_throttle.free_attempts = 1 << 30;
  // Positions are written when a user leaves, not by a timer between the
  // checks of a request.
  options.position_save_interval = std::chrono::hours(24);
  world.server = std::make_unique<GameServer>(world.io, *world.store, options, world.log);
  TakeLog(world);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  World& world = TheWorld();
  CopyDatabase(world.pristine, world.store->Database());
  // The copy counts as no written rows.
  world.restored_changes = WrittenRows(world);
  world.copied_changes = -1;
  for (Client& client : world.clients) Connect(world, client);
  RunUntilQuiet(world);
  TakeLog(world);

  const std::uint8_t flags = data[0];
  for (int i = 0; i < kClients; ++i) {
    if (flags & (1 << i)) LogIn(world, i);
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t at = 0; at < input.size();) {
    const auto chunk = static_cast<unsigned char>(input[at++]);
    const std::size_t length = std::min<std::size_t>(chunk / kClients, input.size() - at);
    Feed(world, chunk % kClients, input.substr(at, length));
    at += length;
  }
  RunUntilQuiet(world);
  TakeLog(world);
  Disconnect(world);
  // With no row written the store still holds the copy checked at the start.
  if (WrittenRows(world) != world.restored_changes) CheckStored(*world.store);
  return 0;
}
