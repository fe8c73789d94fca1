// A session bus of the test's own (dbus-daemon), ended with the object.
#pragma once
#include <sys/types.h>

#include <string>

namespace testsupport {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's address; empty when the daemon could not be started.
  const std::string& Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace testsupport
