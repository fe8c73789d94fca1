#pragma once

#include <chrono>
#include <deque>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asio.hpp>

#include "auth/failure_throttle.h"
#include "auth/password_checker.h"
#include "bus/redis_bus.h"
#include "bus/world_events.h"
#include "game/online_roster.h"
#include "game/store_worker.h"
#include "game/walking.h"
#include "net/client_connection.h"
#include "net/outbox.h"
#include "protocol/postcard_messages.h"
#include "store/store.h"
#include "protocol/world_messages.h"

namespace posyvaled {

struct ServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 40000;
  // Sent verbatim as the newest client version of every successful login.
  std::string newest_version = "16";
  // A ticker text (CP932, at most kMaxTickerBytes) sent to each user right
  // after login; none when empty.
  std::optional<std::string> welcome_ticker;
  ConnectionLimits limits;
  // Connections served at once, in all and from one address; a connection
  // beyond either is closed as soon as it is accepted, except that at the
  // cap in all the oldest connection that has not asked to log in gives
  // way to it.
  std::size_t max_connections = 500;
  std::size_t max_connections_per_address = 16;
  // Load balancers (IPv4 addresses) whose connections begin with a PROXY
  // protocol version 2 header naming the user's address; that address,
  // not the balancer's, is then counted against the cap per address and
  // the login throttle. A connection from one of them without a valid
  // header is closed.
  std::set<std::string> trusted_proxies;
  // Users in the world at once, over all processes sharing it: a client
  // shows its own character and 35 others, and no more. Logins beyond it
  // are refused with kWorldFull.
  std::size_t max_users = kAvatarSlots + 1;
  // The clients are written to at most this often: under load each then
  // gets fewer, larger writes. Zero writes after every turn of the loop.
  std::chrono::milliseconds write_interval{10};
  // Steps a user may take: the allowance grows by `steps_per_second` up to
  // `most_steps`. A person holding an arrow key sends about thirty a
  // second; the rest is slack for key repeat and moves the network bunches.
  double steps_per_second = 40;
  double most_steps = 60;
  // Cards one sender may have waiting for one recipient, within the
  // mailbox's capacity: nobody fills another's mailbox alone.
  int waiting_cards_per_sender = 20;
  // Cards a user may send: a burst, then one every so many seconds.
  double cards_per_second = 0.2;
  double card_burst = 10;
  // Delivered cards are deleted this long after they were sent.
  std::chrono::seconds postcard_retention{30 * 24 * 3600};
  // Positions of the users who moved are written this often, all in one
  // transaction: a crash loses no more walking than this.
  std::chrono::milliseconds position_save_interval{2000};
  // How fast logins may be tried from one address and under one login ID.
  ThrottleLimits address_throttle;
  ThrottleLimits login_id_throttle;
  // The throttle shared with the web sites; when null the server keeps its
  // own with the limits above.
  LoginThrottle* login_throttle = nullptr;
  // Told of every arrival and departure, for the web sites; may be null.
  OnlineRoster* roster = nullptr;
  // With a bus, the world is shared with the other processes on it.
  std::optional<BusAddress> bus;
  // Points a user gets with the first login of each day (the server's local
  // calendar day); none when 0. The program's --daily-points gives 50
  // unless told otherwise.
  int daily_points = 0;
  // Seconds since the epoch: the time of bans, mutes and daily bonuses.
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
};

// Results of a `LoginRequest` that the `LoginResponse` carries instead of a
// user number; they index the client's `LoginErrorTable`.
enum class LoginError : int {
  kUnknownLoginId = -1,
  kWrongPassword = -2,
  kNoCharacter = -5,
  kAlreadyLoggedIn = -6,
  // Outside the client's table: the world holds as many users as a client
  // can show.
  kWorldFull = -8,
  // The operator banned the account for a while.
  kBanned = -9,
};

// A user in the world, as the operator's /who lists them.
struct OnlineUser {
  int user_number = 0;
  std::string handle_name;
  int map = 0;
  // Logged in on this process, rather than on another one of the bus.
  bool here = false;
};

