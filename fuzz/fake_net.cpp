/*
 * Replaces the platform socket calls with a byte stream held in memory. SetFakeServerStream points
 * at the bytes and resets the read position and the piece generator; TcpRecv hands the bytes out,
 * and FakeServerBytesLeft lets a caller see whether a read took anything. Connect, send, wait and
 * close all report success without doing anything, and any name resolves to the same fixed
 * address.
 */
#include "fuzz/fake_net.h"

#include "client/platform/net.h"

namespace {

const std::uint8_t* stream_data = nullptr;
std::size_t stream_size = 0;
std::size_t stream_read = 0;
// Generator state, replaced by the seed on every SetFakeServerStream so each stream's pieces start
// alike.
std::uint32_t piece_state = 1;
bool whole = true;

constexpr platform::SocketHandle kFakeSocket = 3;

// A small linear congruential generator: the same seed gives the same
// pieces, so every finding can be replayed.
std::size_t NextPieceLimit(std::size_t capacity) {
  piece_state = piece_state * 1103515245u + 12345u;
  // Always 1..capacity, never 0: with capacity 10 and (piece_state >> 16) equal to 23, the limit
  // is 1 + 3 = 4.
  return 1 + (piece_state >> 16) % capacity;
}

}  // namespace

void SetFakeServerStream(const std::uint8_t* data, std::size_t size, std::uint16_t seed, bool whole_reads) {
  stream_data = data;
  stream_size = size;
  stream_read = 0;
  piece_state = seed;
  whole = whole_reads;
}

std::size_t FakeServerBytesLeft() { return stream_size - stream_read; }

namespace platform {

SocketHandle TcpSocketCreate() { return kFakeSocket; }

bool ParseDottedIpv4(const char*, std::uint32_t* address) {
  *address = 0x0100007f;
  return true;
}

bool ResolveIpv4(const char*, std::uint32_t* address) { return ParseDottedIpv4(nullptr, address); }

bool TcpConnect(SocketHandle, std::uint32_t, int, int) { return true; }

bool TcpSetNonBlocking(SocketHandle) { return true; }

long TcpSend(SocketHandle, const char*, std::size_t length) { return static_cast<long>(length); }

bool TcpWaitWritable(SocketHandle, int) { return true; }

// At the end of the stream nothing is waiting: the server stays connected.
long TcpRecv(SocketHandle, char* buffer, std::size_t capacity) {
  const std::size_t left = stream_size - stream_read;
  // Zero capacity is answered like an empty stream, so NextPieceLimit below never gets a capacity
  // of 0.
  if (left == 0 || capacity == 0) return -1;
  std::size_t take = capacity < left ? capacity : left;
  if (!whole) {
    // take is at least 1 here, since left and capacity are both nonzero.
    const std::size_t limit = NextPieceLimit(take);
    if (limit < take) take = limit;
  }
  for (std::size_t i = 0; i < take; ++i) buffer[i] = static_cast<char>(stream_data[stream_read + i]);
  stream_read += take;
  return static_cast<long>(take);
}

void TcpShutdown(SocketHandle) {}

void TcpClose(SocketHandle) {}

}  // namespace platform
