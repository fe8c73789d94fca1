// Loopback addresses of the test process's own. Every test process claims a
// block 127.A.B.0/24 (A from 1 to 254) that no other process on the machine
// holds at the same time, so servers of tests running side by side (or of
// several checkouts' test runs) can all listen on their fixed ports without
// taking each other's address. 127.0.x.y stays free for client sources and
// for the loopback services of the machine.
#pragma once

#include <string>

namespace testsupport {

// "127.A.B.<host>" in this process's block; `host` from 1 to 254.
std::string LoopbackAddress(int host);

}  // namespace testsupport
