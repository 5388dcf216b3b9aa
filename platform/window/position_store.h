// Where a window keeps its bounds between runs, by key: nothing for the empty
// key, an ini file beside the program for "name.ini\section", the user's
// settings store otherwise.
#ifndef VISTAMORPH_PLATFORM_WINDOW_POSITION_STORE_H_
#define VISTAMORPH_PLATFORM_WINDOW_POSITION_STORE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vistamorph::window {

enum class PositionStoreKind : uint8_t { kNone, kIniFile, kUserSettings };

PositionStoreKind PositionStoreKindOf(const std::string& key);

struct StoredBounds {
  std::optional<int32_t> left;
  std::optional<int32_t> top;
  std::optional<int32_t> width;
  std::optional<int32_t> height;
};

// The ini file's path and section for an ini-style key.
std::string IniFileForKey(const std::string& key);
std::string IniSectionForKey(const std::string& key);

void SaveBounds(const std::string& key, int32_t left, int32_t top,
                int32_t width, int32_t height);
// Each value that is present.
StoredBounds LoadBounds(const std::string& key);

}  // namespace vistamorph::window

#endif  // VISTAMORPH_PLATFORM_WINDOW_POSITION_STORE_H_
