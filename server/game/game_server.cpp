/*
 * Runs the game world: accepts sockets under a total cap and a per-address cap, routes each
 * request by its first byte, and keeps residents_, the users logged in here, with map_residents_
 * choosing who hears map events. Store work goes through store_worker_; AskStore counts a
 * connection's outstanding jobs in held_requests_, and its later requests wait there in order
 * until that answer is handled. A login passes the throttle, a delayed turn, an account lookup, a
 * password check and a store job before Arrive. Every event goes through Share: to the bus when
 * there is one, otherwise delivered here.
 */
#include "game/game_server.h"

#include <algorithm>
#include <ctime>

#include "auth/password_hash.h"
#include "base/log_text.h"
#include "base/text_encoding.h"
#include "game/item_rules.h"
#include "protocol/inventory_messages.h"
#include "protocol/profile_messages.h"
#include "protocol/wire_fields.h"
#include "protocol/world_messages.h"

namespace posyvaled {
namespace {

// The handle name is dereferenced; FinishLogin refuses accounts without one before this runs.
std::string FormatLoginResponse(const Account& account, const std::string& newest_version) {
  return "l" + std::to_string(account.user_number) + "," + std::to_string(account.appearance) +
         "," + *account.handle_name + "," + newest_version + "," + std::to_string(account.x) +
         "," + std::to_string(account.y) + "," + std::to_string(account.map);
}

// The sender of a message that comes from no user; user numbers start at 1.
constexpr int kNoSender = 0;

// The longest login ID and password the client sends.
constexpr std::size_t kMaxLoginTextBytes = 31;

// Pauses between failing accepts, doubling from the shortest.
constexpr std::chrono::milliseconds kFirstAcceptRetry{10};
// RetryAcceptLater doubles the pause within these bounds: 10, 20, 40 and on to 640 ms, then 1000
// ms from there on.
constexpr std::chrono::milliseconds kLongestAcceptRetry{1000};

// Connections closed for the caps are logged as a count at most this often.
constexpr std::chrono::seconds kRefusalLogInterval{1};

// The server's local calendar day of a time, as a number that grows from
// day to day.
long long CalendarDay(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  // tm_yday runs from 0 to 365, below 1000, so the last day of one year is smaller than the first
  // day of the next.
  return (local.tm_year + 1900LL) * 1000 + local.tm_yday;
}

std::string DailyBonusTicker(int points) {
  // Tickers go to clients in CP932, so the UTF-8 text is converted before FormatTicker wraps it.
  return *Utf8ToCp932("今日のログインボーナス：" + std::to_string(points) + "ポイントもらいました。");
}

// An ideographic space between two ticker texts.
const std::string kTickerSeparator = "\x81\x40";

std::string MuteTicker(std::time_t until, std::time_t now) {
  // Rounds up to whole minutes and shows at least 1. Example: 61 s left gives (61 + 59) / 60 = 2;
  // 0 s left gives 1.
  long long minutes = std::max<long long>(1, (until - now + 59) / 60);
  return *Utf8ToCp932("運営者によりチャットが止められています（あと" + std::to_string(minutes) +
                      "分）。");
}

// Whether the item is the one item the user has of the appearance worn.
bool IsWornLastOfItsKind(const std::vector<Item>& items, int item_id, int appearance) {
  // Example: a user wearing appearance 5 who owns two items coded 5 may give one away, because the
  // count is 2; with a single one this returns true. Items that are not appearance items never
  // count as worn.
  auto item = std::find_if(items.begin(), items.end(),
                           [item_id](const Item& i) { return i.item_id == item_id; });
  if (item == items.end() || !IsAppearanceItemCode(item->item_code)) return false;
  if (*ParseWholeNumber(item->item_code) != appearance) return false;
  return std::count_if(items.begin(), items.end(), [&](const Item& i) {
           return i.item_code == item->item_code;
         }) == 1;
}

// The item a use or sale names, when the user owns it under that code.
std::optional<Item> OwnedItem(GameStore& store, int user_number, const UseItemRequest& request) {
  std::optional<Item> item = store.FindOwnedItem(user_number, request.item_id);
  // Both the id and the code must match, so a request naming a real id under another code counts
  // as not owned.
  if (!item || item->item_code != request.item_code) return std::nullopt;
  return item;
}

const std::string& ItemUsedTicker() {
  // Converted once, on first use.
  static const std::string text = *Utf8ToCp932("アイテムを使いました。健康度が上がりました。");
  return text;
}

}  // namespace

// login_throttle_ refers to the throttle in the options when one is given, and otherwise to one
// built here from the address and login ID limits.
GameServer::GameServer(asio::io_context& io, GameStore& store, ServerOptions options,
                       std::ostream& log)
    : options_(std::move(options)),
      log_(log),
      acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4(options_.address),
                                            options_.port)),
      accept_retry_timer_(io),
      outbox_(std::make_shared<Outbox>(io.get_executor(), options_.write_interval)),
      password_checker_(io.get_executor()),
      store_worker_(io.get_executor(), store),
      unknown_login_id_hash_(HashPassword("no account has this hash")),
      own_login_throttle_(options_.login_throttle
                              ? std::nullopt
                              : std::make_optional<LoginThrottle>(options_.address_throttle,
                                                                  options_.login_id_throttle)),
      login_throttle_(options_.login_throttle ? *options_.login_throttle : *own_login_throttle_),
      cards_sent_(options_.cards_per_second, options_.card_burst),
      postcard_cleanup_timer_(io),
      position_timer_(io),
      heartbeat_timer_(io),
      publish_timer_(io) {
  // Each call below starts a loop that keeps itself going through its own timer or accept;
  // DeleteOldPostcards also cleans up once straight away.
  log_ << "listening on " << options_.address << ":" << options_.port << std::endl;
  if (options_.bus) StartBus(io);
  Accept();
  SchedulePositionSave();
  DeleteOldPostcards();
}

GameServer::~GameServer() { Stop(); }

// Also run by the destructor. New work is stopped first, then each resident's position is queued
// before store_worker_ stops, so those saves are written.
void GameServer::Stop() {
  asio::error_code ignored;
  acceptor_.close(ignored);
  accept_retry_timer_.cancel();
  position_timer_.cancel();
  postcard_cleanup_timer_.cancel();
  password_checker_.Stop();
  for (const auto& [user_number, resident] : residents_) SavePosition(user_number, resident);
  // The saves asked so far are written before the server goes.
  store_worker_.Stop();
  if (bus_) StopBus();
  // Abandon rather than Close: OnConnectionClosed does not run, so there is no Leave, no departure
  // event, and no erasing from connections_ while it is being walked.
  for (const auto& connection : connections_) connection->Abandon();
  connections_.clear();
  connections_per_address_.clear();
  residents_.clear();
  map_residents_.clear();
}

void GameServer::Accept() {
  // A closed acceptor ends the loop. A failed accept waits in RetryAcceptLater instead of calling
  // Accept again, and a successful one resets the pause.
  acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) return RetryAcceptLater(error);
    accept_retry_delay_ = std::chrono::milliseconds(0);
    Welcome(std::move(socket));
    Accept();
  });
}

void GameServer::RetryAcceptLater(const asio::error_code& error) {
  // The cause (no descriptor left, say) usually outlasts a retry at once;
  // retrying at once would spin and fill the log.
  accept_retry_delay_ = std::clamp(accept_retry_delay_ * 2, kFirstAcceptRetry, kLongestAcceptRetry);
  // The delay starts at 0 after a success, so the first failure clamps up to kFirstAcceptRetry.
  log_ << "accept failed: " << error.message() << "; retrying in " << accept_retry_delay_.count()
       << " ms" << std::endl;
  accept_retry_timer_.expires_after(accept_retry_delay_);
  accept_retry_timer_.async_wait([this](const asio::error_code& wait_error) {
    if (!wait_error && acceptor_.is_open()) Accept();
  });
}

