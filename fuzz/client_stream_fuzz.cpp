// The client's receiving side fed a server byte stream: the frame reader
// takes it through the socket calls in pieces, the login answer is applied
// as the login does, and every later message goes through the dispatch to
// its handler and the chat log, with a frame drawn after each batch.
//
// Input: two bytes seeding the piece sizes, a flag byte (bit 0: every read
// takes all it can; bit 1: the stream starts after the login, with no login
// answer), then the server's bytes.
//
// Properties: the back buffer is only written inside (AddressSanitizer
// watches it), every coordinate kept stays in the range the drawing code
// computes with, every kept text stays terminated inside its buffer and
// received cards stay within the mailbox's limit.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "client/app/startup.h"
#include "client/community/mailbox.h"
#include "client/session/connection.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/session/settings.h"
#include "client/sidewindows/profile_window.h"
#include "client/world/frame.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"
#include "fuzz/fake_net.h"
#include "fuzz/fuzz_support.h"

namespace {

bool CoordinateKept(std::int32_t value) {
  return value >= -kWorldCoordinateLimit && value <= kWorldCoordinateLimit + kOwnAvatarSize;
}

bool RectKept(const SceneRect& rect) {
  return CoordinateKept(rect.left) && CoordinateKept(rect.top) && CoordinateKept(rect.right) &&
         CoordinateKept(rect.bottom);
}

void CheckWorld() {
  FUZZ_CHECK(RectKept(OwnAvatar.rect));
  FUZZ_CHECK(Terminated(OwnAvatar.handle_name));
  FUZZ_CHECK(Terminated(TickerText.text));
  FUZZ_CHECK(Terminated(ProfileHandleName));
  for (int slot = 0; slot < kAvatarSlots; ++slot) {
    if (AvatarTable.rect[slot].top == 0) continue;
    FUZZ_CHECK(RectKept(AvatarTable.rect[slot]));
    FUZZ_CHECK(Terminated(AvatarTable.balloon_text[slot]));
  }
}

void ClearMailFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(InstallDir + "mail")) {
    std::filesystem::remove(entry.path());
  }
}

void ResetClient() {
  AvatarTable = {};
  OwnAvatar = {};
  TickerText = {};
  MapNumber = 0;
  ClearMailFolder();
}

// The first complete message, as the login waits for it, or 0.
int ReceiveLoginAnswer() {
  for (;;) {
    const std::size_t left = FakeServerBytesLeft();
    const int length = ReceiveMessage(LoginAnswer);
    if (length > 0) return length;
    if (FakeServerBytesLeft() == left) return 0;
  }
}

void ApplyLoginAnswer() {
  const int length = ReceiveLoginAnswer();
  LoginAnswerLength = length;
  if (length <= 0) return;
  const WireFields fields = SplitWireFields(std::string_view(LoginAnswer + 1, static_cast<std::size_t>(length - 1)));
  const int result = fields.count > 0 ? ReadWireInt(fields.field[0]) : 0;
  OwnAvatar.user_number = result;
  if (result >= 0 && AcceptLoginAnswer(fields)) TakeOwnCharacter(fields);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallDir = MakeFuzzInstallDir();
  for (const auto& entry : std::filesystem::directory_iterator(POSYVALE_STAGE_DIR)) {
    if (entry.path().extension() == ".bmp") {
      std::filesystem::create_symlink(entry.path(), InstallDir + entry.path().filename().string());
    }
  }
  SetupSettingsPath();
  if (!InitSurfaces()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint16_t seed = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const std::uint8_t flags = data[2];
  ResetClient();
  SetFakeServerStream(data + 3, size - 3, seed, (flags & 1) != 0);
  FUZZ_CHECK(ConnectServer("127.0.0.1", kGameServerPort) == 0);

  if ((flags & 2) == 0) ApplyLoginAnswer();
  CheckWorld();
  // A frame is drawn whenever bytes were taken; the tick's time budget
  // may end a batch early, so reading goes on while bytes are taken.
  for (;;) {
    const std::size_t left = FakeServerBytesLeft();
    const bool more_waiting = HandleArrivedMessages();
    CheckWorld();
    const bool progressed = FakeServerBytesLeft() != left;
    if (progressed) {
      RenderFrame(OwnAvatar.rect.left, OwnAvatar.rect.top, OwnAvatar.rect.right, OwnAvatar.rect.bottom);
    }
    if (!more_waiting && !progressed) break;
  }
  FUZZ_CHECK(StoredCardCount() <= kMaxStoredCards);
  CloseConnection();
  return 0;
}
