// Notifications through the desktop's notification service on the session
// bus (org.freedesktop.Notifications).
#pragma once
#include <string_view>

namespace platform {

// Shows a notification of the program with a title and a body (CP932),
// both as plain text. Nothing waits for the service: without a bus or a
// service the notification is dropped.
void ShowDesktopNotice(std::string_view title, std::string_view body);

}  // namespace platform
