// Throw-away NSS databases for the signing tests, made with certutil in a temporary folder: a
// test CA and certificates signed by it, each with the usages a test needs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/pdf_fixtures.h"

namespace tarvix::testing {

struct TestCertificate {
  std::string nickname;
  std::string subject;          // e.g. "CN=Tarvix Test Signer,O=Tarvix Tests"
  std::string key_usage;        // certutil --keyUsage words; empty: no extension
  std::string extended_usage;   // certutil --extKeyUsage words; empty: no extension
  int warp_months = 0;          // start of validity relative to now
  int valid_months = 24;
  bool with_private_key = true;
};

class TestDatabase {
 public:
  // Creates the database with its CA and `certificates`, protected by `password` unless it is
  // empty; fails the test when certutil fails. Each database of a process has a CA and keys of
  // its own; the n-th database of every test process with the same certificates is the same one,
  // made once a day and copied (tests/support/fixture_cache.h).
  explicit TestDatabase(const std::vector<TestCertificate>& certificates, const std::string& password = {});
  // Adds a certificate of the CA with its key, whose subject is only the common name: any UTF-8
  // text of any length without "/" (certutil refuses names longer than 64 characters, so openssl
  // makes the request). digitalSignature + nonRepudiation, e-mail protection.
  bool add_named_certificate(const std::string& nickname, const std::string& common_name);
  // Makes it the database the program uses (TARVIX_NSSDB).
  void use() const;

  const std::filesystem::path& folder() const { return folder_; }
  std::string nss_dir() const { return "sql:" + folder_.string(); }
  // The CA certificate as PEM, for openssl.
  std::filesystem::path ca_pem() const { return dir_ / "ca.pem"; }
  bool ok() const { return ok_; }

 private:
  bool run(const std::string& command, const std::string& input = {});
  // Makes the database with certutil in dir_; false when a command failed.
  bool make(const std::vector<TestCertificate>& certificates, const std::string& db);
  TempDir dir_;
  std::filesystem::path folder_;
  int next_serial_;  // serial numbers of this database's certificates, none shared with another one
  bool ok_ = true;
};

// Checks a signed copy with two verifiers of its own: pdfsig, which trusts the database's CA, must
// find every signature valid, and mutool must find the digest of each matching the document.
void expect_verified_copy(const std::filesystem::path& copy, const TestDatabase& database);

// The usual signer: digitalSignature + nonRepudiation, e-mail protection.
TestCertificate usual_signer(std::string nickname = "signer", std::string common_name = "Tarvix Test Signer");

}  // namespace tarvix::testing
