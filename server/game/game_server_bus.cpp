// The game server's side of a bus shared with other processes: publishing
// what its users do, and applying what the bus carries.
#include <algorithm>
#include <random>
#include <tuple>
#include <utility>

#include "base/log_text.h"
#include "game/game_server.h"

namespace posyvaled {
namespace {

// The channel every process of one world publishes on and listens to.
constexpr char kWorldChannel[] = "posyvale.world";

// An id unlikely to be any other process's, now or before.
std::string NewProcessId() {
  std::random_device random;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  std::string id;
  for (int i = 0; i < 16; ++i) id += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(random)];
  return id;
}

}  // namespace

void GameServer::StartBus(asio::io_context& io) {
  process_id_ = NewProcessId();
  bus_ = std::make_unique<RedisBus>(
      io, *options_.bus, kWorldChannel,
      RedisBus::Handlers{.receive = [this](std::string message) { OnBusMessage(message); },
                         .undelivered = [this](std::string message) { OnUndelivered(message); },
                         .relinked = [this] { OnRelinked(); }},
      log_);
  log_ << "sharing the world on the bus at " << options_.bus->host << ":" << options_.bus->port
       << " as process " << process_id_ << std::endl;
  Publish({.kind = WorldEvent::Kind::kSnapshotRequest});
  ScheduleHeartbeat();
}

void GameServer::StopBus() {
  heartbeat_timer_.cancel();
  publish_timer_.cancel();
  // The others see this process's users leave at once rather than after the
  // heartbeats stop.
  for (const auto& [user_number, resident] : residents_) {
    Publish({.kind = WorldEvent::Kind::kDeparture, .sender = user_number, .subject = user_number});
  }
  SendPacket();
  bus_->Stop();
  remote_residents_.clear();
  processes_heard_.clear();
}

void GameServer::Publish(const WorldEvent& event) {
  if (packet_.empty()) packet_ = StartPacket(process_id_);
  AppendToPacket(packet_, process_id_, event);
  if (packet_due_) return;
  // One packet per write interval at most: what happens meanwhile joins it.
  // An event after a quiet interval leaves at the end of this turn.
  packet_due_ = true;
  publish_timer_.expires_at(last_packet_sent_ + options_.write_interval);
  publish_timer_.async_wait([this](const asio::error_code& error) {
    if (error || !acceptor_.is_open()) return;
    packet_due_ = false;
    SendPacket();
  });
}

void GameServer::SendPacket() {
  if (packet_.empty()) return;
  last_packet_sent_ = std::chrono::steady_clock::now();
  bus_->Publish(std::exchange(packet_, std::string()));
}

void GameServer::OnBusMessage(std::string_view message) {
  if (!acceptor_.is_open()) return;  // stopped
  std::optional<BusPacket> packet = DecodeBusPacket(message);
  if (!packet || packet->events.empty()) {
    log_ << "bus: malformed message \"" << LogText(message) << "\"" << std::endl;
    return;
  }
  bool own = packet->process == process_id_;
  if (!own) NoteProcessHeard(packet->process, packet->events.front().kind);
  for (const PackedEvent& packed : packet->events) {
    // Nobody here is told of a map where none of this process's users
    // stands, so its events are not even read; a user who enters it learns
    // where the others there stand from their processes' answers.
    if (packed.scope != kEveryMap && !map_residents_.contains(packed.scope)) continue;
    std::optional<BusMessage> decoded = DecodeBusMessage(packed.message);
    if (!decoded || EventScope(decoded->event) != packed.scope) {
      log_ << "bus: malformed message \"" << LogText(packed.message) << "\"" << std::endl;
      return;
    }
    if (own) {
      ApplyOwnEvent(decoded->event);
    } else {
      latest_login_ = std::max(latest_login_, decoded->event.login);
      ApplyRemoteEvent(packet->process, decoded->event);
    }
  }
}

void GameServer::NoteProcessHeard(const std::string& process, WorldEvent::Kind first_kind) {
  bool known = processes_heard_.contains(process);
  processes_heard_[process] = std::chrono::steady_clock::now();
  // A process not heard before, or heard again after it was taken for dead
  // (its link to the bus was cut for a while), is asked who is on it. One
  // that opens with a request of its own is starting (and has no users) or
  // has just made its link again (and names its users right after).
  if (!known && first_kind != WorldEvent::Kind::kSnapshotRequest) {
    Publish({.kind = WorldEvent::Kind::kSnapshotRequest});
  }
}

void GameServer::OnUndelivered(std::string_view message) {
  if (!acceptor_.is_open()) return;  // stopped
  // No other process heard of it; this process's users still learn what
  // their neighbours here did, in the order they did it.
  std::optional<BusPacket> packet = DecodeBusPacket(message);
  if (!packet) return;
  for (const PackedEvent& packed : packet->events) {
    if (std::optional<BusMessage> decoded = DecodeBusMessage(packed.message)) {
      ApplyOwnEvent(decoded->event);
    }
  }
}

