/*
 * Runs the postcard send windows: each is a modeless dialog whose recipient list is filled from
 * the friend list and marked with the friends in the world, and whose send button checks the
 * fields and sends the card as a series of requests. Two pieces of state are shared: open_senders
 * holds every window until it is destroyed, and newest_sender holds the one opened last. The reply
 * presets and the result line act only on the newest window. Destruction always passes through
 * SenderProc::OnDestroy, which drops the window from both.
 */
#include "client/community/postcard_send.h"

#include <algorithm>
#include <cstdio>

#include "client/community/friends.h"
#include "client/platform/text.h"
#include "client/resources/postcard_dialog.h"
#include "client/session/connection.h"
#include "client/world/world_state.h"

namespace {

// The reply subject, "Re: " included, is cut by Cp932Prefix to at most this many bytes.
constexpr std::size_t kReplySubjectMax = 63;

// Null before any window opens or once the newest one is gone; an older window still open does not
// take its place.
platform::WindowHandle newest_sender = nullptr;
// Every send window until it goes away, the newest last.
std::vector<platform::WindowHandle> open_senders;

// Shown after the name of a friend whose character is in the world.
constexpr char kOnlineNote[] = "（オンライン）";

// Lowers only ASCII capitals; the byte after a CP932 lead byte is skipped, so a trail byte that
// falls in 'A'..'Z' is left as it is.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(lowered[i]);
    if (platform::IsCp932LeadByte(byte)) {
      // A lead byte as the last byte pushes i past the end, and the loop simply ends.
      ++i;
    } else if (byte >= 'A' && byte <= 'Z') {
      lowered[i] = static_cast<char>(byte - 'A' + 'a');
    }
  }
  return lowered;
}

// A name is marked when a friend listed under it is in the world.
void MarkOnlineFriends(platform::WindowHandle window) {
  const platform::WindowHandle list = platform::GetDlgItem(window, resources::kRecipientList);
  const std::vector<Friend> friends = ReadFriends();
  for (int i = 0; i < platform::GetDropDownCount(list); ++i) {
    const std::string name = platform::GetDropDownEntry(list, i);
    const bool online = std::any_of(friends.begin(), friends.end(), [&](const Friend& listed) {
      return listed.name == name && IsPresent(listed.number);
    });
    // The empty note takes the mark away from a friend who has left the world.
    platform::SetDropDownEntryNote(list, i, online ? kOnlineNote : "");
  }
}

void FillRecipients(platform::WindowHandle window) {
  const platform::WindowHandle list = platform::GetDlgItem(window, resources::kRecipientList);
  // Clearing first keeps a deleted friend from staying in the list.
  platform::ClearDropDownList(list);
  std::vector<std::string> names;
  ListFriends(window, names);
  for (const std::string& name : names) platform::AddDropDownEntry(list, name);
  // Marking needs the entries to exist, so it comes after they are added.
  MarkOnlineFriends(window);
}

void DeleteChosenFriend(platform::WindowHandle window) {
  // The friend is deleted by the text shown in the list, and the list is rebuilt at once.
  DeleteFriend(window, platform::GetDlgItemText(window, resources::kRecipientList, kRecipientMax));
  FillRecipients(window);
}

// After sending only the close button is left; it now reads "終 了".
void LockSentWindow(platform::WindowHandle window) {
  for (int id : {resources::kRecipientList, resources::kSubjectEdit, resources::kMessageEdit,
                 resources::kSendButton}) {
    platform::EnableWindow(platform::GetDlgItem(window, id), false);
  }
  platform::SetDlgItemText(window, platform::IDCANCEL, "終 了");
}

void CloseSender(platform::WindowHandle window) {
  platform::DestroyWindow(window);
  if (window == newest_sender) newest_sender = nullptr;
}

class SenderProc : public platform::DialogProc {
 public:
  void OnInitDialog(platform::WindowHandle dialog) override { FillRecipients(dialog); }
  void OnDestroy(platform::WindowHandle dialog) override {
    std::erase(open_senders, dialog);
    if (dialog == newest_sender) newest_sender = nullptr;
  }

  void OnCommand(platform::WindowHandle dialog, int id) override {
    switch (id) {
      case resources::kSendButton:
        // Only a card that was sent locks the window; after a warning the fields stay editable.
        if (SendPostcard(dialog) == 0) LockSentWindow(dialog);
        break;
      case resources::kDeleteFriendButton:
        DeleteChosenFriend(dialog);
        break;
      case platform::IDCANCEL:
        CloseSender(dialog);
        break;
      default:
        break;
    }
  }
};

SenderProc sender_proc;

}  // namespace