// Returns nullptr when the socket is refused. A peer listed in trusted_proxies is not counted by
// address here; OnPeerAddressKnown counts it once its real address is known.
std::shared_ptr<ClientConnection> GameServer::Welcome(asio::ip::tcp::socket socket) {
  asio::error_code error;
  asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
  std::string address = error ? std::string() : peer.address().to_string();
  // A balancer's connections are counted by the address its header names.
  bool from_proxy = options_.trusted_proxies.contains(address);
  // All peers whose address is unknown share the empty string as one key.
  bool address_full = !from_proxy && AddressIsFull(address);
  // MakeRoom closes synchronously, and OnConnectionClosed erases that connection, so the size is
  // checked again below; if MakeRoom found no connection to close, the new one is refused.
  if (!address_full && connections_.size() >= options_.max_connections) MakeRoom();
  if (address_full || connections_.size() >= options_.max_connections) {
    socket.close(error);
    CountRefusal(address);
    return nullptr;
  }
  auto connection = std::make_shared<ClientConnection>(
      *this, *outbox_, std::move(socket), next_connection_id_++, options_.limits, from_proxy);
  // connections_ keeps the connection alive until OnConnectionClosed erases it.
  connections_.insert(connection);
  if (!from_proxy) {
    ++connections_per_address_[connection->PeerAddress()];
    connection->address_counted = true;
  }
  log_ << "#" << connection->Id() << " connected from " << connection->PeerText() << std::endl;
  connection->Start();
  return connection;
}

// Counts a connection whose address became known after Welcome. address_counted is set only when
// the count was raised, so OnConnectionClosed lowers only counts it raised.
void GameServer::OnPeerAddressKnown(ClientConnection& connection) {
  log_ << "#" << connection.Id() << " is " << connection.PeerText() << std::endl;
  if (AddressIsFull(connection.PeerAddress())) {
    CountRefusal(connection.PeerAddress());
    connection.Close("over the limit of connections per address");
    return;
  }
  ++connections_per_address_[connection.PeerAddress()];
  connection.address_counted = true;
}

// An address with no entry has no connections and is never full.
bool GameServer::AddressIsFull(const std::string& address) const {
  auto from_address = connections_per_address_.find(address);
  return from_address != connections_per_address_.end() &&
         from_address->second >= options_.max_connections_per_address;
}

// Writes at most one log line per second. The first refusal after a quiet second is logged at
// once, and refusals within the second are counted and appear in the next line.
void GameServer::CountRefusal(const std::string& address) {
  ++refused_connections_;
  auto now = std::chrono::steady_clock::now();
  if (now - last_refusal_logged_ >= kRefusalLogInterval) {
    log_ << "closed " << refused_connections_ << " connections over the limits (last from "
         << address << ")" << std::endl;
    refused_connections_ = 0;
    last_refusal_logged_ = now;
  }
}

// Picks, among connections neither logged in nor waiting for a login, the one accepted first; when
// there is none, nothing is closed.
void GameServer::MakeRoom() {
  // Connections that have not even asked to log in cannot hold the places
  // of those that come to log in: the oldest of them gives way.
  std::shared_ptr<ClientConnection> oldest;
  for (const auto& connection : connections_) {
    if (connection->logged_in_user || connection->login_pending) continue;
    if (!oldest || connection->AcceptedAt() < oldest->AcceptedAt()) oldest = connection;
  }
  if (oldest) oldest->Close("making room for a new connection");
}

void GameServer::SendTickerToAll(std::string_view text) {
  Share({.kind = WorldEvent::Kind::kTicker, .text = std::string(text)});
  // The count covers users on this process only.
  log_ << "ticker sent to " << residents_.size() << " users" << std::endl;
}

// While the connection has store jobs outstanding, the body is copied into its held queue, and
// more than kMostHeldRequests held closes the connection. An exception from a handler costs only
// this connection.
void GameServer::HandleRequest(ClientConnection& connection, std::string_view body) {
  if (auto held = held_requests_.find(connection.Id());
      held != held_requests_.end() && held->second.store_jobs > 0) {
    if (held->second.requests.size() >= kMostHeldRequests) {
      return connection.Close("too many requests waiting for the store");
    }
    held->second.requests.emplace_back(body);
    return;
  }
  try {
    DispatchRequest(connection, body);
  } catch (const std::exception& error) {
    // A failing request (say, a database error) costs its own connection
    // only; the other clients go on.
    log_ << "#" << connection.Id() << " request failed: " << LogText(error.what()) << std::endl;
    connection.Close("request failed");
  }
}

// Raises the connection's job count before the job runs. done then runs only if the connection
// still exists and is open, and only a done that returns normally releases the held requests. A
// store failure, or a done that throws, closes the connection.
template <typename Job, typename Done>
void GameServer::AskStore(ClientConnection& connection, Job job, Done done) {
  ++held_requests_[connection.Id()].store_jobs;
  // A weak pointer, so a pending store job does not keep a closed connection alive.
  std::weak_ptr<ClientConnection> weak = connection.shared_from_this();
  store_worker_.Run(
      std::move(job),
      [this, weak, done = std::move(done)](auto result) mutable {
        std::shared_ptr<ClientConnection> connection = weak.lock();
        if (!connection || connection->IsClosed()) return;
        try {
          done(*connection, std::move(result));
        } catch (const std::exception& error) {
          log_ << "#" << connection->Id() << " request failed: " << LogText(error.what())
               << std::endl;
          return connection->Close("request failed");
        }
        ReleaseHeldRequests(*connection);
      },
      [this, weak](const std::string& what) {
        std::shared_ptr<ClientConnection> connection = weak.lock();
        if (!connection || connection->IsClosed()) return;
        log_ << "#" << connection->Id() << " request failed: " << LogText(what) << std::endl;
        connection->Close("request failed");
      });
}

// For writes the connection does not wait for: the job count is not raised, no answer is sent, and
// a failure is only logged under what.
template <typename Job>
void GameServer::TellStore(std::string what, Job job) {
  store_worker_.Run(
      [job = std::move(job)](GameStore& store) {
        job(store);
        return true;
      },
      [](bool) {},
      [this, what = std::move(what)](const std::string& error) {
        log_ << "cannot " << what << ": " << error << std::endl;
      });
}

// Counts one job done. When none remain, the held bodies are handled one by one until one of them
// asks the store again. Example: A asks the store while B and C arrive; when A's answer is
// handled, B runs, and if B asks the store too, C waits for B's answer.
void GameServer::ReleaseHeldRequests(ClientConnection& connection) {
  auto held = held_requests_.find(connection.Id());
  if (held == held_requests_.end() || --held->second.store_jobs > 0) return;
  // The requests that waited are handled in order until one of them asks
  // the store in turn; the rest wait for that one.
  while (!connection.IsClosed()) {
    // Looked up again on every pass, because HandleRequest may close the connection, which erases
    // the entry, or add entries to the map.
    held = held_requests_.find(connection.Id());
    if (held == held_requests_.end() || held->second.store_jobs > 0) return;
    if (held->second.requests.empty()) {
      held_requests_.erase(held);
      return;
    }
    std::string body = std::move(held->second.requests.front());
    held->second.requests.pop_front();
    HandleRequest(connection, body);
  }
}

// True while store_worker_ has jobs it has not finished.
bool GameServer::StoreJobsPending() const { return store_worker_.Pending() > 0; }

