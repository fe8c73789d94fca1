// What the two web sites share: the store (a connection of their own), the
// form tokens, the wrong-password throttle and the sites' addresses. Used
// only on the web sites' thread.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "auth/failure_throttle.h"
#include "game/online_roster.h"
#include "store/store.h"
#include "web/form_tokens.h"
#include "web/site_forms.h"
#include "web/site_http.h"
#include "web/site_pages.h"

namespace posyvaled {

struct SiteOptions {
  // Full addresses of the two sites' roots, without a trailing "/"; a site
  // links to the other only when its address is known.
  std::string service_url;
  std::string community_url;
  // An installation of the client, whose item icons ("icon/3.ico",
  // "icon/i3.ico") are served under "/picture/"; none when empty.
  std::string pictures_folder;
  // Sends the password recovery mails (run by /bin/sh, the mail on its
  // standard input); without one the sites send no mail.
  std::string mail_command;
  // How users reach the operator (a mail or web address), shown where a
  // user cannot go on alone; none when empty.
  std::string contact;
};

// Right passwords signed in with lately, kept as keyed hashes: the viewer
// signs in with every page, and a slow hash for each would hold the sites'
// only thread for tens of milliseconds a page. A hash is taken over the
// stored password hash too, so a new password ends the old one's entry.
class RecentSignIns {
 public:
  RecentSignIns();

  bool Knows(const Account& account, std::string_view password, long long now) const;
  void Remember(const Account& account, std::string_view password, long long now);

 private:
  struct Entry {
    std::string digest;
    long long remembered = 0;
  };

  std::string Digest(const Account& account, std::string_view password) const;

  std::array<unsigned char, 32> key_;
  std::unordered_map<int, Entry> entries_;
};

struct SiteContext {
  // Opens the sites' own connection to the store at `location` (an SQLite
  // file or a postgresql:// URI), which says in `log` when its link to the
  // database was lost and when it is back. `throttle` is shared with the
  // game server.
  SiteContext(const std::string& location, const OnlineRoster* roster, SiteOptions options,
              LoginThrottle& throttle, std::ostream* log = nullptr);

  std::unique_ptr<SiteStore> store;
  FormTokens tokens;
  LoginThrottle& throttle;
  // Stands in for the hash of a login ID that has no account, so that an
  // unknown ID takes as long to refuse as a wrong password.
  std::string unknown_login_id_hash;
  // Right passwords per account, so that one account cannot keep the sites'
  // only thread busy for everyone.
  RequestRate sign_ins;
  // New accounts per address.
  RequestRate sign_ups;
  // Recovery mails and uses of recovery links, per address and per login
  // ID, and reports per reporting account.
  RequestRate recoveries;
  RequestRate reports;
  RecentSignIns recent_sign_ins;
  const OnlineRoster* roster;
  SiteOptions options;
  // Seconds since the epoch; tests may set their own clock.
  std::function<long long()> now = [] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
  };
};

// The fields of a request: the query of a GET, the form body of a POST.
// Empty when they cannot be read.
std::optional<FormFields> RequestFields(const HttpRequest& request);

// Checks the login ID and password against the store, throttled as the
// game's logins are (per address and per login ID from that address), and
// refuses right passwords of an account that signs in too often. The
// account, or the page that refuses.
std::variant<Account, HttpReply> SignIn(SiteContext& site, const HttpRequest& request,
                                        const std::string& login_id, const std::string& password);

// A hidden form field; `value` is CP932.
std::string HiddenField(std::string_view name, std::string_view value);
// The token field of a form made for `purpose` and `subject`.
std::string TokenField(SiteContext& site, std::string_view purpose, std::string_view subject);
bool TokenAccepted(SiteContext& site, const FormFields& fields, std::string_view purpose,
                   std::string_view subject);
// Uses up the form's token when it is valid and was not used before, on
// whichever process of the sites.
TokenUse UseToken(SiteContext& site, const FormFields& fields, std::string_view purpose,
                  std::string_view subject);
// Whether the form's token was used already, valid or not.
bool TokenWasUsed(SiteContext& site, const FormFields& fields);
// A "303 See Other" to `target` on the same site: the answer to a form that
// changed something, so that Reload and Back show the result again
// without sending the form twice.
HttpReply RedirectReply(const std::string& target);

// "/picture/N.ico" answers with an installed icon; empty for any other
// path.
std::optional<HttpReply> PictureReply(const SiteContext& site, const HttpRequest& request);
// An <img> of a character picture when pictures are served.
std::string CharacterImage(const SiteContext& site, int appearance);

// The characters a browser could not send in Shift_JIS and wrote as
// numeric character references ("&#128512;") into a CP932 text: each once,
// as UTF-8, in the order typed; empty when there are none. A reference to
// a character CP932 holds was typed as it stands and is not counted.
std::string CharactersOutsideCp932(std::string_view text);

// Checks a text typed into a form: no character the browser could not send,
// at most `max_bytes` of printable CP932, and without a comma when
// `no_comma`. The problem in Japanese, naming the characters that cannot be
// kept, or empty.
std::string TextProblem(std::string_view text, std::size_t max_bytes, bool no_comma);

// The pages of a site by path, given the request and its fields.
using SitePages = std::function<HttpReply(const HttpRequest&, const FormFields&)>;
// A site's handler: an installed picture, or the page `pages` gives for the
// request's fields (a page saying so when they cannot be read), in the
// site's frame.
HttpHandler SiteHandler(SiteContext& site, SiteFrame frame, SitePages pages);

HttpHandler ServiceSiteHandler(SiteContext& site);
HttpHandler CommunitySiteHandler(SiteContext& site);

}  // namespace posyvaled
