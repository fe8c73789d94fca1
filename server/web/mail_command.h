// Password recovery mails, handed to a command the operator names (say
// "/usr/sbin/sendmail -t"): the server itself speaks to no mail server.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace posyvaled {

// A whole message: headers (the recipient in "To:", the subject encoded
// for mail) and a plain UTF-8 body. `address` must pass IsMailAddress.
std::string FormatMail(std::string_view address, std::string_view subject_utf8,
                       std::string_view body_utf8);

// How long a mail command may take: the web sites serve nothing while one
// runs, and a mail relay that does not answer must not stop them for good.
inline constexpr std::chrono::milliseconds kMailCommandTimeLimit = std::chrono::seconds(20);

// Runs `command` with /bin/sh, the message on its standard input, and
// waits for it. Nothing of the message goes on the command line, and the
// command gets no descriptor of the server's but stdout and stderr. True
// when the command took the whole message and ended with status 0 within
// `time_limit`; past it the command and every process of its group are
// killed, and the answer is false.
bool RunMailCommand(const std::string& command, std::string_view message,
                    std::chrono::milliseconds time_limit = kMailCommandTimeLimit);

}  // namespace posyvaled
