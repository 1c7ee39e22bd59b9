/*
 * Adapts one whole buffer to ReplaceFileWithParts by handing `bytes` over as its single part.
 */
#include <utility>

#include "platform/file_access.h"

namespace kova {

FileResult ReplaceFileWith(const std::filesystem::path& path, std::string_view bytes, bool replace) {
  bool given = false;
  // The first call gives `bytes`, every later call an empty view.
  return ReplaceFileWithParts(
      path, [&] { return std::exchange(given, true) ? std::string_view() : bytes; }, replace);
}

}  // namespace kova