// Accepts clients on one IPv4 address and serves their requests. Everything
// runs on the thread that runs the io_context, but for the store's calls,
// which run on the StoreWorker's thread: a request that needs the store is
// answered when the store has answered, and the connection's later requests
// wait for that, so each user's requests take effect in the order sent
// while everyone else is served meanwhile.
//
// Logins: a password is checked on the PasswordChecker's thread, never on
// the loop's; until the answer comes, the connection's requests go
// unanswered. An unknown login ID is checked against a made-up hash, so it
// takes as long to refuse as a wrong password. Attempts are throttled (see
// LoginThrottle) per peer address and per login ID (known or not) from that
// address: beyond a few, each waits its turn, and one whose turn is too far
// off is refused as a wrong password without a check. Failures from other
// addresses never hold up the owner's right password.
//
// Connections are capped in all and per address, and a failing accept (out
// of descriptors, say) is retried after a growing pause. A connection not
// logged in soon after it was accepted is closed.
//
// Who is told what:
// - A login tells everyone else an arrival "a" of the newcomer, and tells the
//   newcomer an arrival of every user already there and of every present on
//   the scene. Leaving (disconnect, idle time-out, being dropped) tells the
//   others a departure "d".
// - Moves within a map and appearance changes go to the other users on that
//   map only: a client draws only the characters on its own map.
// - A move to another map goes to every other user: a client keeps every
//   character with its map and files chat by the speaker's map, so it must
//   know who stands where, or it would later draw someone on a map they
//   left. The mover is then told where everyone on the new map stands and
//   how they look ("m" and "e"), which it missed while away.
// - Chat goes to the other users on the speaker's map only: a client shows
//   and logs nothing said on another map.
// - Nobody is sent their own moves, chat, appearance, placements or
//   pick-ups: the client shows those itself at once.
// - Inventories, profiles and postcards are answered to the asker only:
//   "i" with the asker's items, "q" with the profile asked for (nothing for
//   a number that names no character), "h0" with the asker's waiting cards
//   and "h4", a card sent with "h1", "h2", "h3" with "het" and the result.
//   A user for whom cards wait is told "h5" and their count at login and
//   whenever a card for them is stored, wherever it was sent from.
//   "u", "e" and "es" get no answer; a use that changes the appearance is
//   told to the others with "e".
//
// Requests are relayed and stored only when they are what the client can
// send: the request parsers check every field's form and range (texts of
// printable CP932 within the client's limits), a chat line must begin with
// the speaker's own handle name, item requests must name an item the user
// owns under that code, a move must be within the steps that walking
// allows since the last accepted one (see StepsBetween), and presents are
// placed on and picked up from the user's own map. Anything else is
// dropped and counted against the connection, which ends after too many.
// A move refused as too far leaves the user where the others last saw
// them and does not count: a client that walked on through a stall of the
// network sends such moves too. The client, which moved on regardless, is
// seen again with its next move that fits the allowance, which grows with
// the time since the last accepted one, so a walking user never stays
// frozen. Neither is selling or presenting the appearance worn counted
// (the client offers it like any other item); the item simply stays.
//
// Items: an appearance item stays in the inventory when used (it is worn,
// not spent), and only changes the appearance between numbers of the same
// parity, as the client does. An ordinary item is spent: it raises the
// health and the user gets a ticker saying so. Selling takes the item away
// and pays its price in points, unless it is the one item of the
// appearance the user wears. Picking up a present that is gone changes
// nothing and is no fault: another user may have been quicker.
//
// Several processes (sharing one store) share the world over a bus: each
// publishes what its users do, and delivers everything the bus carries,
// its own events included, to its own users, so all users see the same
// order. Each process keeps where the users of the others stand and how
// they look, from their arrivals, moves and appearance changes, and a new
// process asks the others for theirs. Every login carries its time; of two
// sessions of one user on different processes, the later login stays and
// the process of the other ends it, whatever order the bus gave them in.
// A process whose link to the bus was lost and made again asks the others
// who is where and tells them its own users, and those answers bring every
// process's view of the others' users back in line. Every process beats on
// the bus a few times per idle time-out; one silent for half of it is taken
// for dead, and its users depart until it is heard again.
//
// Postcards: the pieces of a card are gathered per user and the card is
// judged when its last piece arrives; a connection that ends before that
// leaves no card and no answer. Delivered cards are marked delivered only
// when the client sends any request (a keepAlive included) after the
// delivery's "h4" was handed to the system: the client answers nothing to
// a delivery, and only a later request shows it was still there to read
// it. A client that goes away before that finds the cards waiting the next
// time.
class GameServer : public RequestHandler {
 public:
  // Starts listening at once; throws asio::system_error when it cannot, and
  // BusError when it cannot reach its bus.
  GameServer(asio::io_context& io, GameStore& store, ServerOptions options, std::ostream& log);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Saves where everyone stands, stops accepting and closes every
  // connection; the io_context then runs out of work.
  void Stop();

  // Sends a ticker text (CP932) to everyone logged in.
  void SendTickerToAll(std::string_view text);