void GameServer::DispatchRequest(ClientConnection& connection, std::string_view body) {
  // Any request that follows cards written to the socket, keepAlive included, marks those cards
  // delivered.
  if (connection.logged_in_user) AcknowledgeDelivery(*connection.logged_in_user);
  // An empty body or keepAlive does nothing more; it has already paid the rate bucket and renewed
  // the idle time in ClientConnection.
  if (body.empty() || body == "keepAlive") return;
  if (connection.logged_in_user) {
    return DispatchWorldRequest(connection, *connection.logged_in_user, body);
  }
  // Before login only the login request counts.
  if (body.front() == 'l' && !connection.login_pending) {
    return HandleLoginRequest(connection, body.substr(1));
  }
  RefuseFaultyRequest(connection, body, "not logged in");
}

// body is never empty here, as DispatchRequest returned on an empty one.
void GameServer::DispatchWorldRequest(ClientConnection& connection, int user_number,
                                      std::string_view body) {
  std::string_view text = body.substr(1);
  switch (body.front()) {
    case 'm':
      return HandleMove(connection, user_number, text);
    case 'c':
      return HandleChat(connection, user_number, text);
    case 'a':
      // Only "a-" places a present; any other "a" falls through to unknown.
      if (text.starts_with('-')) return HandlePlacePresent(connection, user_number, text.substr(1));
      break;
    case 'd':
      return HandlePickUp(connection, user_number, text);
    case 'e':
      // "es" sells; every other "e" is a use.
      if (text.starts_with('s')) return HandleSellItem(connection, user_number, text.substr(1));
      return HandleUseItem(connection, user_number, text);
    case 'i':
      return HandleInventoryRequest(connection, user_number, text);
    case 'q':
      return HandleProfileQuery(connection, text);
    case 'u':
      return HandleProfileUpdate(connection, user_number, text);
    case 'h':
      return HandlePostcardRequest(connection, user_number, text);
    case 'l':  // a repeated login changes nothing
      return;
  }
  RefuseFaultyRequest(connection, body, "unknown request");
}

