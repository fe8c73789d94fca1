// Password recovery mails, handed to a command the operator names (say
// "/usr/sbin/sendmail -t"): the server itself speaks to no mail server.
#pragma once

#include <string>
#include <string_view>

namespace posyvaled {

// A whole message: headers (the recipient in "To:", the subject encoded
// for mail) and a plain UTF-8 body. `address` must pass IsMailAddress.
std::string FormatMail(std::string_view address, std::string_view subject_utf8,
                       std::string_view body_utf8);

// Runs `command` with /bin/sh, the message on its standard input, and
// waits for it. Nothing of the message goes on the command line. True when
// the command took the whole message and ended with status 0.
bool RunMailCommand(const std::string& command, std::string_view message);

}  // namespace posyvaled
