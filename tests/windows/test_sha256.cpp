// The SHA-256 backend on the system's CNG: the standard's examples, whole
// and in parts that cut the 64-byte blocks anywhere.
#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.h"

namespace {

TEST(Sha256, TheStandardsExamplesWholeAndInParts) {
  const std::string million(1'000'000, 'a');
  const struct {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(kova::Sha256Of(c.bytes), c.digest);
    // 63 and 65 bytes fall just short of and just past a 64-byte block, so pieces end at every
    // offset inside blocks; 1 adds a byte at a time, and 4096 adds many blocks per call.
    for (const size_t part : {size_t{1}, size_t{63}, size_t{65}, size_t{4096}}) {
      kova::Sha256 hash;
      // substr shortens the last piece; the empty input makes no Add call, so a fresh hash's
      // digest must be the empty one.
      for (size_t at = 0; at < c.bytes.size(); at += part) hash.Add(std::string_view(c.bytes).substr(at, part));
      EXPECT_EQ(hash.HexDigest(), c.digest) << "in parts of " << part;
    }
  }
}

}  // namespace
