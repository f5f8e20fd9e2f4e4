// MD5 through libcrypto's EVP interface: a maintained digest rather than one of our own.
#include "webserver/services/md5.h"

#include <openssl/evp.h>

#include <cstring>

namespace wssvc {

void MD5HexBytes(const void *bytes, size_t length, char output[MD5_HEX_SIZE]) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  // EVP_Digest only fails when libcrypto cannot allocate its context; an all-zero text then
  // never matches a real hash, so nobody logs in on a failed digest.
  if (EVP_Digest(bytes, length, digest, &digest_length, EVP_md5(), nullptr) != 1 ||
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