void GameServer::OnRelinked() {
  if (!acceptor_.is_open()) return;  // stopped
  // What the others published while the link was down did not reach this
  // process, and what it published may not have reached them: it asks who
  // is where and tells where its own users stand. Both answers name every
  // user with their login time, so a user left with two sessions (one
  // login was lost on the way) keeps only the later one.
  Publish({.kind = WorldEvent::Kind::kSnapshotRequest});
  AnswerSnapshotRequest();
}

void GameServer::ApplyOwnEvent(const WorldEvent& event) {
  // The user logged in on another process since: what this older session
  // did comes too late for anyone.
  if (event.subject > 0 && remote_residents_.contains(event.subject)) return;
  DeliverLocally(event);
}

void GameServer::ApplyRemoteEvent(const std::string& process, const WorldEvent& event) {
  using Kind = WorldEvent::Kind;
  bool about_user = event.subject > 0;
  switch (event.kind) {
    case Kind::kSnapshotRequest:
      return AnswerSnapshotRequest();
    case Kind::kMapSnapshotRequest:
      return AnswerMapSnapshotRequest(event.map);
    case Kind::kHeartbeat:
      return;
    case Kind::kResident:
      return ApplyResident(process, event);
    case Kind::kRosterEnd:
      return DepartUsersOf(process, event.roster);
    case Kind::kArrival:
      // An older session of a user whose newer one is known stays unseen.
      if (about_user && !TakeRemoteSession(process, event)) return;
      return DeliverLocally(event);
    case Kind::kDeparture:
      if (about_user) {
        // The user may be on another process by now.
        if (!IsOnProcess(event.subject, process)) return;
        RemoveRemoteResident(event.subject);
      }
      return DeliverLocally(event);
    case Kind::kMove:
    case Kind::kMapChange:
    case Kind::kAppearance:
    case Kind::kChat: {
      // Dropped when the session is not the user's current one.
      if (!IsOnProcess(event.subject, process)) return;
      RemoteResident& resident = remote_residents_.at(event.subject);
      if (event.kind == Kind::kAppearance) {
        resident.appearance = event.appearance;
      } else if (event.kind != Kind::kChat) {
        resident.x = event.x;
        resident.y = event.y;
        resident.map = event.map;
      }
      return DeliverLocally(event);
    }
    case Kind::kTicker:
    case Kind::kKick:
    case Kind::kMute:
    case Kind::kPostcard:
      return DeliverLocally(event);
  }
}

bool GameServer::IsOnProcess(int user_number, const std::string& process) const {
  auto it = remote_residents_.find(user_number);
  return it != remote_residents_.end() && it->second.process == process;
}

std::int64_t GameServer::NextLoginTime() {
  auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Later than every login this process has heard of, even when its clock
  // is behind the others': a login made after hearing of another is the
  // later one everywhere, whatever the clocks say. Logins no process heard
  // of before the other (one was lost with a link) are told apart by the
  // clocks.
  latest_login_ = std::max(latest_login_ + 1, static_cast<std::int64_t>(now.count()));
  return latest_login_;
}

bool GameServer::TakeRemoteSession(const std::string& process, const WorldEvent& event) {
  // Every process compares the same (login time, process id) pairs, so all
  // keep the same session whichever login they heard of first, or heard
  // of at all; the process id settles equal times.
  auto is_later_than = [&](std::int64_t login, const std::string& other_process) {
    return std::tie(event.login, process) > std::tie(login, other_process);
  };
  auto remote = remote_residents_.find(event.subject);
  if (remote != remote_residents_.end() &&
      !is_later_than(remote->second.login, remote->second.process)) {
    return false;
  }
  bool replaces = remote != remote_residents_.end();
  auto local = residents_.find(event.subject);
  if (local != residents_.end()) {
    if (!is_later_than(local->second.login, process_id_)) return false;
    log_ << "user " << event.subject << " logged in on another process" << std::endl;
    // Leaves at once; its departure, coming back from the bus after the
    // user is known on the other process, is kept from this process's
    // users, who are told of it below.
    local->second.connection->Close("logged in on another process");
    replaces = true;
  }
  // The users here see the older session leave before the newer one
  // arrives: a client shown a second arrival would keep two of the user.
  if (replaces) DepartLocally(event.subject);
  AddRemoteResident(process, event);
  return true;
}

void GameServer::DepartLocally(int user_number) {
  DeliverLocally({.kind = WorldEvent::Kind::kDeparture, .sender = user_number,
                  .subject = user_number});
}

