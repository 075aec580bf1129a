#include "files/BlockHash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <new>

struct TBlockHash::TState {
  EVP_MD_CTX* Context = nullptr;
  const EVP_MD* Method = nullptr;
  ~TState() { EVP_MD_CTX_free(Context); }
};

TBlockHash::TBlockHash() = default;
TBlockHash::~TBlockHash() = default;

bool TBlockHash::Start(const std::string& algorithm) {
  std::string name = algorithm;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const EVP_MD* method = nullptr;
  if (name == "sha-1" || name == "sha1") method = EVP_sha1();
  else if (name == "sha-256" || name == "sha256") method = EVP_sha256();
  else if (name == "sha-512" || name == "sha512") method = EVP_sha512();
  else if (name == "sha3-256") method = EVP_sha3_256();
  else if (name == "sha3-512") method = EVP_sha3_512();
  if (!method) return false;
  auto state = std::make_unique<TState>();
  state->Context = EVP_MD_CTX_new();
  if (!state->Context) throw std::bad_alloc();
  // A library configured without the algorithm (a FIPS-only one, say) cannot take it.
  if (EVP_DigestInit_ex(state->Context, method, nullptr) != 1) return false;
  state->Method = method;
  State = std::move(state);
  return true;
}

size_t TBlockHash::Size() const {
  return State ? static_cast<size_t>(EVP_MD_get_size(State->Method)) : 0;
}

void TBlockHash::Add(const void* data, size_t size) {
  if (State && size > 0) EVP_DigestUpdate(State->Context, data, size);
}

std::vector<uint8_t> TBlockHash::Finish() {
  if (!State) return {};
  std::vector<uint8_t> digest(static_cast<size_t>(EVP_MAX_MD_SIZE));
  unsigned int n = 0;
  EVP_DigestFinal_ex(State->Context, digest.data(), &n);
  digest.resize(n);
  State.reset();
  return digest;
}