  // The operator's moderation. Handle names and login IDs are CP932. Kicks
  // and mutes reach the user on whichever process of the world they are.
  std::vector<OnlineUser> OnlineUsers();
  // Ends the session of the user with that handle name; false when no such
  // user is in the world.
  bool Kick(std::string_view handle_name);
  // Refuses the user's chat lines for `minutes` (0 lifts a mute); the user
  // is told once through the ticker. Then `done(false)` when no character
  // has that name, else `done(true)`, on the loop.
  void Mute(std::string_view handle_name, int minutes, std::function<void(bool)> done);
  // Refuses the account's logins for `days` and ends its session; then
  // `done(false)` when no account has that login ID, else `done(true)`.
  void Ban(std::string_view login_id, int days, std::function<void(bool)> done);

  // Whether the store is still working on something asked of it.
  bool StoreJobsPending() const;

  // Serves a connected socket as a new client (every accepted connection
  // comes here), or closes it when there are too many; null then.
  std::shared_ptr<ClientConnection> Welcome(asio::ip::tcp::socket socket);

  void HandleRequest(ClientConnection& connection, std::string_view body) override;
  // A balancer's connection has named the user's address: it is counted
  // against that address's cap, or closed when the address is full.
  void OnPeerAddressKnown(ClientConnection& connection) override;
  void OnConnectionClosed(ClientConnection& connection, const char* reason) override;

 private:
  // A logged-in user and where the server last saw them.
  struct Resident {
    ClientConnection* connection = nullptr;
    // The name the user's chat lines begin with ("handle> typed").
    std::string handle_name;
    int appearance = 0;
    int x = 0;
    int y = 0;
    int map = 0;
    // Cards sent to this user and not yet acknowledged, and of those the
    // ones whose delivery has been written out in full.
    std::set<int> cards_in_delivery;
    std::vector<int> cards_written;
    // With a bus, when this session logged in (see WorldEvent::login).
    std::int64_t login = 0;
    // Steps the user may still take: moves are measured from the last
    // accepted place, and the allowance grows with the time since.
    double steps_allowed = 0;
    std::chrono::steady_clock::time_point steps_counted;
    // The last move was refused as too far.
    bool refusing_moves = false;
  };

  // A user logged in on another process of the bus.
  struct RemoteResident {
    std::string process;
    std::string handle_name;
    int appearance = 0;
    int x = 0;
    int y = 0;
    int map = 0;
    std::int64_t login = 0;
    // The last answer of its process that named it; 0 for none.
    int roster = 0;
  };

  // A card whose header has arrived and whose last piece has not.
  struct PostcardDraft {
    PostcardHeader header;
    std::string message;
  };

  void Accept();
  void RetryAcceptLater(const asio::error_code& error);
  // At the cap in all: closes the oldest connection that has not asked to
  // log in, if any.
  void MakeRoom();
  // Whether `address` already has as many connections as it may.
  bool AddressIsFull(const std::string& address) const;
  // Logs connections closed for the caps, at most once in a while.
  void CountRefusal(const std::string& address);
  void DispatchRequest(ClientConnection& connection, std::string_view body);
  void DispatchWorldRequest(ClientConnection& connection, int user_number, std::string_view body);
  void HandleLoginRequest(ClientConnection& connection, std::string_view fields_text);
  // Looks the login ID up and hands the password to the checker.
  void CheckLogin(ClientConnection& connection, const std::string& login_id,
                  const std::string& password);
  void CheckPassword(ClientConnection& connection, const std::string& login_id,
                     const std::string& password, std::optional<Account> account);
  // A user whose login was accepted and whose arrival waits for the store.
  bool IsArriving(int user_number) const;
  void FinishLogin(ClientConnection* connection, const std::string& login_id,
                   const std::optional<Account>& account, bool password_matches);
  void RefuseLogin(ClientConnection& connection, std::string_view login_id, LoginError error);
  // What the store tells of a login before the newcomer arrives.
  struct ArrivalFacts {
    std::vector<Present> presents;
    bool bonus_paid = false;
    // Why the daily bonus could not be paid; empty when it could.
    std::string bonus_error;
  };
  void Arrive(ClientConnection& connection, const Account& account, const ArrivalFacts& facts);
  // The welcome ticker and, with the day's first login, the daily bonus.
  void SendLoginTicker(ClientConnection& connection, int user_number, const ArrivalFacts& facts);
  // Runs `job` on the store's thread for a request of `connection`, then
  // `done(connection, result)` on the loop; the connection's requests wait
  // meanwhile. A failing job ends the connection, as a failing request does.
  template <typename Job, typename Done>
  void AskStore(ClientConnection& connection, Job job, Done done);
  // A change of the store nobody waits for; a failure is logged as "cannot
  // " + `what`.
  template <typename Job>
  void TellStore(std::string what, Job job);
  // After a store job of the connection: handles the requests that waited,
  // in order, until one of them asks the store again.
  void ReleaseHeldRequests(ClientConnection& connection);
  void Leave(int user_number);
  // Kicks and mutes as every process applies them to its own users.
  void ApplyModeration(const WorldEvent& event);
  // Whether the user may not chat now; tells them so once per mute.
  bool IsMuted(ClientConnection& connection, int user_number);

