#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace kova {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Only when the process has no memory left: nothing to go on with.
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

void Sha256::Finish(unsigned char digest[32]) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
}

}  // namespace kova
