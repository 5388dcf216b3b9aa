// Little-endian fields of picture files and DIB headers, read and written
// byte by byte so that alignment and the host's byte order never matter.
#ifndef VISTAMORPH_PLATFORM_GFX_BYTES_H_
#define VISTAMORPH_PLATFORM_GFX_BYTES_H_

#include <cstdint>

namespace vistamorph {

inline uint16_t Load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}
inline int32_t Load32s(const uint8_t* p) {
  return static_cast<int32_t>(Load32(p));
}
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace vistamorph

#endif  // VISTAMORPH_PLATFORM_GFX_BYTES_H_
