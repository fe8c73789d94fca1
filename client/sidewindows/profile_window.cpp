/*
 * Shows one user's profile in a modeless dialog. ToggleProfileWindow sends a "q" query and opens
 * the window, and HandleProfileMessage fills it when the comma-separated answer arrives.
 * ProfileProc handles the buttons: OK stores the text of the own profile, the community page opens
 * in the browser, and friend registration and the ignore switch apply to other users.
 * ProfileUserNumber, ProfileHandleName and profile_window are shared by all of these.
 * KeepProfileWindow keeps the friend registration's message owner in step with the window.
 */
#include "client/sidewindows/profile_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/community/friends.h"
#include "client/community/ignore_list.h"
#include "client/community/mailbox.h"
#include "client/platform/files.h"
#include "client/platform/text.h"
#include "client/resources/profile_dialog.h"
#include "client/session/connection.h"
#include "client/session/folders.h"
#include "client/session/login.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/session/wire_fields.h"
#include "client/world/world_state.h"

// Set before the query is sent, so OnInitDialog, the answer and every button refer to the same
// user.
int ProfileUserNumber = 0;
// Filled from the answer and passed to RegisterFriend; empty until the answer came.
char ProfileHandleName[kProfileHandleNameSize] = {};

namespace {

constexpr std::size_t kProfileTextMax = 127;
constexpr std::size_t kPointsMax = 31;
constexpr int kProfileFields = 4;

platform::WindowHandle profile_window = nullptr;

// The open profile window also owns the messages of the friend registration.
void KeepProfileWindow(platform::WindowHandle window) {
  profile_window = window;
  SetFriendRegistrationOwner(window);
}

// Room for a request one byte too long, so that the length tells.
constexpr std::size_t kUpdateBufferSize = kMaxProfileRequest + 2;

// Builds "u" into request and returns the length the whole request needs.
int FormatProfileUpdate(char (&request)[kUpdateBufferSize], int user_number, std::string_view profile_text,
                        std::string_view points) {
  // snprintf returns the length the whole request needs, not what fit, so callers compare it with
  // kMaxProfileRequest; it is negative on a format error.
  return std::snprintf(request, sizeof request, "u%d,%.*s,%.*s", user_number,
                       static_cast<int>(profile_text.size()), profile_text.data(), static_cast<int>(points.size()),
                       points.data());
}

bool IsOwnProfile() { return ProfileUserNumber == OwnAvatar.user_number; }

void CloseProfileWindow() {
  platform::DestroyWindow(profile_window);
  // With the handle cleared, ShowProfileFriendState and HandleProfileMessage return at once.
  KeepProfileWindow(nullptr);
}

void ShowControl(platform::WindowHandle dialog, int id, bool shown) {
  platform::ShowWindow(platform::GetDlgItem(dialog, id), shown ? platform::Show::Normal : platform::Show::Hide);
}

// OK on the own profile stores the text; false keeps the window open.
bool StoreOwnProfile(platform::WindowHandle dialog) {
  std::string text = platform::GetDlgItemText(dialog, resources::kProfileTextEdit, kProfileTextMax);
  if (text.empty()) text = kNoProfileText;
  // The text goes into a comma-separated request, where a comma would start another field.
  if (!CheckNoComma(dialog, text)) return false;
  const std::string points = platform::GetDlgItemText(dialog, resources::kProfilePointsEdit, kPointsMax);
  char request[kUpdateBufferSize];
  // Checked here so that the user is told and the window stays open. SendProfileUpdate repeats the
  // check on its own.
  if (FormatProfileUpdate(request, OwnAvatar.user_number, text, points) > kMaxProfileRequest) {
    platform::MessageBox(dialog, "プロファイルが長すぎます。短くしてください。", "確 認",
                         platform::MB_ICONEXCLAMATION);
    return false;
  }
  SendProfileUpdate(OwnAvatar.user_number, text, points);
  return true;
}

void OpenCommunityPage(platform::WindowHandle dialog) {
  char path[64];
  std::snprintf(path, sizeof path, "/userinfo.php?uid=%d", ProfileUserNumber);
  if (!platform::OpenInBrowser(CommunityPageUrl(path))) {
    platform::MessageBox(dialog, "ブラウザの起動に失敗しました。", "エラー", platform::MB_ICONHAND);
  }
}

void RegisterShownFriend(platform::WindowHandle dialog) {
  // A result of 1 is reported as already registered; in every case the title is refreshed.
  if (RegisterFriend(ProfileHandleName, ProfileUserNumber) == 1) {
    platform::MessageBox(dialog, "既に登録されています。", "確　認", platform::MB_ICONEXCLAMATION);
  }
  ShowProfileFriendState();
}

void ShowIgnoreState(platform::WindowHandle dialog) {
  platform::SetDlgItemText(dialog, resources::kIgnoreButton,
                           IsIgnored(ProfileUserNumber) ? "無視をやめる" : "無視する");
}

// Takes effect at once: the user's balloon vanishes and their postcards
// leave (or come back to) an open mailbox list. The name kept with the
// number is the one this window shows, empty before the answer came.
void ToggleIgnoreShownUser(platform::WindowHandle dialog) {
  const std::string name = platform::GetDlgItemText(dialog, resources::kProfileHandleEdit, kIgnoredNameMax);
  const bool ignore = !IsIgnored(ProfileUserNumber);
  const bool saved = SetIgnored(ProfileUserNumber, name, ignore);
  // Balloons are hidden only when ignoring starts.
  if (ignore) HideBalloonsOf(ProfileUserNumber);
  RefreshMailboxList();
  ShowIgnoreState(dialog);
  // The ignore state is already changed in memory, even when the file could not be saved.
  if (!saved) {
    ShowWriteFailure(dialog, "無視リストを保存できませんでした。次に起動したときには元に戻ります。",
                     IgnoreListPath());
  }
}

class ProfileProc : public platform::DialogProc {
 public:
  void OnInitDialog(platform::WindowHandle dialog) override {
    const bool own = IsOwnProfile();
    ShowControl(dialog, resources::kRegisterFriendButton, !own);
    ShowControl(dialog, resources::kIgnoreButton, !own);
    ShowIgnoreState(dialog);
    for (int id : {resources::kProfilePointsEdit, resources::kProfileHealthEdit, resources::kProfilePointsLabel,
                   resources::kProfileHealthLabel}) {
      ShowControl(dialog, id, own);
    }
    if (!own) platform::SetEditReadOnly(platform::GetDlgItem(dialog, resources::kProfileTextEdit), true);
    // Kept here as well as after creation: ShowProfileFriendState returns early without a handle,
    // and CreateModelessDialog has not returned yet.
    KeepProfileWindow(dialog);
    ShowProfileFriendState();
  }

