// Digests of data blocks by the algorithms XISF names for its checksums (SHA-1, SHA-2 and
// SHA-3), through OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBlockHash {
 public:
  TBlockHash();
  ~TBlockHash();
  TBlockHash(const TBlockHash&) = delete;
  TBlockHash& operator=(const TBlockHash&) = delete;

  // Starts a digest by the algorithm's XISF name: "sha-1" or "sha1", "sha-256" or "sha256",
  // "sha-512" or "sha512", "sha3-256", "sha3-512" (any case). False for another name.
  bool Start(const std::string& algorithm);
  // The digest's length in bytes once started.
  size_t Size() const;
  void Add(const void* data, size_t size);
  std::vector<uint8_t> Finish();

 private:
  struct TState;
  std::unique_ptr<TState> State;
};
