// The one door to NSS: the user's certificate database, certificates and their private keys,
// SHA-256, signing, and the check of a detached CMS signature. NSS types stay inside.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "signing/certificate_filter.h"
#include "signing/der.h"
#include "signing/sign_error.h"

namespace tarvix::signing {

// TARVIX_NSSDB when set, else ~/.pki/nssdb: the database browsers and PDF tools share.
std::filesystem::path nss_database_folder();

// Asks the user for a token's password, given the token's name and whether the answer before was
// wrong; nothing when the user cancelled.
using AskPassword = std::function<std::optional<std::string>(const std::string& token, bool wrong)>;

// The passwords of one signing. A token (the database, a card) is asked for at most three times
// in a row, and never again once the user gave it up (cancelled, or answered wrong three times):
// its keys then count as absent. No answer is kept.
class TokenPasswords {
 public:
  static constexpr int kTries = 3;
  explicit TokenPasswords(AskPassword ask) : ask_(std::move(ask)) {}

  // What NSS is told when it needs the token's password; `retry`: the answer before was wrong.
  std::optional<std::string> answer(const std::string& token, bool retry);
  bool cancelled() const { return cancelled_; }
  // The tokens that were answered wrong three times.
  const std::set<std::string>& refused() const { return refused_; }

 private:
  AskPassword ask_;
  std::map<std::string, int> tries_;
  std::set<std::string> given_up_;
  std::set<std::string> refused_;
  bool cancelled_ = false;
};

// A certificate of the database; copies share it. Usable from any thread.
class StoreCertificate {
 public:
  struct Handle;
  explicit StoreCertificate(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

  // The subject's common name, else its unit, organisation or e-mail address; both names without
  // direction controls (without_direction_controls).
  std::string display_name() const;
  std::string issuer_name() const;
  // The end of validity as "YYYY-MM-DD" (UTC).
  std::string valid_until() const;
  DerBytes der() const;
  // Whether the private key is there asks for the token's password when it has one.
  CertificateFacts facts(TokenPasswords* passwords = nullptr) const;

  const Handle& handle() const { return *handle_; }

 private:
  std::shared_ptr<Handle> handle_;
};

// Opens the database once for the process (read-only). A folder that does not exist holds no
// certificate; one NSS cannot open is Refused with NSS's text.
Result<std::vector<StoreCertificate>, SignError> list_store_certificates(TokenPasswords* passwords = nullptr);

// Logs out of every token: a password given for one signing never serves the next.
void log_out_of_tokens();

// The signer's chain as far as the database knows it, signer first; the signer alone when no
// issuer is known. Nothing is fetched from the network.
std::vector<DerBytes> certificate_chain(const StoreCertificate& certificate);

struct KeySignature {
  DerBytes algorithm;  // the AlgorithmIdentifier a SignerInfo names
  DerBytes value;      // the signature bytes
};
// Signs `data` (hashed with SHA-256) with the certificate's private key.
Result<KeySignature, SignError> sign_with_private_key(const StoreCertificate& certificate,
                                                      std::span<const std::uint8_t> data,
                                                      TokenPasswords* passwords = nullptr);

using Sha256 = std::array<std::uint8_t, 32>;
Result<Sha256, SignError> sha256(std::span<const std::span<const std::uint8_t>> parts);

// Decodes a detached CMS signature and checks its first signer over `digest`: the signer must be
// `signer` and the signature must match. No trust decision: the user chose the certificate.
Result<Done, std::string> verify_detached_signature(std::span<const std::uint8_t> blob, const Sha256& digest,
                                                    std::span<const std::uint8_t> signer);

}  // namespace tarvix::signing
