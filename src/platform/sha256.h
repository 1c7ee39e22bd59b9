// SHA-256 of bytes given a part at a time, by the system's own implementation
// (one backend per OS: sha256_posix.cpp OpenSSL's libcrypto, sha256_win.cpp
// the Windows CNG), which uses the processor's SHA instructions where it has
// them: the digest of a 3 MB data file is most of the time it takes to read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kova {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(std::string_view bytes);
  // The digest of everything added, as 64 lower-case hex digits; the object
  // is done with after it.
  std::string HexDigest();

 private:
  void Finish(unsigned char digest[32]);  // the backend's end

  struct State;
  std::unique_ptr<State> state_;
};

// The digest of bytes given at once.
std::string Sha256Of(std::string_view bytes);

}  // namespace kova
