/*
 * Reads and writes unsigned integers one byte at a time, lowest byte first, so the results do not
 * depend on the host's byte order or on alignment. The write forms fill bytes the caller has
 * already sized, and the append forms grow a vector.
 */
#pragma once
// Little-endian integers, as the song image, WAV files and wave entries store them.
#include <cstdint>
#include <vector>

namespace sp {

inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// The 64-bit forms are two 32-bit halves, with the low half at the lower address.
inline uint64_t readLe64(const uint8_t* p) { return uint64_t(readLe32(p)) | (uint64_t(readLe32(p + 4)) << 32); }
inline void writeLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void writeLe64(uint8_t* p, uint64_t v) {
  writeLe32(p, uint32_t(v));
  writeLe32(p + 4, uint32_t(v >> 32));
}
inline void appendLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  appendLe16(out, v & 0xFFFF);
  appendLe16(out, v >> 16);
}

}  // namespace sp
