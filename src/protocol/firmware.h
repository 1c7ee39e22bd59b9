// Firmware upload: the loader's answers and the limits of the two waits for
// the logger's loader.
#pragma once

#include <string_view>

namespace kova {

// How long "Update" waits for the loader's prompt after 'e', and the end of
// the upload for the 'M' after "qs", before giving up with a message.
struct UploadWaitLimits {
  int promptMs = 10000;
  int finishMs = 30000;
};

// Tests shorten the waits; UploadWaitLimits{} restores the defaults.
void SetUploadWaitLimitsForTests(UploadWaitLimits limits);

// The loader answers a line with '*' (taken) or '!' (refused). Any other
// byte (CR, LF, noise) is no answer; the first answer byte of a delivery
// decides, further ones are left over from it.
enum class LoaderAnswer { kNone, kTaken, kRefused };
LoaderAnswer ReadLoaderAnswer(std::string_view bytes);

// The upload stops when this many lines in a row are refused.
inline constexpr int kRefusalsToStop = 3;

}  // namespace kova
