/*
 * Runs the login. A modal dialog takes the ID and password; LoginLoop then connects, sends
 * "l<ID>,<password>" and polls for the answer frame. A negative result shows an error and opens
 * the dialog again. An accepted answer is applied in two steps around the update check.
 * AcceptLoginAnswer takes the own place and map and saves the login. TakeOwnCharacter takes the
 * appearance and handle name only when no update ends the client. The last answer and its length
 * stay in LoginAnswer for other code.
 */
#include "client/session/login.h"

#include <cstdio>
#include <cstring>

#include "client/platform/clock.h"
#include "client/platform/files.h"
#include "client/platform/text.h"
#include "client/resources/templates.h"
#include "client/session/connection.h"
#include "client/session/folders.h"
#include "client/session/program.h"
#include "client/session/service.h"
#include "client/session/settings.h"
#include "client/session/wire_fields.h"
#include "client/sidewindows/update.h"
#include "client/world/surfaces.h"
#include "client/world/world_state.h"

SessionIdentityState SessionIdentity;
// Holds first the login request text and then the server's answer, one byte longer than a receive
// buffer.
char LoginAnswer[kReceiveBufferSize + 1];
int LoginAnswerLength = 0;

namespace {

// 20 polls 500 ms apart wait about 10 seconds for the answer.
constexpr int kAnswerPolls = 20;
constexpr unsigned kAnswerPollInterval = 500;
// The answer must carry fields 0 to 6.
constexpr int kLoginAnswerFields = 7;

// One row per known negative result: the message, and optionally a page offered with a Yes/No box.
struct LoginError {
  const char* message;
  const char* page;  // opened on Yes; null: OK button only
  bool community;    // the page is on the community site
};

// Indexed by the negated result.
constexpr LoginError LoginErrorTable[] = {
    {"", nullptr, false},
    {"IDが間違っています。", nullptr, false},
    {"パスワードが間違っています。\n「パスワード忘れ画面」を表示しますか？", "/user.php#lost", true},
    {"", nullptr, false},
    {"", nullptr, false},
    {"キャラクタが作成されていません。\nPosyvaleにログインするためにはPosyvale内で使用するキャラクタの作成があらかじめ必要です。\n「キャラクタ作成画面」を表示しますか？",
     "/usr_login.htm", false},
    {"すでにログインしています。", nullptr, false},
    {"", nullptr, false},
};
// Results from -1 to -7 index the table.
constexpr int kLowestKnownResult = -7;
// The server's answers below the table: its world holds as many users as a
// client can show, and the operator has banned the login ID for a while.
constexpr int kWorldFullResult = -8;
constexpr int kBannedResult = -9;

// -8 and -9 lie below the table, so they must be tested before the generic branch; any other
// result below -7, say -12, is shown with its number in the text.
void ShowLoginError(int result) {
  if (result == kWorldFullResult) {
    platform::MessageBox(MainWindow, "ワールドが満員です。\nしばらくしてからログインしてください。",
                         "ログインエラー", platform::MB_ICONHAND);
    return;
  }
  if (result == kBannedResult) {
    platform::MessageBox(MainWindow,
                         "このIDは運営者によってログインを止められています。\n"
                         "くわしくは運営者にお問い合わせください。",
                         "ログインエラー", platform::MB_ICONHAND);
    return;
  }
  if (result < kLowestKnownResult) {
    char text[96];
    std::snprintf(text, sizeof text, "ログインできませんでした。(エラー番号 %d)", result);
    platform::MessageBox(MainWindow, text, "ログインエラー", platform::MB_ICONHAND);
    return;
  }
  // result lies between -7 and -1 here, so -result indexes the 8 rows within range.
  const LoginError& entry = LoginErrorTable[-result];
  if (!entry.page) {
    platform::MessageBox(MainWindow, entry.message, "ログインエラー", platform::MB_ICONHAND);
    return;
  }
  // With a page the box asks Yes/No, and Yes opens the page on the community site or the service
  // site as the row says.
  if (platform::MessageBox(MainWindow, entry.message, "ログインエラー",
                           platform::MB_YESNO | platform::MB_ICONHAND) == platform::IDYES) {
    platform::OpenInBrowser(entry.community ? CommunityPageUrl(entry.page) : ServicePageUrl(entry.page));
  }
}

// Cuts the name at a whole CP932 character of at most kHandleNameSize - 1 bytes, and zero-fills
// first, so the stored name always ends in a zero byte.
void CopyHandleName(std::string_view name) {
  const std::string_view fitted = platform::Cp932Prefix(name, kHandleNameSize - 1);
  std::memset(OwnAvatar.handle_name, 0, sizeof OwnAvatar.handle_name);
  fitted.copy(OwnAvatar.handle_name, fitted.size());
}

// Waits for the answer frame: up to 20 polls, 500 ms apart.
int AwaitLoginAnswer(char* buffer) {
  // ReceiveMessage reads at most once per call: the prefix takes one call and the body another, so
  // even a prompt answer costs one sleep. A closed connection (0) does not end the polling early.
  for (int poll = 0; poll < kAnswerPolls; ++poll) {
    const int length = ReceiveMessage(buffer);
    if (length > 0) return length;
    platform::SleepMs(kAnswerPollInterval);
  }
  return -1;
}

// The cleanup of every Ended outcome after the dialog: the connection closed and the surfaces
// released.
void EndLogin() {
  CloseConnection();
  ReleaseSurfaces();
}

// Fills the edits from SessionIdentity, so a retry after an error shows the previous entries. Id 1
// confirms, id 2 quits with 2, and the other buttons open web pages and leave the dialog open.
class LoginDialogProc : public platform::DialogProc {
 public:
  void OnInitDialog(platform::WindowHandle dialog) override {
    platform::SetDlgItemText(dialog, resources::kLoginIdEdit, SessionIdentity.login_id);
    platform::SetDlgItemText(dialog, resources::kPasswordEdit, SessionIdentity.password);
    platform::SetFocus(dialog);
  }