  void OnCommand(platform::WindowHandle dialog, int id) override {
    switch (id) {
      case platform::IDOK:
        // A refused store returns without closing, so the user can correct the text.
        if (IsOwnProfile() && !StoreOwnProfile(dialog)) return;
        CloseProfileWindow();
        break;
      case resources::kCommunityPageButton:
        OpenCommunityPage(dialog);
        break;
      case resources::kRegisterFriendButton:
        RegisterShownFriend(dialog);
        break;
      case resources::kIgnoreButton:
        ToggleIgnoreShownUser(dialog);
        break;
      default:
        break;
    }
  }
};

ProfileProc profile_proc;

}  // namespace

platform::WindowHandle GetProfileWindow() { return profile_window; }

void ShowProfileFriendState() {
  if (!profile_window) return;
  const std::vector<Friend> friends = ReadFriends();
  const bool listed = std::any_of(friends.begin(), friends.end(),
                                  [](const Friend& entry) { return entry.number == ProfileUserNumber; });
  std::string title = "プロファイル";
  // Only a listed friend gets the online or offline mark in the title.
  if (listed) title += IsPresent(ProfileUserNumber) ? "　友達（オンライン）" : "　友達（オフライン）";
  platform::SetWindowText(profile_window, title);
}

void ToggleProfileWindow(platform::WindowHandle owner, int user_number) {
  // An open window closes whatever user is asked for, so the same call opens and closes it.
  if (profile_window) {
    CloseProfileWindow();
    return;
  }
  if (user_number == 0) return;
  ProfileUserNumber = user_number;
  // Any nonzero result counts as a failed send, and no window is opened.
  if (SendProfileQuery(user_number) != 0) {
    platform::MessageBox(owner, "情報の問合せに失敗しました。", "エラー", platform::MB_ICONHAND);
    return;
  }
  KeepProfileWindow(platform::CreateModelessDialog(resources::ProfileDialogTemplate, owner, profile_proc));
  platform::ShowWindow(profile_window, platform::Show::Normal);
  CenterWindow(profile_window, -50, -300);
}

// Fields that the message lacks stay empty.
void HandleProfileMessage(char* text) {
  if (!profile_window) return;
  // The fields are taken in this order: handle, profile text, points, health.
  const WireFields fields = SplitWireFields(text, kProfileFields);
  std::string_view field[kProfileFields];
  for (int i = 0; i < fields.count; ++i) field[i] = fields.field[i];
  // Cut to fit the buffer with its terminator, without splitting a double-byte character.
  const std::string_view handle = platform::Cp932Prefix(field[0], kProfileHandleNameSize - 1);
  // A message without fields leaves the name empty: nothing to copy from.
  handle.copy(ProfileHandleName, handle.size());
  ProfileHandleName[handle.size()] = '\0';

  platform::SetDlgItemText(profile_window, resources::kProfileTextEdit, field[1]);
  platform::SetDlgItemText(profile_window, resources::kProfileHandleEdit, field[0]);
  if (!IsOwnProfile()) {
    // Other users' points and health are not shown; placeholders fill the fields.
    platform::SetDlgItemText(profile_window, resources::kProfilePointsEdit, "^^");
    platform::SetDlgItemText(profile_window, resources::kProfileHealthEdit, "^^");
    return;
  }
  platform::SetDlgItemText(profile_window, resources::kProfilePointsEdit, field[2]);
  // Integer division by 100, so a field of 12345 shows "123". An empty field stays empty rather
  // than showing 0.
  const std::string health = field[3].empty() ? std::string() : std::to_string(ReadWireInt(field[3]) / 100);
  platform::SetDlgItemText(profile_window, resources::kProfileHealthEdit, health);
}

int SendProfileQuery(int user_number) {
  char request[kMaxProfileRequest + 1];
  std::snprintf(request, sizeof request, "q%d", user_number);
  return SendRequest(request);
}

int SendProfileUpdate(int user_number, std::string_view profile_text, std::string_view points) {
  char request[kUpdateBufferSize];
  const int length = FormatProfileUpdate(request, user_number, profile_text, points);
  // A format error or an over-long request returns -1 and sends nothing.
  if (length < 0 || length > kMaxProfileRequest) return -1;
  return SendRequest(request);
}
