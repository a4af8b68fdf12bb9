/*
 * Builds throwaway NSS certificate databases for signing tests by running certutil, openssl and
 * pk12util through a shell, and checks signed copies with pdfsig and mutool. The constructor
 * derives a cache key from everything that shapes a database and passes make() to cached_fixture,
 * so a database is rebuilt only when that key changes. A reused copy has the config paths in its
 * pkcs11.txt rewritten to the folder it now sits in. Database-building commands go through run(),
 * which turns any nonzero exit into a test failure and clears ok_. Serial numbers come from
 * next_serial_, offset per database by a process-wide counter.
 */
#include "signing/test_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/fixture_cache.h"

namespace tarvix::testing {

namespace {
// Databases made by this process so far: the next one gets its own CA and its own serial numbers.
int databases_made = 0;

// Shell quoting; the texts of these tests never hold a quote themselves.
std::string q(const std::string& text) { return "'" + text + "'"; }
// Quotes a path by its string form, for use inside shell commands.
std::string q(const std::filesystem::path& path) { return q(path.string()); }
}  // namespace

// Builds a signer certificate with a signing key usage and email protection as its extended usage.
TestCertificate usual_signer(std::string nickname, std::string common_name) {
  return {std::move(nickname), "CN=" + common_name + ",O=Tarvix Tests", "digitalSignature,nonRepudiation",
          "emailProtection"};
}

// Prompt answers go through a file that is rewritten on each call; empty input means no
// redirection. One failed command marks the whole database unusable.
bool TestDatabase::run(const std::string& command, const std::string& input) {
  std::string full = command;
  if (!input.empty()) {
    const auto answers = dir_ / "answers.txt";
    std::ofstream(answers) << input;
    full += " < " + q(answers);
  }
  const CommandResult result = run_command(full);
  if (result.status != 0) {
    ADD_FAILURE() << full << "\n" << result.output;
    ok_ = false;
    return false;
  }
  return true;
}

TestDatabase::TestDatabase(const std::vector<TestCertificate>& certificates, const std::string& password)
    : folder_(dir_ / "nssdb"), next_serial_(100 + 1000 * databases_made) {
  // The ordinal joins the key, so identical certificate lists made twice in one process still get
  // separate databases.
  const int ordinal = databases_made++;
  std::string db = " -d " + q(nss_dir());
  // make() later tests for password.txt to choose between a protected and an empty-password
  // database.
  if (!password.empty()) {
    const auto file = dir_ / "password.txt";
    std::ofstream(file) << password << "\n";
    db += " -f " + q(file);
  }
  // Everything the database is made from. Validity counts from the day it is made, so a day is
  // part of the key; so are this file, which holds the commands, and the certutil that runs them.
  std::ostringstream key;
  key << "certutil " << tool_identity("certutil") << "\nday "
      << std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count()
      << "\ndatabase " << ordinal << "\npassword " << password << "\n";
  for (const TestCertificate& c : certificates) {
    key << "certificate " << c.nickname << "|" << c.subject << "|" << c.key_usage << "|" << c.extended_usage << "|"
        << c.warp_months << "|" << c.valid_months << "|" << c.with_private_key << "\n";
  }
  // Appending this source file means any edit to the commands invalidates cached databases.
  key << std::ifstream(std::filesystem::path(TARVIX_SOURCE_DIR) / "tests/signing/test_database.cpp").rdbuf();
  const std::string made_in = folder_.string();
  ok_ = cached_fixture("nssdb", key.str(), dir_.path(), [&](const std::filesystem::path&) {
    std::ofstream(dir_ / "made-in.txt") << made_in;
    return make(certificates, db);
  });
  if (!ok_) return;
  // Serials that make() would use are skipped even when the database comes from the cache, so
  // later issues here draw fresh numbers.
  next_serial_ += static_cast<int>(certificates.size());
  // A copy names the folder it was made in as the database's own; it names this one.
  std::string origin;
  std::getline(std::ifstream(dir_ / "made-in.txt"), origin);
  // Nothing to rewrite when the database was built in this folder or made-in.txt could not be
  // read.
  if (origin.empty() || origin == made_in) return;
  const auto modules = folder_ / "pkcs11.txt";
  std::stringstream read;
  read << std::ifstream(modules).rdbuf();
  std::string text = read.str();
  const std::string from = "configdir='sql:" + origin + "'";
  const std::string to = "configdir='sql:" + made_in + "'";
  // The search resumes after the inserted text, so a replacement that contains the old path is not
  // rescanned.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  std::ofstream(modules, std::ios::trunc) << text;
  std::ofstream(dir_ / "made-in.txt", std::ios::trunc) << made_in;
}

bool TestDatabase::make(const std::vector<TestCertificate>& certificates, const std::string& db) {
  std::filesystem::create_directories(folder_);
  std::filesystem::create_directories(dir_ / "scratch");
  {
    std::ofstream noise(dir_ / "noise.bin", std::ios::binary);
    // Fixed bytes passed to certutil with -z as key-generation noise, so no interactive randomness
    // prompt appears.
    for (int i = 0; i < 2048; ++i) noise.put(static_cast<char>((i * 7919 + 13) & 0xFF));
  }
  const std::string create =
      std::filesystem::exists(dir_ / "password.txt") ? "certutil -N" + db : "certutil -N --empty-password" + db;
  const std::string scratch = " -d " + q("sql:" + (dir_ / "scratch").string());
  const std::string noise = " -z " + q(dir_ / "noise.bin");
  if (!run(create)) return false;
  // The scratch database holds keys for certificates that must reach the main database without
  // their private key.
  if (!run("certutil -N --empty-password" + scratch)) return false;
  // A CA certificate: basic constraints are only asked interactively (CA: yes, no path length,
  // critical: yes).
  if (!run("certutil -S -n ca -s 'CN=Tarvix Test CA,O=Tarvix Tests' -x -t CT,C,C -k rsa -g 2048 -m 1 -v 120"
           " --keyUsage certSigning,crlSigning -2" + db + noise,
           "y\n\ny\n")) {
    return false;
  }
  // Exports the CA in PEM form to ca_pem() for tools that need the trust root.
  if (!run("certutil -L -n ca -a" + db + " > " + q(ca_pem()))) return false;
  int serial = next_serial_;
  for (const TestCertificate& c : certificates) {
    // Each certificate consumes exactly one serial in either branch, matching the advance the
    // constructor makes.
    std::string options = " -s " + q(c.subject) + " -c ca -t ,, -k rsa -g 2048 -m " +
                          std::to_string(serial++) + " -w " + std::to_string(c.warp_months) + " -v " +
                          std::to_string(c.valid_months);
    if (!c.key_usage.empty()) options += " --keyUsage " + c.key_usage;
    if (!c.extended_usage.empty()) options += " --extKeyUsage " + c.extended_usage;
    if (c.with_private_key) {
      if (!run("certutil -S -n " + q(c.nickname) + options + db + noise)) return false;
      continue;
    }
    // Made with a key in the scratch database, then only the certificate goes over.
    if (!run("certutil -R -a -s " + q(c.subject) + " -k rsa -g 2048 -o " + q(dir_ / "request.pem") +
             scratch + noise)) {
      return false;
    }
    std::string issue = "certutil -C -c ca -a -i " + q(dir_ / "request.pem") + " -o " +
                        q(dir_ / "issued.pem") + " -m " + std::to_string(serial++) + " -w " +
                        std::to_string(c.warp_months) + " -v " + std::to_string(c.valid_months);
    if (!c.key_usage.empty()) issue += " --keyUsage " + c.key_usage;
    if (!c.extended_usage.empty()) issue += " --extKeyUsage " + c.extended_usage;
    if (!run(issue + db)) return false;
    // Only the issued certificate is imported, with empty trust flags, so the main database lacks
    // its private key.
    if (!run("certutil -A -n " + q(c.nickname) + " -t ,, -a -i " + q(dir_ / "issued.pem") + db)) return false;
  }
  return true;
}

// Generates the key and request with openssl, whose string table allows a common name of up to
// 65536 characters. The subject is read from a file through $(cat) so the name is not spliced into
// the command text. The CA issues the certificate, and a PKCS#12 bundle with an empty password
// brings key and certificate into the database; the && chain stops at the first failing step.
bool TestDatabase::add_named_certificate(const std::string& nickname, const std::string& common_name) {
  // openssl keeps names within the usual bounds unless its string table says otherwise; certutil
  // then issues the request as it stands.
  const auto config = dir_ / "openssl.cnf";
  std::ofstream(config) << "openssl_conf = init\n[init]\nstbl_section = strings\n[strings]\n"
                           "commonName = min:1,max:65536\n[req]\ndistinguished_name = dn\n[dn]\n";
  const auto subject = dir_ / "subject.txt";
  std::ofstream(subject) << "/CN=" << common_name;
  const auto key = dir_ / (nickname + ".key.pem");
  const auto request = dir_ / (nickname + ".request.pem");
  const auto certificate = dir_ / (nickname + ".pem");
  const auto bundle = dir_ / (nickname + ".p12");
  const std::string environment = "OPENSSL_CONF=" + q(config) + " ";
  const std::string db = " -d " + q(nss_dir());
  return run(environment + "openssl req -config " + q(config) + " -utf8 -new -newkey rsa:2048 -nodes -keyout " +
             q(key) + " -out " + q(request) + " -subj \"$(cat " + q(subject) + ")\"") &&
         run("certutil -C -c ca -a -i " + q(request) + " -o " + q(certificate) + " -m " +
             std::to_string(next_serial_++) + " -v 12 --keyUsage digitalSignature,nonRepudiation"
             " --extKeyUsage emailProtection" + db) &&
         run(environment + "openssl pkcs12 -export -in " + q(certificate) + " -inkey " + q(key) + " -name " +
             q(nickname) + " -passout pass: -out " + q(bundle)) &&
         run("pk12util -i " + q(bundle) + " -W ''" + db);
}

// Overwrites any earlier value, so the last database used wins for the whole process.
void TestDatabase::use() const { ::setenv("TARVIX_NSSDB", folder_.c_str(), 1); }

// Checks the copy with two independent verifiers: pdfsig judges the signature against this
// database, and mutool confirms the digest and that nothing changed after signing.
void expect_verified_copy(const std::filesystem::path& copy, const TestDatabase& database) {
  SCOPED_TRACE(copy.string());
  const CommandResult pdfsig = run_command("pdfsig -nssdir " + q(database.nss_dir()) + " " + q(copy));
  EXPECT_NE(pdfsig.output.find("Signature is Valid"), std::string::npos) << pdfsig.output;
  EXPECT_EQ(pdfsig.output.find("Signature is Invalid"), std::string::npos) << pdfsig.output;
  const CommandResult mutool = run_command("mutool sign -v " + q(copy));
  EXPECT_EQ(mutool.status, 0) << mutool.output;
  EXPECT_NE(mutool.output.find("The document is unchanged since signing."), std::string::npos) << mutool.output;
  EXPECT_EQ(mutool.output.find("Digest error"), std::string::npos) << mutool.output;
}

}  // namespace tarvix::testing