  void HandleMove(ClientConnection& connection, int user_number, std::string_view text);
  // Whether the resident can have walked to `to` with the steps allowed by
  // now; takes them if so.
  bool TakeSteps(Resident& resident, const Place& to);
  void HandleChat(ClientConnection& connection, int user_number, std::string_view text);
  void HandlePlacePresent(ClientConnection& connection, int user_number, std::string_view text);
  void HandlePickUp(ClientConnection& connection, int user_number, std::string_view text);
  void HandleInventoryRequest(ClientConnection& connection, int user_number, std::string_view text);
  void HandleUseItem(ClientConnection& connection, int user_number, std::string_view text);
  void HandleSellItem(ClientConnection& connection, int user_number, std::string_view text);
  // An "e" or "es" request, when well formed; otherwise it is refused as
  // faulty. Whether the user owns the item is the store's to say.
  std::optional<UseItemRequest> ParseItemRequest(ClientConnection& connection,
                                                 std::string_view text);
  void RefuseWornItem(ClientConnection& connection, std::string_view body);
  void HandleProfileQuery(ClientConnection& connection, std::string_view text);
  void HandleProfileUpdate(ClientConnection& connection, int user_number, std::string_view text);
  void HandlePostcardRequest(ClientConnection& connection, int user_number, std::string_view text);
  void BeginPostcard(ClientConnection& connection, int user_number, std::string_view text);
  void AddPostcardPiece(ClientConnection& connection, int user_number, std::string_view piece,
                        bool last);
  // Stores the card when the sender may send it and the recipient can take
  // it, and answers the sender with the result.
  void PostPostcard(ClientConnection& connection, int sender, PostcardDraft draft);
  void DeliverPostcards(ClientConnection& connection, int user_number);
  // "h5" with the count to a user of this process for whom cards wait.
  void TellWaitingPostcards(int user_number);
  // A request of the user's that came after a delivery was written out
  // shows that the client had it: its cards are marked delivered.
  void AcknowledgeDelivery(int user_number);
  // Sets the user's appearance, stores it and tells the others.
  void ChangeAppearance(int user_number, int appearance);

  // Tells the other users of an event: through the bus when there is one,
  // else at once.
  void Share(const WorldEvent& event);
  // Hands an event to this process's users it concerns.
  void DeliverLocally(const WorldEvent& event);

  // Bus side (game_server_bus.cpp).
  void StartBus(asio::io_context& io);
  void StopBus();
  // Adds the event to the packet of this write interval.
  void Publish(const WorldEvent& event);
  // Hands the packet gathered so far to the bus.
  void SendPacket();
  void OnBusMessage(std::string_view message);
  // Counts a packet of another process as a sign of its life; one heard of
  // for the first time is asked who is on it.
  void NoteProcessHeard(const std::string& process, WorldEvent::Kind first_kind);
  // A message of this process's that the bus could not take.
  void OnUndelivered(std::string_view message);
  void OnRelinked();
  void ApplyOwnEvent(const WorldEvent& event);
  void ApplyRemoteEvent(const std::string& process, const WorldEvent& event);
  // Whether an event about a remote user comes from the process it is on.
  bool IsOnProcess(int user_number, const std::string& process) const;
  // A time for a login here, later than every login heard of.
  std::int64_t NextLoginTime();
  // Takes the session of an arrival or a resident as the user's current one
  // when it logged in later than any other session of the user known here,
  // ending this process's own; false when it is the older one.
  bool TakeRemoteSession(const std::string& process, const WorldEvent& event);
  // Tells this process's users (the user's own new session aside) that a
  // session of the user left.
  void DepartLocally(int user_number);
  // Whether the world, on every process, already holds as many users as
  // it may, not counting `user_number`'s own session.
  bool WorldIsFullFor(int user_number) const;
  // A resident named in an answer: a session new here, or news of where a
  // known one stands and how it looks.
  void ApplyResident(const std::string& process, const WorldEvent& event);
  void AddRemoteResident(const std::string& process, const WorldEvent& event);
  void RemoveRemoteResident(int user_number);
  // Publishes where each of this process's users stands, then the end of
  // the answer.
  void AnswerSnapshotRequest();
  // Publishes where each of this process's users on `map` stands.
  void AnswerMapSnapshotRequest(int map);
  void ScheduleHeartbeat();
  void Heartbeat();
  // Makes the users of processes silent too long depart.
  void DropSilentProcesses();
  // Makes the users of `process` depart; with `named_in`, only those its
  // answer of that number did not name (they left while a link was down).
  void DepartUsersOf(const std::string& process, std::optional<int> named_in = std::nullopt);

