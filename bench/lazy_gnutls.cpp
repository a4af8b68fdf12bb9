// The crypto functions the PDF library's archive calls, loaded from the crypto library the first
// time one is called rather than when the program starts. Linking the crypto library outright
// loads it and eight libraries below it, and runs its set-up, at every start: about as long as a
// third of the redaction job, for a job that needs crypto only on an encrypted file, which it
// refuses. The functions called are the library's own, with the same arguments; a library that
// cannot be loaded ends the program, as the loader would have ended it at start.
#include <dlfcn.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* crypto_library() {
  static void* const library = [] {
    void* handle = ::dlopen("libgnutls.so.30", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "redact_process: %s\n", ::dlerror());
      std::abort();
    }
    return handle;
  }();
  return library;
}

template <typename Function>
Function* crypto_function(const char* name) {
  void* found = ::dlsym(crypto_library(), name);
  if (found == nullptr) {
    std::fprintf(stderr, "redact_process: %s\n", ::dlerror());
    std::abort();
  }
  return reinterpret_cast<Function*>(found);
}

}  // namespace

// Each function finds the library's own once, then calls it.
#define TARVIX_LAZY(name) static auto* const real = crypto_function<decltype(::name)>(#name)

extern "C" {

int gnutls_cipher_init(gnutls_cipher_hd_t* handle, gnutls_cipher_algorithm_t cipher, const gnutls_datum_t* key,
                       const gnutls_datum_t* iv) {
  TARVIX_LAZY(gnutls_cipher_init);
  return real(handle, cipher, key, iv);
}

int gnutls_cipher_encrypt2(gnutls_cipher_hd_t handle, const void* text, size_t textlen, void* ciphertext,
                           size_t ciphertextlen) {
  TARVIX_LAZY(gnutls_cipher_encrypt2);
  return real(handle, text, textlen, ciphertext, ciphertextlen);
}

int gnutls_cipher_decrypt2(gnutls_cipher_hd_t handle, const void* ciphertext, size_t ciphertextlen, void* text,
                           size_t textlen) {
  TARVIX_LAZY(gnutls_cipher_decrypt2);
  return real(handle, ciphertext, ciphertextlen, text, textlen);
}

void gnutls_cipher_deinit(gnutls_cipher_hd_t handle) {
  TARVIX_LAZY(gnutls_cipher_deinit);
  real(handle);
}

size_t gnutls_cipher_get_key_size(gnutls_cipher_algorithm_t algorithm) {
  TARVIX_LAZY(gnutls_cipher_get_key_size);
  return real(algorithm);
}

int gnutls_hash_init(gnutls_hash_hd_t* dig, gnutls_digest_algorithm_t algorithm) {
  TARVIX_LAZY(gnutls_hash_init);
  return real(dig, algorithm);
}

int gnutls_hash(gnutls_hash_hd_t handle, const void* text, size_t textlen) {
  TARVIX_LAZY(gnutls_hash);
  return real(handle, text, textlen);
}

void gnutls_hash_deinit(gnutls_hash_hd_t handle, void* digest) {
  TARVIX_LAZY(gnutls_hash_deinit);
  real(handle, digest);
}

int gnutls_rnd(gnutls_rnd_level_t level, void* data, size_t len) {
  TARVIX_LAZY(gnutls_rnd);
  return real(level, data, len);
}

const char* gnutls_strerror(int error) {
  TARVIX_LAZY(gnutls_strerror);
  return real(error);
}

}  // extern "C"
