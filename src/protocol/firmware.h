// Firmware upload: the limits of the two waits for the logger's loader.
#pragma once

namespace kova {

// How long "Update" waits for the loader's prompt after 'e', and the end of
// the upload for the 'M' after "qs", before giving up with a message.
struct UploadWaitLimits {
  int promptMs = 10000;
  int finishMs = 30000;
};

// Tests shorten the waits; UploadWaitLimits{} restores the defaults.
void SetUploadWaitLimitsForTests(UploadWaitLimits limits);

}  // namespace kova