void GameServer::ApplyResident(const std::string& process, const WorldEvent& event) {
  using Kind = WorldEvent::Kind;
  auto known = remote_residents_.find(event.subject);
  if (known == remote_residents_.end() || known->second.process != process ||
      known->second.login != event.login) {
    if (!TakeRemoteSession(process, event)) return;
    return DeliverLocally({.kind = Kind::kArrival, .subject = event.subject,
                           .appearance = event.appearance, .x = event.x, .y = event.y,
                           .map = event.map});
  }
  // A session known here: its moves and looks may have been lost with a
  // link, and the answer tells where it stands now.
  RemoteResident& resident = known->second;
  // An answer about one map leaves the users it names in the last full
  // answer they were named in.
  if (event.roster != 0) resident.roster = event.roster;
  WorldEvent news{.sender = event.subject, .subject = event.subject, .x = event.x, .y = event.y,
                  .map = event.map};
  if (event.map != resident.map) {
    news.kind = Kind::kMapChange;
    DeliverLocally(news);
  } else if (event.x != resident.x || event.y != resident.y) {
    news.kind = Kind::kMove;
    DeliverLocally(news);
  }
  if (event.appearance != resident.appearance) {
    news.kind = Kind::kAppearance;
    news.appearance = event.appearance;
    DeliverLocally(news);
  }
  resident.appearance = event.appearance;
  resident.x = event.x;
  resident.y = event.y;
  resident.map = event.map;
}

void GameServer::AddRemoteResident(const std::string& process, const WorldEvent& event) {
  remote_residents_[event.subject] = RemoteResident{process,    event.text,  event.appearance,
                                                    event.x,    event.y,     event.map,
                                                    event.login, event.roster};
  if (options_.roster) options_.roster->Arrive(event.subject, event.text);
}

void GameServer::RemoveRemoteResident(int user_number) {
  if (remote_residents_.erase(user_number) == 0) return;
  // A user who logged in here keeps their place in the roster.
  if (options_.roster && residents_.count(user_number) == 0) options_.roster->Leave(user_number);
}

void GameServer::DepartUsersOf(const std::string& process, std::optional<int> named_in) {
  for (auto user = remote_residents_.begin(); user != remote_residents_.end();) {
    if (user->second.process != process || (named_in && user->second.roster == *named_in)) {
      ++user;
      continue;
    }
    int user_number = user->first;
    user = remote_residents_.erase(user);
    if (options_.roster) options_.roster->Leave(user_number);
    DeliverLocally({.kind = WorldEvent::Kind::kDeparture, .subject = user_number});
  }
}

void GameServer::AnswerSnapshotRequest() {
  // Numbered, so that those who hear it can tell which of this process's
  // users it left out: the users who left while a link was down.
  int roster = ++rosters_sent_;
  for (const auto& [user_number, resident] : residents_) {
    Publish({.kind = WorldEvent::Kind::kResident, .sender = user_number, .subject = user_number,
             .appearance = resident.appearance, .x = resident.x, .y = resident.y,
             .map = resident.map, .roster = roster, .login = resident.login,
             .text = resident.handle_name});
  }
  Publish({.kind = WorldEvent::Kind::kRosterEnd, .roster = roster});
}

void GameServer::AnswerMapSnapshotRequest(int map) {
  for (const auto& [user_number, resident] : residents_) {
    if (resident.map != map) continue;
    Publish({.kind = WorldEvent::Kind::kResident, .sender = user_number, .subject = user_number,
             .appearance = resident.appearance, .x = resident.x, .y = resident.y,
             .map = resident.map, .login = resident.login, .text = resident.handle_name});
  }
}

void GameServer::ScheduleHeartbeat() {
  heartbeat_timer_.expires_after(options_.limits.idle_timeout / 4);
  heartbeat_timer_.async_wait([this](const asio::error_code& error) {
    if (error || !acceptor_.is_open()) return;
    Heartbeat();
    ScheduleHeartbeat();
  });
}

void GameServer::Heartbeat() {
  Publish({.kind = WorldEvent::Kind::kHeartbeat});
  DropSilentProcesses();
}

void GameServer::DropSilentProcesses() {
  auto now = std::chrono::steady_clock::now();
  auto silence_limit = options_.limits.idle_timeout / 2;
  for (auto it = processes_heard_.begin(); it != processes_heard_.end();) {
    if (now - it->second < silence_limit) {
      ++it;
      continue;
    }
    const std::string process = it->first;
    // Forgotten: a process that restarts comes back under a new id, and
    // one that speaks again under this id is asked who is on it.
    it = processes_heard_.erase(it);
    log_ << "bus: process " << process << " went silent; its users depart" << std::endl;
    DepartUsersOf(process);
  }
}

}  // namespace posyvaled
