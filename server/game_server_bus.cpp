// The game server's side of a bus shared with other processes: publishing
// what its users do, and applying what the bus carries.
#include <random>

#include "game_server.h"
#include "log_text.h"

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
      [this](std::string message) { OnBusMessage(message); },
      [this] { Publish({.kind = WorldEvent::Kind::kSnapshotRequest}); }, log_);
  log_ << "sharing the world on the bus at " << options_.bus->host << ":" << options_.bus->port
       << " as process " << process_id_ << std::endl;
  Publish({.kind = WorldEvent::Kind::kSnapshotRequest});
  ScheduleHeartbeat();
}

void GameServer::StopBus() {
  heartbeat_timer_.cancel();
  // The others see this process's users leave at once rather than after the
  // heartbeats stop.
  for (const auto& [user_number, resident] : residents_) {
    Publish({.kind = WorldEvent::Kind::kDeparture, .sender = user_number, .subject = user_number});
  }
  bus_->Stop();
  remote_residents_.clear();
  processes_heard_.clear();
  processes_dropped_.clear();
}

void GameServer::Publish(const WorldEvent& event) {
  bus_->Publish(EncodeBusMessage(process_id_, event));
}

void GameServer::OnBusMessage(std::string_view message) {
  if (!acceptor_.is_open()) return;  // stopped
  std::optional<BusMessage> decoded = DecodeBusMessage(message);
  if (!decoded) {
    log_ << "bus: malformed message \"" << LogText(message) << "\"" << std::endl;
    return;
  }
  if (decoded->process == process_id_) return ApplyOwnEvent(decoded->event);
  processes_heard_[decoded->process] = std::chrono::steady_clock::now();
  // A process taken for dead that speaks again (its link to the bus was
  // cut for a while) is asked who is on it.
  if (processes_dropped_.erase(decoded->process) != 0) {
    Publish({.kind = WorldEvent::Kind::kSnapshotRequest});
  }
  ApplyRemoteEvent(decoded->process, decoded->event);
}

void GameServer::ApplyOwnEvent(const WorldEvent& event) {
  using Kind = WorldEvent::Kind;
  if (event.kind == Kind::kLogin) {
    auto it = residents_.find(event.subject);
    if (it != residents_.end() && it->second.connection->Id() == event.session) {
      it->second.login_on_bus = true;
    }
    return;
  }
  // A user who logged in on another process since leaving here stays.
  if (event.kind == Kind::kDeparture && remote_residents_.count(event.subject) != 0) return;
  DeliverLocally(event);
}

void GameServer::ApplyRemoteEvent(const std::string& process, const WorldEvent& event) {
  using Kind = WorldEvent::Kind;
  bool about_user = event.subject > 0;
  switch (event.kind) {
    case Kind::kLogin: {
      // A session whose own login came earlier is the older one.
      auto it = residents_.find(event.subject);
      if (it != residents_.end() && it->second.login_on_bus) {
        log_ << "user " << event.subject << " logged in on another process" << std::endl;
        it->second.connection->Close("logged in on another process");
      }
      return;
    }
    case Kind::kSnapshotRequest:
      return AnswerSnapshotRequest();
    case Kind::kHeartbeat:
      return;
    case Kind::kResident:
      // Known already, or a stale answer about a user now here.
      if (remote_residents_.count(event.subject) != 0 || residents_.count(event.subject) != 0) {
        return;
      }
      AddRemoteResident(process, event);
      return DeliverLocally({.kind = Kind::kArrival, .subject = event.subject,
                             .appearance = event.appearance, .x = event.x, .y = event.y,
                             .map = event.map});
    case Kind::kArrival:
      if (about_user) {
        // An older session of a user whose newer one is here.
        if (residents_.count(event.subject) != 0) return;
        AddRemoteResident(process, event);
      }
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
      return DeliverLocally(event);
  }
}

bool GameServer::IsOnProcess(int user_number, const std::string& process) const {
  auto it = remote_residents_.find(user_number);
  return it != remote_residents_.end() && it->second.process == process;
}

void GameServer::AddRemoteResident(const std::string& process, const WorldEvent& event) {
  remote_residents_[event.subject] =
      RemoteResident{process, event.appearance, event.x, event.y, event.map};
  if (options_.roster) options_.roster->Arrive(event.subject, event.text);
}

void GameServer::RemoveRemoteResident(int user_number) {
  if (remote_residents_.erase(user_number) == 0) return;
  // A user who logged in here keeps their place in the roster.
  if (options_.roster && residents_.count(user_number) == 0) options_.roster->Leave(user_number);
}

void GameServer::AnswerSnapshotRequest() {
  for (const auto& [user_number, resident] : residents_) {
    Publish({.kind = WorldEvent::Kind::kResident, .sender = user_number, .subject = user_number,
             .appearance = resident.appearance, .x = resident.x, .y = resident.y,
             .map = resident.map, .text = resident.handle_name});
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
    it = processes_heard_.erase(it);
    processes_dropped_.insert(process);
    log_ << "bus: process " << process << " went silent; its users depart" << std::endl;
    for (auto user = remote_residents_.begin(); user != remote_residents_.end();) {
      if (user->second.process != process) {
        ++user;
        continue;
      }
      int user_number = user->first;
      user = remote_residents_.erase(user);
      if (options_.roster) options_.roster->Leave(user_number);
      DeliverLocally({.kind = WorldEvent::Kind::kDeparture, .subject = user_number});
    }
  }
}

}  // namespace posyvaled