  void OnCommand(platform::WindowHandle dialog, int id) override {
    switch (id) {
      case 1: Confirm(dialog); break;
      case 2: platform::EndDialog(dialog, 2); break;
      case resources::kRegisterButton: platform::OpenInBrowser(CommunityPageUrl("/register.php")); break;
      case resources::kLostPasswordButton: platform::OpenInBrowser(CommunityPageUrl("/user.php#lost")); break;
      case resources::kHowToButton: platform::OpenInBrowser(ServicePageUrl("/tsukaikata/index1.htm")); break;
      case resources::kCommunityButton: platform::OpenInBrowser(CommunityPageUrl("/")); break;
      case resources::kHomePageButton: platform::OpenInBrowser(ServicePageUrl("/")); break;
      case resources::kFaqButton: platform::OpenInBrowser(ServicePageUrl("/faq.htm")); break;
      default: break;
    }
  }

 private:
  // Checks in order: empty ID, comma in the ID, empty password, comma in the password. The first
  // failure shows a box and keeps the dialog open. Commas are refused because the request
  // separates ID and password with one. SessionIdentity changes only when every check passes.
  static void Confirm(platform::WindowHandle dialog) {
    const unsigned warn = platform::MB_ICONQUESTION;
    std::string login_id = platform::GetDlgItemText(dialog, resources::kLoginIdEdit, kLoginFieldMax);
    if (login_id.empty()) {
      platform::MessageBox(dialog, "IDが入力されていません。", "確 認", warn);
      return;
    }
    if (!CheckNoComma(dialog, login_id)) return;
    std::string password = platform::GetDlgItemText(dialog, resources::kPasswordEdit, kLoginFieldMax);
    if (password.empty()) {
      platform::MessageBox(dialog, "パスワードが入力されていません。", "確 認", warn);
      return;
    }
    if (!CheckNoComma(dialog, password)) return;
    SessionIdentity.login_id = std::move(login_id);
    SessionIdentity.password = std::move(password);
    platform::EndDialog(dialog, 1);
  }
};

}  // namespace

// Applies an accepted answer up to saving the login; false when it lacks
// fields.
bool AcceptLoginAnswer(const WireFields& fields) {
  if (fields.count < kLoginAnswerFields) return false;
  // The own rectangle spans kOwnAvatarSize from the left and top in fields 4 and 5.
  const std::int32_t left = KeepCoordinate(ReadWireInt(fields.field[4]));
  const std::int32_t top = KeepCoordinate(ReadWireInt(fields.field[5]));
  OwnAvatar.rect = {left, top, left + kOwnAvatarSize, top + kOwnAvatarSize};
  MapNumber = ReadWireInt(fields.field[6]);
  bool saved = WriteSetting("ID", SessionIdentity.login_id);
  // The call comes before && so the password is written even after the ID failed to save. A failed
  // save only warns; the answer is still accepted.
  saved = WriteStoredPassword(SessionIdentity.password) && saved;
  if (!saved) {
    ShowWriteFailure(MainWindow, "ログイン情報を保存できませんでした。次に起動したときには入力し直してください。",
                     SettingsPath());
  }
  return true;
}

