// MD5 through libcrypto's EVP interface: a maintained digest rather than one of our own.
#include "webserver/services/md5.h"

#include <openssl/evp.h>

#include <cstring>

namespace wssvc {

namespace {

// The digest looked up once: with EVP_md5() alone, libcrypto looks the algorithm up in its
// provider store (under that store's lock) for every digest, and every request digests its
// cookie's token. The method lives as long as the process.
const EVP_MD *md5_method() {
  static EVP_MD *const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return fetched ? fetched : EVP_md5();
}

}  // namespace

void MD5HexBytes(const void *bytes, size_t length, char output[MD5_HEX_SIZE]) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  // EVP_Digest only fails when libcrypto cannot allocate its context; an all-zero text then
  // never matches a real hash, so nobody logs in on a failed digest.
  if (EVP_Digest(bytes, length, digest, &digest_length, md5_method(), nullptr) != 1 ||
      digest_length != 16) {
    std::memset(output, 0, MD5_HEX_SIZE);
    return;
  }
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (unsigned i = 0; i < 16; i++) {
    output[2 * i] = HEX[digest[i] >> 4];
    output[2 * i + 1] = HEX[digest[i] & 0xF];
  }
  output[32] = '\0';
}

void MD5HexString(const char *text, char output[MD5_HEX_SIZE]) {
  MD5HexBytes(text, std::strlen(text), output);
}

}  // namespace wssvc