// Takes the login ID and password between commas, at most two fields.
void GameServer::HandleLoginRequest(ClientConnection& connection, std::string_view fields_text) {
  std::vector<std::string> fields = SplitFields(fields_text);
  std::string login_id = fields.size() > 0 ? fields[0] : std::string();
  std::string password = fields.size() > 1 ? fields[1] : std::string();
  if (login_id.empty() || login_id.size() > kMaxLoginTextBytes || !IsCp932Text(login_id) ||
      fields.size() > 2) {
    // No account can have such an ID, so the answer tells nothing.
    RefuseFaultyRequest(connection, fields_text, "malformed login");
    // Counting the fault may have closed the connection, so the answer is sent only while it is
    // open.
    if (!connection.IsClosed()) RefuseLogin(connection, login_id, LoginError::kUnknownLoginId);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  // Keyed by both the peer address and the login ID. A refusal gets the same answer as a wrong
  // password.
  std::optional<std::chrono::steady_clock::time_point> turn =
      login_throttle_.Admit(connection.PeerAddress(), login_id, now);
  if (!turn) {
    log_ << "#" << connection.Id() << " too many logins from " << connection.PeerAddress()
         << " or for this login ID" << std::endl;
    return RefuseLogin(connection, login_id, LoginError::kWrongPassword);
  }
  // Set before the wait, so the client cannot queue a second login or be picked by MakeRoom
  // meanwhile. The wait may be zero.
  connection.login_pending = true;
  // The timer handler in ClientConnection holds the connection and runs only while it is open, so
  // the reference captured here is live whenever the callback runs.
  connection.After(*turn - now, [this, &connection, login_id, password] {
    try {
      CheckLogin(connection, login_id, password);
    } catch (const std::exception& error) {
      log_ << "#" << connection.Id() << " login failed: " << LogText(error.what()) << std::endl;
      connection.Close("login failed");
    }
  });
}

void GameServer::CheckLogin(ClientConnection& connection, const std::string& login_id,
                            const std::string& password) {
  // Goes through AskStore, so the client's later requests wait for the lookup.
  AskStore(
      connection, [login_id](GameStore& store) { return store.FindByLoginId(login_id); },
      [this, login_id, password](ClientConnection& connection, std::optional<Account> account) {
        CheckPassword(connection, login_id, password, std::move(account));
      });
}

void GameServer::CheckPassword(ClientConnection& connection, const std::string& login_id,
                               const std::string& password, std::optional<Account> account) {
  // An unknown login ID is checked against unknown_login_id_hash_, so it goes through the same
  // password check as a known one.
  std::string hash = account ? account->password_hash : unknown_login_id_hash_;
  std::weak_ptr<ClientConnection> weak = connection.shared_from_this();
  password_checker_.Check(password, hash, [this, weak, login_id, account,
                                            address = connection.PeerAddress()](bool matches) {
    std::shared_ptr<ClientConnection> connection = weak.lock();
    // Only a right password gives the attempt back; the throttle is told even if the connection
    // has gone meanwhile.
    if (account && matches) login_throttle_.Succeeded(address, login_id);
    try {
      // The connection pointer is null when the client has gone; FinishLogin returns on that.
      FinishLogin(connection.get(), login_id, account, matches);
    } catch (const std::exception& error) {
      log_ << "login failed: " << LogText(error.what()) << std::endl;
      if (connection) connection->Close("login failed");
    }
  });
}

// Refusals come in a fixed order: unknown ID, wrong password, banned, no character, already logged
// in, world full. A ban is reported only once the password has matched.
void GameServer::FinishLogin(ClientConnection* connection, const std::string& login_id,
                             const std::optional<Account>& account, bool password_matches) {
  bool right = account && password_matches;
  // The client may have gone while its password was checked.
  if (!connection || connection->IsClosed()) return;
  connection->login_pending = false;
  if (!account) return RefuseLogin(*connection, login_id, LoginError::kUnknownLoginId);
  if (!right) return RefuseLogin(*connection, login_id, LoginError::kWrongPassword);
  if (account->banned_until > options_.clock()) {
    return RefuseLogin(*connection, login_id, LoginError::kBanned);
  }
  if (!account->handle_name) return RefuseLogin(*connection, login_id, LoginError::kNoCharacter);
  // IsArriving covers a login of the same user on another connection that is still waiting for its
  // arrival facts.
  if (residents_.count(account->user_number) != 0 || IsArriving(account->user_number)) {
    return RefuseLogin(*connection, login_id, LoginError::kAlreadyLoggedIn);
  }
  if (WorldIsFullFor(account->user_number)) {
    return RefuseLogin(*connection, login_id, LoginError::kWorldFull);
  }
  // What the newcomer is shown comes from the store first; until then the
  // login is still pending and nobody else may log in as the user.
  connection->login_pending = true;
  arrivals_[connection->Id()] = account->user_number;
  const int user_number = account->user_number;
  const int daily_points = options_.daily_points;
  // The day is taken at login, before the store job, so the bonus is claimed for the day the login
  // happened.
  const long long day = CalendarDay(options_.clock());
  AskStore(
      *connection,
      [user_number, daily_points, day](GameStore& store) {
        ArrivalFacts facts;
        facts.presents = store.Presents();
        if (daily_points > 0) {
          // A failed bonus claim is caught here, so the login still completes; any other store
          // error fails the job and closes the connection.
          try {
            facts.bonus_paid = store.ClaimDailyBonus(user_number, day, daily_points);
          } catch (const StoreError& error) {
            facts.bonus_error = error.what();
          }
        }
        return facts;
      },
      [this, account = *account](ClientConnection& connection, ArrivalFacts facts) {
        arrivals_.erase(connection.Id());
        connection.login_pending = false;
        connection.logged_in_user = account.user_number;
        log_ << "#" << connection.Id() << " logged in as user " << account.user_number << std::endl;
        // The login answer goes out before Arrive sends the other residents, and both go into the
        // same batched write.
        connection.Send(FormatLoginResponse(account, options_.newest_version));
        Arrive(connection, account, facts);
      });
}

bool GameServer::IsArriving(int user_number) const {
  // Walks every pending arrival; arrivals_ holds only logins whose store job has not yet answered.
  return std::any_of(arrivals_.begin(), arrivals_.end(),
                     [user_number](const auto& arrival) { return arrival.second == user_number; });
}

void GameServer::RefuseLogin(ClientConnection& connection, std::string_view login_id,
                             LoginError error) {
  // The numeric value of the error is what the client receives after "l".
  int code = static_cast<int>(error);
  log_ << "#" << connection.Id() << " login refused (" << code << ") for login ID \""
       << LogText(login_id) << "\"" << std::endl;
  connection.Send("l" + std::to_string(code));
}

bool GameServer::WorldIsFullFor(int user_number) const {
  // The counts are this process's view: logins on two processes within one
  // trip over the bus may each take the last place.
  std::size_t users = residents_.size() + remote_residents_.size();
  // The user's own session on another process is not counted, as this login replaces it. Example:
  // max_users 100, 60 here and 40 remote including this user gives 99, so the user is admitted.
  if (remote_residents_.contains(user_number)) --users;
  return users >= options_.max_users;
}

void GameServer::Arrive(ClientConnection& connection, const Account& account,
                        const ArrivalFacts& facts) {
  // The newcomer learns of everyone there before anyone learns of it, so
  // it never hears of itself.
  for (const auto& [user_number, other] : residents_) {
    connection.Send(FormatArrival(user_number, other.appearance, other.x, other.y, other.map));
  }
  for (const auto& [user_number, other] : remote_residents_) {
    if (user_number == account.user_number) continue;
    connection.Send(FormatArrival(user_number, other.appearance, other.x, other.y, other.map));
  }
  // Presents are sent as arrivals under the negative of their item id, with kPresentAppearance;
  // HandlePickUp turns the number back.
  for (const Present& present : facts.presents) {
    connection.Send(FormatArrival(-present.item.item_id, kPresentAppearance, present.x, present.y,
                                  present.map));
  }
  // The resident is added only after the sends above, so none of them reach the newcomer twice.
  Resident& resident = residents_[account.user_number];
  if (options_.roster) options_.roster->Arrive(account.user_number, account.handle_name.value_or(""));
  resident.connection = &connection;
  resident.handle_name = *account.handle_name;
  resident.appearance = account.appearance;
  resident.x = account.x;
  resident.y = account.y;
  resident.map = account.map;
  // The step bucket starts full, so the first moves are never held back.
  resident.steps_allowed = options_.most_steps;
  resident.steps_counted = std::chrono::steady_clock::now();
  AddToMap(account.user_number, resident);
  if (bus_) {
    // This session replaces one of the user's on another process: it is
    // the later login, and that process ends its own when it hears of it.
    resident.login = NextLoginTime();
    if (remote_residents_.contains(account.user_number)) {
      RemoveRemoteResident(account.user_number);
      DepartLocally(account.user_number);
    }
  }
  // The arrival carries the login time and the handle name beyond what FormatArrival uses locally.
  Share({.kind = WorldEvent::Kind::kArrival, .sender = account.user_number,
         .subject = account.user_number, .appearance = account.appearance, .x = account.x,
         .y = account.y, .map = account.map, .login = resident.login,
         .text = resident.handle_name});
  SendLoginTicker(connection, account.user_number, facts);
  // The count of waiting cards is asked separately and arrives after the login ticker.
  TellWaitingPostcards(account.user_number);
}

void GameServer::SendLoginTicker(ClientConnection& connection, int user_number,
                                 const ArrivalFacts& facts) {
  std::string text = options_.welcome_ticker.value_or("");
  // The error is only logged; the ticker then carries the welcome alone.
  if (!facts.bonus_error.empty()) {
    // The login goes on; the bonus waits for a later one.
    log_ << "cannot pay the daily bonus of user " << user_number << ": " << facts.bonus_error
         << std::endl;
  }
  if (facts.bonus_paid) {
    // A client shows one ticker at a time: the bonus goes beside the
    // welcome when both fit.
    std::string bonus = DailyBonusTicker(options_.daily_points);
    bool both_fit = text.size() + kTickerSeparator.size() + bonus.size() <= kMaxTickerBytes;
    // Example: a welcome and a bonus that together with the separator exceed kMaxTickerBytes leave
    // only the bonus; with no welcome, the bonus is shown alone.
    text = text.empty() || !both_fit ? bonus : text + kTickerSeparator + bonus;
  }
  // Nothing is sent when there is neither a bonus nor a welcome option.
  if (facts.bonus_paid || options_.welcome_ticker) connection.Send(FormatTicker(text));
}

// Does nothing for a user not resident here. The position is saved directly, so the user is
// dropped from the next batch save.
void GameServer::Leave(int user_number) {
  auto it = residents_.find(user_number);
  if (it == residents_.end()) return;
  SavePosition(user_number, it->second);
  moved_users_.erase(user_number);
  RemoveFromMap(user_number, it->second.map);
  residents_.erase(it);
  postcard_drafts_.erase(user_number);
  if (options_.roster) options_.roster->Leave(user_number);
  Share({.kind = WorldEvent::Kind::kDeparture, .sender = user_number, .subject = user_number});
}

// Re-arms itself after each save; Stop cancels it, and the handler then returns on the error.
void GameServer::SchedulePositionSave() {
  position_timer_.expires_after(options_.position_save_interval);
  position_timer_.async_wait([this](const asio::error_code& error) {
    if (error) return;
    SaveMovedPositions();
    SchedulePositionSave();
  });
}

void GameServer::SaveMovedPositions() {
  // A client may send thirty moves a second; the database sees one write
  // per interval for all who moved.
  std::vector<Position> positions;
  // Users who left since moving are skipped, as Leave has saved them.
  for (int user_number : moved_users_) {
    auto it = residents_.find(user_number);
    if (it == residents_.end()) continue;
    const Resident& resident = it->second;
    positions.push_back(Position{user_number, resident.x, resident.y, resident.map});
  }
  moved_users_.clear();
  if (positions.empty()) return;
  // The vector is copied into both handlers, so a failure can put the users back for the next
  // turn.
  store_worker_.Run(
      [positions](GameStore& store) {
        store.SavePositions(positions);
        return true;
      },
      [](bool) {},
      [this, positions](const std::string& error) {
        // Kept for the next turn, unless the user has left (and been saved).
        log_ << "cannot save the positions of " << positions.size() << " users: " << error
             << std::endl;
        for (const Position& position : positions) {
          if (residents_.contains(position.user_number)) moved_users_.insert(position.user_number);
        }
      });
}

void GameServer::SavePosition(int user_number, const Resident& resident) {
  // The values are copied, because Leave erases the resident right after asking for this save.
  TellStore("save the position of user " + std::to_string(user_number),
            [user_number, x = resident.x, y = resident.y, map = resident.map](GameStore& store) {
              store.SavePosition(user_number, x, y, map);
            });
}

void GameServer::HandleMove(ClientConnection& connection, int user_number, std::string_view text) {
  std::optional<MoveRequest> move = ParseMoveRequest(text);
  if (!move) return RefuseFaultyRequest(connection, text, "malformed move");
  // A client may move only its own user.
  if (move->user_number != user_number) {
    return RefuseFaultyRequest(connection, text, "move of another user");
  }
  // at() cannot fail here: a logged-in connection's user is resident until Leave.
  Resident& resident = residents_.at(user_number);
  // Refused moves leave the position as it was and are not counted as faulty.
  if (!TakeSteps(resident, Place{move->x, move->y, move->map})) {
    // A client that walked on through a stall of the network sends such
    // moves too, so they do not count against the connection; only the
    // first of a run is logged.
    if (!resident.refusing_moves) {
      log_ << "#" << connection.Id() << " move farther than walking allows: \"" << LogText(text)
           << "\"" << std::endl;
    }
    resident.refusing_moves = true;
    return;
  }
  resident.refusing_moves = false;
  int old_map = resident.map;
  moved_users_.insert(user_number);
  resident.x = move->x;
  resident.y = move->y;
  resident.map = move->map;
  WorldEvent event{.kind = WorldEvent::Kind::kMove, .sender = user_number,
                   .subject = user_number, .x = move->x, .y = move->y, .map = move->map};
  // A move within one map goes only to that map's residents.
  if (move->map == old_map) return Share(event);
  // A map change goes to every resident here; the mover is then shown everyone already on the new
  // map.
  RemoveFromMap(user_number, old_map);
  AddToMap(user_number, resident);
  event.kind = WorldEvent::Kind::kMapChange;
  Share(event);
  ShowMapTo(connection, user_number, move->map);
}

// A bucket of steps refilled by elapsed time at steps_per_second, up to most_steps. Example with
// 10 steps per second: a move 0.3 s after the last adds 3 steps, and a move longer than the steps
// allowed is refused without spending any. The refill time is stamped even on a refusal, so no
// time is counted twice.
bool GameServer::TakeSteps(Resident& resident, const Place& to) {
  auto now = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed = now - resident.steps_counted;
  resident.steps_counted = now;
  resident.steps_allowed = std::min(
      options_.most_steps, resident.steps_allowed + elapsed.count() * options_.steps_per_second);
  int steps = StepsBetween(Place{resident.x, resident.y, resident.map}, to);
  if (steps > resident.steps_allowed) return false;
  resident.steps_allowed -= steps;
  return true;
}

void GameServer::ShowMapTo(ClientConnection& connection, int user_number, int map) {
  // at() holds because AddToMap ran for this user and map just before.
  for (const MapResident& other : map_residents_.at(map)) {
    // The mover is skipped; other processes' users on the map are sent below.
    if (other.user_number == user_number) continue;
    const Resident& resident = residents_.at(other.user_number);
    connection.Send(FormatMove(other.user_number, resident.x, resident.y, map));
    connection.Send(FormatAppearance(other.user_number, resident.appearance));
  }
  for (const auto& [other_number, other] : remote_residents_) {
    if (other.map != map || other_number == user_number) continue;
    connection.Send(FormatMove(other_number, other.x, other.y, map));
    connection.Send(FormatAppearance(other_number, other.appearance));
  }
}

void GameServer::HandleChat(ClientConnection& connection, int user_number, std::string_view text) {
  std::optional<ChatRequest> chat = ParseChatRequest(text);
  if (!chat) return RefuseFaultyRequest(connection, text, "malformed chat line");
  if (chat->user_number != user_number) {
    return RefuseFaultyRequest(connection, text, "chat line of another user");
  }
  const Resident& speaker = residents_.at(user_number);
  // A chat line must start with the speaker's own handle name and "> ".
  if (!chat->text.starts_with(speaker.handle_name + "> ")) {
    return RefuseFaultyRequest(connection, text, "chat line under another name");
  }
  // A muted user's line is dropped after the mute ticker; it is not a fault.
  if (IsMuted(connection, user_number)) return;
  // Only residents of the speaker's map hear the line.
  Share({.kind = WorldEvent::Kind::kChat, .sender = user_number, .subject = user_number,
         .map = speaker.map, .text = std::move(chat->text)});
}

void GameServer::HandlePlacePresent(ClientConnection& connection, int user_number,
                                    std::string_view text) {
  std::optional<PlacePresentRequest> request = ParsePlacePresentRequest(text);
  if (!request) return RefuseFaultyRequest(connection, text, "malformed present placement");
  // A present may be placed only on the map the user stands on.
  if (request->map != residents_.at(user_number).map) {
    return RefuseFaultyRequest(connection, text, "present placed on another map");
  }
  struct Placed {
    bool worn = false;
    std::optional<Present> present;
  };
  // The worn-item check and the placement run in one store job, against the inventory as the store
  // holds it; the appearance is the one worn when the request came.
  AskStore(
      connection,
      [user_number, request = *request,
       appearance = residents_.at(user_number).appearance](GameStore& store) {
        if (IsWornLastOfItsKind(store.Inventory(user_number), request.item_id, appearance)) {
          return Placed{true, std::nullopt};
        }
        return Placed{false, store.PlacePresent(user_number, request.item_id, request.x,
                                                request.y, request.map)};
      },
      [this, user_number, body = std::string(text)](ClientConnection& connection, Placed placed) {
        if (placed.worn) return RefuseWornItem(connection, body);
        // PlacePresent gives nothing when the user does not own the item.
        if (!placed.present) {
          return RefuseFaultyRequest(connection, body, "placing an item not owned");
        }
        const Present& present = *placed.present;
        // Others see the present as a new arrival under the negative item id.
        Share({.kind = WorldEvent::Kind::kArrival, .sender = user_number,
               .subject = -present.item.item_id, .appearance = kPresentAppearance,
               .x = present.x, .y = present.y, .map = present.map});
      });
}

// The request carries the present's number as shown to clients, which is the negative item id; it
// is turned back here.
void GameServer::HandlePickUp(ClientConnection& connection, int user_number, std::string_view text) {
  std::optional<int> present_id = ParsePickUpRequest(text);
  if (!present_id) return RefuseFaultyRequest(connection, text, "malformed pick-up");
  enum class PickUp { kGone, kOtherMap, kTaken };
  AskStore(
      connection,
      [user_number, item_id = -*present_id, map = residents_.at(user_number).map](GameStore& store) {
        std::vector<Present> presents = store.Presents();
        auto present = std::find_if(presents.begin(), presents.end(),
                                    [&](const Present& p) { return p.item.item_id == item_id; });
        // Someone else may have been quicker; then there is nothing to do.
        if (present == presents.end()) return PickUp::kGone;
        if (present->map != map) return PickUp::kOtherMap;
        return store.PickUpPresent(user_number, item_id) ? PickUp::kTaken : PickUp::kGone;
      },
      [this, user_number, present_id = *present_id, body = std::string(text)](
          ClientConnection& connection, PickUp outcome) {
        if (outcome == PickUp::kOtherMap) {
          return RefuseFaultyRequest(connection, body, "pick-up from another map");
        }
        if (outcome != PickUp::kTaken) return;
        // The departure uses the number clients know the present by, removing it from their
        // screens.
        Share({.kind = WorldEvent::Kind::kDeparture, .sender = user_number, .subject = present_id});
      });
}

void GameServer::HandleInventoryRequest(ClientConnection& connection, int user_number,
                                        std::string_view text) {
  // An inventory request carries nothing after its letter.
  if (!text.empty()) return RefuseFaultyRequest(connection, text, "malformed inventory request");
  AskStore(
      connection, [user_number](GameStore& store) { return store.Inventory(user_number); },
      [](ClientConnection& connection, std::vector<Item> items) {
        // FormatInventory may split the list over several messages.
        for (const std::string& message : FormatInventory(items)) connection.Send(message);
      });
}

// Counts a malformed request or a bad item code as faulty and returns nothing; callers just
// return.
std::optional<UseItemRequest> GameServer::ParseItemRequest(ClientConnection& connection,
                                                           std::string_view text) {
  std::optional<UseItemRequest> request = ParseUseItemRequest(text);
  if (!request || !IsItemCode(request->item_code)) {
    RefuseFaultyRequest(connection, text, "malformed item request");
    return std::nullopt;
  }
  return request;
}

// An appearance item changes the look and is kept; any other item is removed and raises health up
// to kFullHealth. The appearance compared is the one worn when the request came.
void GameServer::HandleUseItem(ClientConnection& connection, int user_number,
                               std::string_view text) {
  std::optional<UseItemRequest> request = ParseItemRequest(connection, text);
  if (!request) return;
  enum class Use { kNotOwned, kOtherParity, kAppearance, kSpent, kGone };
  struct Used {
    Use outcome;
    int appearance = 0;
  };
  AskStore(
      connection,
      [user_number, request = *request,
       worn = residents_.at(user_number).appearance](GameStore& store) {
        std::optional<Item> item = OwnedItem(store, user_number, request);
        if (!item) return Used{Use::kNotOwned};
        if (IsAppearanceItemCode(item->item_code)) {
          // The client changes its own character only between appearances
          // of the same parity (both even or both odd) and then sends the
          // use; the server follows the same rule so everyone sees what
          // the user sees.
          int appearance = *ParseWholeNumber(item->item_code);
          if (appearance % 2 != worn % 2) return Used{Use::kOtherParity};
          return Used{Use::kAppearance, appearance};
        }
        // The removal fails when a concurrent request has already taken the item; that ends
        // quietly.
        if (!store.RemoveItem(user_number, item->item_id)) return Used{Use::kGone};
        store.RaiseHealth(user_number, kOrdinaryItemHealth, kFullHealth);
        return Used{Use::kSpent};
      },
      [this, user_number, body = std::string(text)](ClientConnection& connection, Used used) {
        switch (used.outcome) {
          case Use::kNotOwned:
            return RefuseFaultyRequest(connection, body, "using an item not owned");
          case Use::kOtherParity:
            return RefuseFaultyRequest(connection, body, "appearance of the other parity");
          case Use::kAppearance:
            return ChangeAppearance(user_number, used.appearance);
          case Use::kSpent:
            return connection.Send(FormatTicker(ItemUsedTicker()));
          case Use::kGone:
            return;
        }
      });
}

void GameServer::HandleSellItem(ClientConnection& connection, int user_number,
                                std::string_view text) {
  std::optional<UseItemRequest> request = ParseItemRequest(connection, text);
  if (!request) return;
  enum class Sale { kNotOwned, kWorn, kSold };
  // A sale sends no answer of its own; only a refusal is logged or counted.
  AskStore(
      connection,
      [user_number, request = *request,
       worn = residents_.at(user_number).appearance](GameStore& store) {
        std::optional<Item> item = OwnedItem(store, user_number, request);
        if (!item) return Sale::kNotOwned;
        // The last item of the appearance worn cannot be sold.
        if (IsWornLastOfItsKind(store.Inventory(user_number), item->item_id, worn)) {
          return Sale::kWorn;
        }
        store.SellItem(user_number, item->item_id, ItemPrice(item->item_code));
        return Sale::kSold;
      },
      [this, body = std::string(text)](ClientConnection& connection, Sale sale) {
        if (sale == Sale::kNotOwned) {
          return RefuseFaultyRequest(connection, body, "selling an item not owned");
        }
        if (sale == Sale::kWorn) RefuseWornItem(connection, body);
      });
}

// Only logs: the item stays and nothing counts against the connection.
void GameServer::RefuseWornItem(ClientConnection& connection, std::string_view body) {
  // The client offers the worn item like any other, so this is no fault of
  // the connection's; the item simply stays.
  log_ << "#" << connection.Id() << " giving away the appearance worn: \"" << LogText(body)
       << "\"" << std::endl;
}

void GameServer::HandleProfileQuery(ClientConnection& connection, std::string_view text) {
  // Any user number may be queried, whether or not that user is online.
  std::optional<int> user_number = ParseWholeNumber(text);
  if (!user_number) return RefuseFaultyRequest(connection, text, "malformed profile query");
  AskStore(
      connection, [user_number = *user_number](GameStore& store) { return store.FindProfile(user_number); },
      [this, user_number = *user_number](ClientConnection& connection, std::optional<Profile> profile) {
        if (!profile) {
          // The client keeps its window empty until it is closed.
          log_ << "#" << connection.Id() << " profile of unknown user " << user_number << std::endl;
          return;
        }
        connection.Send(FormatProfile(*profile));
      });
}

// Saved through TellStore: there is no answer, and later requests do not wait for the save.
void GameServer::HandleProfileUpdate(ClientConnection& connection, int user_number,
                                     std::string_view text) {
  std::optional<ProfileUpdate> update = ParseProfileUpdate(text);
  if (!update) return RefuseFaultyRequest(connection, text, "malformed profile update");
  if (update->user_number != user_number) {
    return RefuseFaultyRequest(connection, text, "profile update of another user");
  }
  TellStore("save the profile of user " + std::to_string(user_number),
            [user_number, text = update->profile_text](GameStore& store) {
              store.SaveProfileText(user_number, text);
            });
}

// "h0" with nothing after asks for the cards, "h1" opens a card, "h2" adds a full piece and "h3"
// the last one; an empty request reads as an unknown form.
void GameServer::HandlePostcardRequest(ClientConnection& connection, int user_number,
                                       std::string_view text) {
  char form = text.empty() ? '\0' : text.front();
  std::string_view rest = text.substr(text.empty() ? 0 : 1);
  switch (form) {
    case '0':
      if (!rest.empty()) break;
      return DeliverPostcards(connection, user_number);
    case '1':
      return BeginPostcard(connection, user_number, rest);
    case '2':
      return AddPostcardPiece(connection, user_number, rest, false);
    case '3':
      return AddPostcardPiece(connection, user_number, rest, true);
  }
  RefuseFaultyRequest(connection, text, "unknown postcard request");
}

void GameServer::BeginPostcard(ClientConnection& connection, int user_number,
                               std::string_view text) {
  // The client sends a card's requests one right after the other, so an
  // unfinished card here was not sent by it; it is dropped.
  if (postcard_drafts_.erase(user_number) != 0) {
    RefuseFaultyRequest(connection, text, "new postcard before the last one ended");
  }
  std::optional<PostcardHeader> header = ParsePostcardHeader(text);
  if (!header) return RefuseFaultyRequest(connection, text, "malformed postcard header");
  postcard_drafts_[user_number] = PostcardDraft{*header, std::string()};
}

void GameServer::AddPostcardPiece(ClientConnection& connection, int user_number,
                                  std::string_view piece, bool last) {
  auto it = postcard_drafts_.find(user_number);
  if (it == postcard_drafts_.end()) {
    return RefuseFaultyRequest(connection, piece, "postcard piece without a header");
  }
  PostcardDraft& draft = it->second;
  // Every piece but the last is exactly kPostcardPieceBytes, and the last holds from one byte up
  // to that. Example: a message two and a half pieces long comes as two full "h2" pieces and an
  // "h3" of half a piece.
  bool fits = last ? !piece.empty() && piece.size() <= kPostcardPieceBytes
                   : piece.size() == kPostcardPieceBytes;
  // Any wrong piece drops the whole draft, and later pieces then fail as pieces without a header.
  if (!fits || draft.message.size() + piece.size() > kMaxPostcardMessageBytes) {
    postcard_drafts_.erase(it);
    return RefuseFaultyRequest(connection, piece, "postcard piece of a wrong size");
  }
  draft.message += piece;
  if (!last) return;
  // Pieces are cut at a byte count, so only the whole message can be
  // judged as text.
  if (!IsPrintableCp932Text(draft.message, "\r\n")) {
    postcard_drafts_.erase(it);
    return RefuseFaultyRequest(connection, piece, "postcard message not printable CP932");
  }
  // Moved out before the entry is erased, since erasing destroys the draft.
  PostcardDraft card = std::move(draft);
  postcard_drafts_.erase(it);
  PostPostcard(connection, user_number, std::move(card));
}

void GameServer::PostPostcard(ClientConnection& connection, int sender, PostcardDraft draft) {
  // The client has no answer for sending too often; a full mailbox is the
  // nearest, and it asks the user to try later.
  if (!cards_sent_.Take(std::to_string(sender), std::chrono::steady_clock::now())) {
    return connection.Send(FormatSendResult(SendResult::kMailboxFull));
  }
  AskStore(
      connection,
      [sender, draft = std::move(draft), per_sender = options_.waiting_cards_per_sender](
          GameStore& store) {
        // The recipient must exist and the header must name them correctly; the mailbox limit is
        // checked both over all senders and for this sender alone.
        const PostcardHeader& header = draft.header;
        std::optional<Profile> recipient = store.FindProfile(header.recipient);
        if (!recipient) return SendResult::kNoSuchUser;
        if (recipient->handle_name != header.recipient_handle_name) return SendResult::kNameMismatch;
        if (store.WaitingPostcardCount(header.recipient) >= kMailboxCapacity ||
            store.WaitingPostcardCountFrom(sender, header.recipient) >= per_sender) {
          return SendResult::kMailboxFull;
        }
        store.AddPostcard(NewPostcard{sender, header.recipient, header.subject, draft.message,
                                      std::time(nullptr)});
        return SendResult::kSent;
      },
      [this, sender, recipient = draft.header.recipient](ClientConnection& connection,
                                                          SendResult result) {
        if (result == SendResult::kSent) {
          // The event reaches the recipient wherever they are logged in, and tells them how many
          // cards wait.
          Share({.kind = WorldEvent::Kind::kPostcard, .sender = sender, .subject = recipient});
        }
        // The sender gets the result in every case, including refusals.
        connection.Send(FormatSendResult(result));
      });
}

void GameServer::TellWaitingPostcards(int user_number) {
  // Only a user resident here is told.
  if (!residents_.contains(user_number)) return;
  store_worker_.Run(
      [user_number](GameStore& store) { return store.WaitingPostcardCount(user_number); },
      [this, user_number](int waiting) {
        // Looked up again because the user may have left while the store counted.
        auto it = residents_.find(user_number);
        if (it == residents_.end() || waiting <= 0) return;
        it->second.connection->Send(FormatPostcardsWaiting(waiting));
      },
      [this, user_number](const std::string& error) {
        // Only a hint: the cards are still there when the user asks for them.
        log_ << "cannot count the postcards of user " << user_number << ": " << error << std::endl;
      });
}

// A card is marked delivered in two steps: WhenWritten records it once its frames have been handed
// to the system, and the user's next request marks it in the store. If the connection closes
// first, the cards stay waiting.
void GameServer::DeliverPostcards(ClientConnection& connection, int user_number) {
  AskStore(
      connection, [user_number](GameStore& store) { return store.WaitingPostcards(user_number); },
      [this, user_number](ClientConnection& connection, std::vector<Postcard> cards) {
        Resident& resident = residents_.at(user_number);
        std::vector<int> card_ids;
        for (const Postcard& card : cards) {
          // A second "h0" while the first delivery is still on its way must
          // not send those cards twice.
          if (!resident.cards_in_delivery.insert(card.card_id).second) continue;
          card_ids.push_back(card.card_id);
          for (const std::string& message : FormatPostcardDelivery(card)) connection.Send(message);
        }
        // The end marker is sent even when there are no cards.
        connection.Send(kDeliveryEnd);
        if (card_ids.empty()) return;
        connection.WhenWritten([this, user_number, card_ids] {
          auto it = residents_.find(user_number);
          if (it == residents_.end()) return;
          std::vector<int>& written = it->second.cards_written;
          written.insert(written.end(), card_ids.begin(), card_ids.end());
        });
      });
}

void GameServer::DeleteOldPostcards() {
  constexpr auto kCleanupInterval = std::chrono::hours(1);
  // Cards delivered before now minus postcard_retention are deleted; the first run comes at
  // startup, then one every hour.
  long long cutoff = std::time(nullptr) - options_.postcard_retention.count();
  store_worker_.Run(
      [cutoff](GameStore& store) { return store.DeleteDeliveredPostcards(cutoff); },
      [this](int deleted) {
        if (deleted > 0) log_ << "deleted " << deleted << " delivered postcards" << std::endl;
      },
      [this](const std::string& error) {
        log_ << "cannot delete delivered postcards: " << error << std::endl;
      });
  postcard_cleanup_timer_.expires_after(kCleanupInterval);
  postcard_cleanup_timer_.async_wait([this](const asio::error_code& error) {
    if (!error) DeleteOldPostcards();
  });
}

// Runs on each request of a logged-in user and does nothing until WhenWritten has recorded cards.
void GameServer::AcknowledgeDelivery(int user_number) {
  auto it = residents_.find(user_number);
  if (it == residents_.end() || it->second.cards_written.empty()) return;
  Resident& resident = it->second;
  std::vector<int> card_ids = std::move(resident.cards_written);
  // A moved-from vector is valid but of unspecified contents, so it is cleared to a known empty
  // state.
  resident.cards_written.clear();
  TellStore("mark the postcards of user " + std::to_string(user_number) + " delivered",
            [card_ids](GameStore& store) {
              for (int card_id : card_ids) store.MarkPostcardDelivered(card_id);
            });
  // The cards are released from cards_in_delivery once the store has been asked to mark them.
  for (int card_id : card_ids) resident.cards_in_delivery.erase(card_id);
}

// The look changes here at once and is saved through TellStore; only that map's residents are
// told.
void GameServer::ChangeAppearance(int user_number, int appearance) {
  Resident& resident = residents_.at(user_number);
  resident.appearance = appearance;
  TellStore("save the appearance of user " + std::to_string(user_number),
            [user_number, appearance](GameStore& store) { store.SaveAppearance(user_number, appearance); });
  Share({.kind = WorldEvent::Kind::kAppearance, .sender = user_number, .subject = user_number,
         .appearance = appearance, .map = resident.map});
}

void GameServer::RefuseFaultyRequest(ClientConnection& connection, std::string_view body,
                                     const char* why) {
  log_ << "#" << connection.Id() << " " << why << ": \"" << LogText(body) << "\"" << std::endl;
  // This may close the connection inside the call, so callers that go on must check IsClosed.
  connection.CountFaultyRequest();
}

void GameServer::Share(const WorldEvent& event) {
  // With a bus, the event is only published here and not delivered directly.
  if (bus_) return Publish(event);
  DeliverLocally(event);
}

void GameServer::DeliverLocally(const WorldEvent& event) {
  using Kind = WorldEvent::Kind;
  // Moves, chat lines and appearance changes stay within their map. Arrivals, departures, map
  // changes and tickers go to every resident here, except the sender.
  switch (event.kind) {
    case Kind::kArrival:
      return SendToOthers(event.sender, FormatArrival(event.subject, event.appearance, event.x,
                                                      event.y, event.map));
    case Kind::kDeparture:
      return SendToOthers(event.sender, FormatDeparture(event.subject));
    case Kind::kMove:
      return SendToOthers(event.sender, FormatMove(event.subject, event.x, event.y, event.map),
                          event.map);
    case Kind::kMapChange:
      return SendToOthers(event.sender, FormatMove(event.subject, event.x, event.y, event.map));
    case Kind::kChat:
      return SendToOthers(event.sender, FormatChat(event.subject, event.text), event.map);
    case Kind::kAppearance:
      return SendToOthers(event.sender, FormatAppearance(event.subject, event.appearance),
                          event.map);
    case Kind::kTicker:
      return SendToOthers(kNoSender, FormatTicker(event.text));
    case Kind::kKick:
    case Kind::kMute:
      return ApplyModeration(event);
    case Kind::kPostcard:
      return TellWaitingPostcards(event.subject);
    // Kinds not listed pass only between processes.
    default:  // between processes only
      return;
  }
}

void GameServer::SendToOthers(int sender, std::string_view message, std::optional<int> map) {
  // Nothing is encoded for a map where nobody here stands.
  if (map ? !map_residents_.contains(*map) : residents_.empty()) return;
  // Encoded once per event; every listener gets the same bytes.
  std::string frame = EncodeFrame(message);
  if (map) return DeliverToMap(*map, sender, frame);
  DeliverToEveryone(sender, frame);
}

void GameServer::DeliverToMap(int map, int sender, std::string_view frame) {
  auto it = map_residents_.find(map);
  if (it == map_residents_.end()) return;
  // One shared buffer is handed to every connection on the map except the sender's.
  SharedBytes shared = outbox_->Share(map, frame);
  for (const MapResident& resident : it->second) {
    if (resident.user_number != sender) resident.connection->SendShared(shared);
  }
}

void GameServer::DeliverToEveryone(int sender, std::string_view frame) {
  SharedBytes shared = outbox_->Share(std::nullopt, frame);
  for (const auto& [user_number, resident] : residents_) {
    if (user_number != sender) resident.connection->SendShared(shared);
  }
}

void GameServer::AddToMap(int user_number, const Resident& resident) {
  std::vector<MapResident>& on_map = map_residents_[resident.map];
  // The events of a map where none of this process's users stood were
  // skipped: the other processes are asked where their users there stand.
  if (on_map.empty() && bus_) {
    Publish({.kind = WorldEvent::Kind::kMapSnapshotRequest, .map = resident.map});
  }
  on_map.push_back(MapResident{user_number, resident.connection});
}

// Swaps the found entry with the last one, so the order is not kept. An emptied map is erased, so
// SendToOthers skips it and the next AddToMap asks for a snapshot again.
void GameServer::RemoveFromMap(int user_number, int map) {
  auto it = map_residents_.find(map);
  if (it == map_residents_.end()) return;
  std::vector<MapResident>& residents = it->second;
  auto found = std::find_if(residents.begin(), residents.end(), [user_number](const MapResident& r) {
    return r.user_number == user_number;
  });
  if (found == residents.end()) return;
  *found = residents.back();
  residents.pop_back();
  if (residents.empty()) map_residents_.erase(it);
}

void GameServer::OnConnectionClosed(ClientConnection& connection, const char* reason) {
  // Held requests and a pending arrival are dropped; answers still due from the store find the
  // connection closed and do nothing.
  held_requests_.erase(connection.Id());
  arrivals_.erase(connection.Id());
  if (connection.logged_in_user) Leave(*connection.logged_in_user);
  auto counted = connections_per_address_.find(connection.PeerAddress());
  // Only counts that Welcome or OnPeerAddressKnown raised are lowered; the entry goes when it
  // reaches zero.
  if (connection.address_counted && counted != connections_per_address_.end() &&
      --counted->second == 0) {
    connections_per_address_.erase(counted);
  }
  log_ << "#" << connection.Id() << " disconnected: " << reason << std::endl;
  // Dropping the server's reference last: pending handlers keep it alive.
  auto self = connection.shared_from_this();
  connections_.erase(self);
}

// Users here come first and are marked with true; users on other processes follow and are marked
// with false.
std::vector<OnlineUser> GameServer::OnlineUsers() {
  std::vector<OnlineUser> users;
  for (const auto& [user_number, resident] : residents_) {
    users.push_back({user_number, resident.handle_name, resident.map, true});
  }
  for (const auto& [user_number, resident] : remote_residents_) {
    users.push_back({user_number, resident.handle_name, resident.map, false});
  }
  return users;
}

// Kicks the first online user with that handle name, here or on another process, and reports
// whether one was found.
bool GameServer::Kick(std::string_view handle_name) {
  for (const OnlineUser& user : OnlineUsers()) {
    if (user.handle_name != handle_name) continue;
    Share({.kind = WorldEvent::Kind::kKick, .subject = user.user_number});
    return true;
  }
  return false;
}

// Looks the handle name up in the store, so users who are not online can be muted too. Negative
// minutes become 0, which lifts a mute; the minutes travel in the event's x field.
void GameServer::Mute(std::string_view handle_name, int minutes, std::function<void(bool)> done) {
  store_worker_.Run(
      [name = std::string(handle_name)](GameStore& store) { return store.FindByHandleName(name); },
      [this, minutes, done](std::optional<Account> account) {
        if (!account) return done(false);
        // Kept here at once too: with a bus, this process hears its own
        // event about a user of another process only as far as that user's
        // session.
        WorldEvent event{.kind = WorldEvent::Kind::kMute, .subject = account->user_number,
                         .x = std::max(minutes, 0)};
        if (!residents_.contains(account->user_number)) ApplyModeration(event);
        Share(event);
        done(true);
      },
      [this, done](const std::string& error) {
        log_ << "cannot look the character up: " << error << std::endl;
        done(false);
      });
}

void GameServer::Ban(std::string_view login_id, int days, std::function<void(bool)> done) {
  // Example: 3 days puts the ban 3 × 86400 = 259200 seconds after options_.clock().
  const long long until = options_.clock() + static_cast<long long>(days) * 24 * 3600;
  store_worker_.Run(
      [login_id = std::string(login_id), until](GameStore& store) -> std::optional<int> {
        std::optional<Account> account = store.FindByLoginId(login_id);
        if (!account || !store.SaveBan(login_id, until)) return std::nullopt;
        return account->user_number;
      },
      [this, done](std::optional<int> user_number) {
        if (!user_number) return done(false);
        // Only an online user is kicked; the ban itself takes effect at the next login, through
        // banned_until.
        if (residents_.contains(*user_number) || remote_residents_.contains(*user_number)) {
          Share({.kind = WorldEvent::Kind::kKick, .subject = *user_number});
        }
        done(true);
      },
      [this, done](const std::string& error) {
        log_ << "cannot ban the account: " << error << std::endl;
        done(false);
      });
}

void GameServer::ApplyModeration(const WorldEvent& event) {
  // A kick acts only on a user resident here; the process holding the user does the closing.
  auto resident = residents_.find(event.subject);
  if (event.kind == WorldEvent::Kind::kKick) {
    if (resident == residents_.end()) return;
    log_ << "user " << event.subject << " kicked by the operator" << std::endl;
    resident->second.connection->Close("kicked by the operator");
    return;
  }
  // Zero or fewer minutes lift the mute.
  if (event.x <= 0) {
    mutes_.erase(event.subject);
    return;
  }
  MuteState& mute = mutes_[event.subject];
  mute.until = options_.clock() + static_cast<std::time_t>(event.x) * 60;
  mute.told = false;
  // A user not resident here is told at their first chat line, through IsMuted.
  if (resident == residents_.end()) return;
  resident->second.connection->Send(FormatTicker(MuteTicker(mute.until, options_.clock())));
  mute.told = true;
}

// An expired mute is erased here, at the user's next chat line. Each mute is announced once;
// further lines are dropped silently.
bool GameServer::IsMuted(ClientConnection& connection, int user_number) {
  auto it = mutes_.find(user_number);
  if (it == mutes_.end()) return false;
  const std::time_t now = options_.clock();
  if (it->second.until <= now) {
    mutes_.erase(it);
    return false;
  }
  if (!it->second.told) {
    connection.Send(FormatTicker(MuteTicker(it->second.until, now)));
    it->second.told = true;
  }
  return true;
}

}  // namespace posyvaled
