#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace posyvaled {

// Runs the server program with its arguments (without the program name):
//   --db PATH [--address A] [--port P] [--newest-version N]
//       [--welcome-ticker TEXT] [--ticker-stdin]
//       [--http A:P] [--community-http A:P] [--site-url URL]
//       [--community-url URL] [--pictures DIR]
//       [--bus redis[s]://[[USER]:PASSWORD@]HOST[:PORT]] [--idle-timeout SECONDS]
//       [--trusted-proxy A]...
//       [--daily-points N] [--mail-command CMD]
//       serve clients until SIGTERM or SIGINT; TEXT is sent as a ticker to
//       each user after login, with the daily bonus of N points (50) on
//       the day's first login; with --ticker-stdin standard input is the
//       operator's console: /who, /kick HANDLE, /mute HANDLE MINUTES,
//       /ban LOGINID DAYS, and every other line is sent as a ticker to
//       everyone logged in; CMD (run by /bin/sh) sends the community
//       site's password recovery mails, given whole on its standard
//       input; --http and
//       --community-http serve the service and community web sites, which
//       link to each other at --site-url and --community-url (by default
//       "http://" and their listening address) and show the client's
//       pictures from DIR; with --bus the server shares its world with
//       the other servers on that Redis bus (and, to be one world, their
//       store); --idle-timeout ends a connection silent that long (60 s);
//       connections from a --trusted-proxy address, to the game and to
//       the web sites, begin with a PROXY protocol version 2 header naming
//       the user's address
//   --db PATH set-password LOGINID PASSWORD
//       give the account a new password (for users who lost theirs)
//   --db PATH ban LOGINID [--days N]
//   --db PATH unban LOGINID
//       refuse the account's logins for N days (without --days, for good),
//       or let it in again
//   --db PATH reports
//       list the users' reports of other users, oldest first
//   --db PATH add-news TEXT
//   --db PATH remove-news NEWSID
//       add a news entry to the service web site (dated now; prints its id)
//       or take one away
//   --db PATH add-account LOGINID PASSWORD
//       [--handle NAME --appearance N --x X --y Y --map M] [--no-starter-items]
//       add an account and print its user number; the account gets a few
//       starter items unless --no-starter-items is given
//   --db PATH add-item USERNUMBER ITEMCODE
//       give the user an item and print its item id
//   --db PATH set-profile USERNUMBER TEXT
//   --db PATH set-points USERNUMBER N
//   --db PATH set-health USERNUMBER N
//       set the user's profile text (at most 100 bytes of CP932, no comma),
//       points or health (shown to the user divided by 100)
// Arguments are UTF-8; texts are stored as CP932. Returns the exit code.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace posyvaled