// The rest of an accepted answer, once no update ends the client.
void TakeOwnCharacter(const WireFields& fields) {
  // Field 1 is the appearance and field 2 the handle name.
  OwnAvatar.appearance = ReadWireInt(fields.field[1]);
  CopyHandleName(fields.field[2]);
}

int CheckNoComma(platform::WindowHandle owner, std::string_view text) {
  if (text.find(',') == std::string_view::npos) return 1;
  platform::MessageBox(owner, " ' , ' (コンマ)文字は使用出来ません。", "確 認", platform::MB_ICONQUESTION);
  return 0;
}

int LoginDialog(platform::WindowHandle owner) {
  LoginDialogProc proc;
  return platform::DialogBoxModal(resources::LoginDialogTemplate, owner, proc);
}

// The stored ID is cut at a CP932 character boundary to at most kRememberedIdMax bytes.
void LoadRememberedLogin() {
  SessionIdentity.login_id = std::string(platform::Cp932Prefix(ReadSetting("ID"), kRememberedIdMax));
  SessionIdentity.password = ReadStoredPassword();
}

LoginOutcome LoginLoop() {
  char* buffer = LoginAnswer;
  for (;;) {
    // 2 means the user quit the dialog.
    if (LoginDialog(MainWindow) == 2) {
      ReleaseSurfaces();
      return LoginOutcome::Ended;
    }
    // ConnectServer has already shown the failure.
    if (ConnectServer(ServiceHost.c_str(), kGameServerPort) == -1) {
      EndLogin();
      return LoginOutcome::Ended;
    }
    std::snprintf(buffer, sizeof LoginAnswer, "l%s,%s", SessionIdentity.login_id.c_str(),
                  SessionIdentity.password.c_str());
    char request[sizeof LoginAnswer];
    // The request is copied out because buffer is reused as the receive buffer below.
    std::memcpy(request, buffer, sizeof LoginAnswer);
    ReceiveMessage(buffer);
    SendRequest(request);

    const int length = AwaitLoginAnswer(buffer);
    // Stays -1 when no answer arrived, for the readers of LoginAnswerLength.
    LoginAnswerLength = length;
    if (length <= 0) {
      EndLogin();
      platform::MessageBox(MainWindow, "サーバが応答しません。", "エラー", platform::MB_ICONHAND);
      return LoginOutcome::Ended;
    }
    // The first byte is the server's type letter; the fields follow it.
    const WireFields fields = SplitWireFields(std::string_view(buffer + 1, static_cast<std::size_t>(length - 1)));
    // Without fields the result counts as 0, and AcceptLoginAnswer then rejects the answer for
    // lacking fields.
    const int result = fields.count > 0 ? ReadWireInt(fields.field[0]) : 0;
    // Set even for a negative result, which then holds the error code.
    OwnAvatar.user_number = result;
    if (result < 0) {
      CloseConnection();
      ShowLoginError(result);
      continue;
    }
    if (!AcceptLoginAnswer(fields)) {
      CloseConnection();
      platform::MessageBox(MainWindow, "サーバからのログイン応答が不完全です。もう一度ログインしてください。",
                           "ログインエラー", platform::MB_ICONHAND);
      continue;
    }
    // Field 4 names the newest client version; a newer one has been fetched
    // and started, and this client ends.
    if (CheckForUpdate(fields.field[3]) == 1) {
      EndLogin();
      return LoginOutcome::Ended;
    }
    TakeOwnCharacter(fields);
    return LoginOutcome::Accepted;
  }
}

// Both values pass through EscapeForViewer, so a password such as "a&b" travels as "a%26b" and
// cannot end the query early.
std::string LoginPageUrl(std::string_view path) {
  return ServicePageUrl(path) + "?id=" + EscapeForViewer(SessionIdentity.login_id) +
         "&pass=" + EscapeForViewer(SessionIdentity.password);
}
