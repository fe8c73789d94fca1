// A received message as the desktop notification decision reads it, with a
// world, a friends list and an ignore list in place.
//
// Input: the message text (cut at its first zero byte, as the frame reader
// leaves it).
//
// Properties: a notice has a title and a body; a mention's body is the
// chat line of the message itself.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/app/desktop_notices.h"
#include "client/community/ignore_list.h"
#include "client/session/program.h"
#include "client/world/world_state.h"
#include "fuzz/fuzz_support.h"

namespace {

void Arrive(const char* text) {
  char buffer[64];
  std::strcpy(buffer, text);
  HandleArrivalMessage(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallDir = MakeFuzzInstallDir();
  WriteWholeFile(InstallDir + "mail/Friend.dat", "Taro,12\r\nMean,14\r\n\x82\xcd\x82\xc8,20\r\n");
  WriteWholeFile(InstallDir + "mail/Ignore.dat", "Mean,14\r\n");
  LoadIgnoreList();
  OwnAvatar.user_number = 7;
  std::strcpy(OwnAvatar.handle_name, "Hana");
  Arrive("12,3,100,200,0");
  Arrive("14,3,100,200,0");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string message(reinterpret_cast<const char*>(data), size);
  message.resize(std::strlen(message.c_str()));
  const std::optional<DesktopNotice> notice = NoticeForMessage(message.c_str(), NoticeSwitches{}, 60000);
  if (!notice) return 0;
  FUZZ_CHECK(!notice->title.empty() && !notice->body.empty());
  if (message.starts_with('c')) FUZZ_CHECK(std::string_view(message).find(notice->body) != std::string_view::npos);
  return 0;
}