void OpenPostcardSender(platform::WindowHandle owner) {
  // A failed creation sets newest_sender to null, so the presets and the result line do nothing,
  // and nothing is added to open_senders.
  newest_sender = platform::CreateModelessDialog(resources::PostcardDialogTemplate, owner, sender_proc);
  if (newest_sender) open_senders.push_back(newest_sender);
}

void ShowFriendsOnline() {
  for (platform::WindowHandle sender : open_senders) MarkOnlineFriends(sender);
}

platform::WindowHandle GetPostcardSender() { return newest_sender; }

void PresetReplyRecipient(std::string_view handle_name) {
  if (!newest_sender) return;
  const platform::WindowHandle list = platform::GetDlgItem(newest_sender, resources::kRecipientList);
  const std::string wanted = Lowered(handle_name);
  const int count = platform::GetDropDownCount(list);
  int found = -1;
  // The first match wins; with none, found stays -1. An empty handle_name matches the first entry.
  // For example, "Abc" becomes "abc" and matches "ABCD".
  for (int i = 0; i < count && found < 0; ++i) {
    if (Lowered(platform::GetDropDownEntry(list, i)).starts_with(wanted)) found = i;
  }
  platform::SelectDropDownEntry(list, found);
  platform::EnableWindow(list, false);
  platform::ShowWindow(platform::GetDlgItem(newest_sender, resources::kDeleteFriendButton), platform::Show::Hide);
}

void PresetReplySubject(std::string_view subject) {
  if (!newest_sender) return;
  // For example, a 70-byte subject gives 74 bytes here, which are cut to 63.
  const std::string text = "Re: " + std::string(subject);
  platform::SetDlgItemText(newest_sender, resources::kSubjectEdit, platform::Cp932Prefix(text, kReplySubjectMax));
}

std::string SendResultText(int code) {
  switch (code) {
    case 0: return "送信が完了しました。";
    case 1: return "メールの送信に失敗しました。「相手のメールボックスが一杯です。」";
    case 2: return "メールの送信に失敗しました。「送信先ＩＤ該当なし」";
    case 3: return "メールの送信に失敗しました。「ハンドル名、送信先ＩＤ不一致」";
    // Any other code, negative ones included, is shown with its number.
    default: return "メールの送信に失敗しました。「エラー番号 " + std::to_string(code) + "」";
  }
}

void ShowSendResult(int code) {
  if (newest_sender) platform::SetDlgItemText(newest_sender, resources::kSendResultLine, SendResultText(code));
}

const char* CheckPostcard(std::string_view recipient, std::string_view subject, std::string_view message) {
  if (recipient.empty()) return "送信先を選択してください。";
  if (subject.empty()) return "件名を選択してください。";
  if (message.empty()) return "送信メッセージを入力してください。";
  // A message of exactly 800 bytes is refused, and one of 799 bytes passes.
  if (message.size() >= kMessageLimit) return "送信メッセージは、８００文字以内です。";
  return nullptr;
}

// Pieces are cut by bytes: a double-byte character may be split between two
// pieces, and the server joins them byte for byte.
std::vector<std::string> PostcardRequests(int number, std::string_view recipient, std::string_view subject,
                                          std::string_view message) {
  std::vector<std::string> requests;
  requests.push_back("h1" + std::to_string(number) + "," + std::string(recipient) + "," + std::string(subject));
  std::size_t at = 0;
  // Pieces go out while more than kPieceBytes remain, so "h3" is never empty for a checked
  // message. For example, 500 bytes give two "h2" pieces of 240 and an "h3" of 20, and 480 bytes
  // give one "h2" piece and an "h3" of 240.
  for (; message.size() - at > kPieceBytes; at += kPieceBytes) {
    requests.push_back("h2" + std::string(message.substr(at, kPieceBytes)));
  }
  requests.push_back("h3" + std::string(message.substr(at)));
  return requests;
}

// The message is read with its line breaks as CR LF, and they count
// towards its size.
int SendPostcard(platform::WindowHandle window) {
  const std::string recipient = platform::GetDlgItemText(window, resources::kRecipientList, kRecipientMax);
  const std::string subject = platform::GetDlgItemText(window, resources::kSubjectEdit, kSubjectMax);
  // One byte more than the limit, so that a cut before a double-byte
  // character still leaves a too long message at the limit or above.
  const std::string message = platform::GetDlgItemText(window, resources::kMessageEdit, kMessageLimit + 1);
  if (const char* warning = CheckPostcard(recipient, subject, message)) {
    platform::MessageBox(window, warning, "警告", platform::MB_ICONHAND);
    return -1;
  }
  const int number = LookUpFriendNumber(window, recipient);
  for (const std::string& request : PostcardRequests(number, recipient, subject, message)) {
    // The requests go out in order: the header, the pieces, then the last part.
    SendRequest(request.c_str());
  }
  return 0;
}