  void RefuseFaultyRequest(ClientConnection& connection, std::string_view body, const char* why);
  void SavePosition(int user_number, const Resident& resident);
  void SchedulePositionSave();
  // Deletes the delivered cards older than the retention, now and every
  // hour.
  void DeleteOldPostcards();
  // Writes where the users who moved since the last time stand.
  void SaveMovedPositions();
  // Tells `connection` where each user on `map` but `user_number` stands and
  // how they look.
  void ShowMapTo(ClientConnection& connection, int user_number, int map);

  // Sends `message` to every logged-in user but `sender`; with `map`, only
  // to those standing on it. The frame is encoded once for all of them.
  void SendToOthers(int sender, std::string_view message, std::optional<int> map = std::nullopt);
  // Hands an encoded frame to the users standing on `map`, but `sender`.
  void DeliverToMap(int map, int sender, std::string_view frame);
  // Hands an encoded frame to every logged-in user but `sender`.
  void DeliverToEveryone(int sender, std::string_view frame);

  // Who stands on which map, kept with every arrival, map change and
  // departure.
  void AddToMap(int user_number, const Resident& resident);
  void RemoveFromMap(int user_number, int map);

  ServerOptions options_;
  std::ostream& log_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer accept_retry_timer_;
  std::chrono::milliseconds accept_retry_delay_{0};
  int next_connection_id_ = 1;
  // Writes the connections' queues once per turn of the loop.
  std::shared_ptr<Outbox> outbox_;
  std::set<std::shared_ptr<ClientConnection>> connections_;
  std::map<std::string, std::size_t> connections_per_address_;
  // Connections closed for the caps since the last log line about them.
  int refused_connections_ = 0;
  std::chrono::steady_clock::time_point last_refusal_logged_;
  PasswordChecker password_checker_;
  StoreWorker store_worker_;
  // Connections with store jobs in flight, by connection id, and the
  // requests that wait for them; at most kMostHeldRequests wait.
  struct HeldRequests {
    int store_jobs = 0;
    std::deque<std::string> requests;
  };
  static constexpr std::size_t kMostHeldRequests = 1000;
  std::map<int, HeldRequests> held_requests_;
  // Logins accepted whose arrival waits for the store: user numbers by
  // connection id.
  std::map<int, int> arrivals_;
  // Stands in for the hash of a login ID that has no account.
  std::string unknown_login_id_hash_;
  std::optional<LoginThrottle> own_login_throttle_;
  LoginThrottle& login_throttle_;
  // Logged-in users by user number.
  std::map<int, Resident> residents_;
  // The same users by the map they stand on, in no particular order.
  struct MapResident {
    int user_number = 0;
    ClientConnection* connection = nullptr;
  };
  std::unordered_map<int, std::vector<MapResident>> map_residents_;
  // Cards being sent, by sender.
  std::map<int, PostcardDraft> postcard_drafts_;
  RequestRate cards_sent_;
  asio::steady_timer postcard_cleanup_timer_;
  // Users who moved since their position was last written.
  std::set<int> moved_users_;
  // Muted users, by user number: when the mute ends (by `clock`) and
  // whether the user has been told of it here.
  struct MuteState {
    std::time_t until = 0;
    bool told = false;
  };
  std::map<int, MuteState> mutes_;
  asio::steady_timer position_timer_;

  // Only with a bus: this process's id on it, the users of the others, when
  // each other process was last heard (those taken for dead are forgotten),
  // the latest login time heard of or given, and the number of the last
  // answer to who is where.
  std::string process_id_;
  std::unique_ptr<RedisBus> bus_;
  std::map<int, RemoteResident> remote_residents_;
  std::map<std::string, std::chrono::steady_clock::time_point> processes_heard_;
  std::int64_t latest_login_ = 0;
  int rosters_sent_ = 0;
  asio::steady_timer heartbeat_timer_;
  // Events published since the last packet was sent, and when that was.
  std::string packet_;
  std::chrono::steady_clock::time_point last_packet_sent_;
  bool packet_due_ = false;
  asio::steady_timer publish_timer_;
};

}  // namespace posyvaled
