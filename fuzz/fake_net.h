// The socket of the fuzz targets: the client's connection reads a byte
// stream held in memory, in pieces of the sizes a real socket could hand
// over, and every send is taken whole.
#pragma once
#include <cstddef>
#include <cstdint>

// Starts a new stream. With whole_reads every read takes as much as fits;
// otherwise piece sizes come from a generator seeded with seed.
void SetFakeServerStream(const std::uint8_t* data, std::size_t size, std::uint16_t seed, bool whole_reads);

// Bytes of the stream not read yet.
std::size_t FakeServerBytesLeft();
