/*
 * Wraps NSS behind one process-wide session. open_database initialises NSS read-only on the chosen
 * database folder under a timed mutex, and the entry points that need NSS here (listing
 * certificates, hashing, checking a signature) call it first. Certificates leave as
 * StoreCertificate values sharing a reference-counted NSS certificate, which the other functions
 * use to read names, dates, chains and private keys. Token passwords reach NSS through a callback
 * that forwards to the TokenPasswords object passed with each call, which counts tries and
 * remembers refusals per token. Signatures are made with SHA-256 over RSA or EC keys and checked
 * as detached CMS.
 */
#include "signing/nss_store.h"
#include "base/internal_texts.h"

#include <cert.h>
#include <certdb.h>
#include <cms.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <prtime.h>
#include <secerr.h>
#include <secoid.h>
#include <sechash.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/file_io.h"

namespace tarvix::signing {

// Owns one NSS certificate reference, shared by every copy of a StoreCertificate, so the reference
// is released when the last copy goes.
struct StoreCertificate::Handle {
  CERTCertificate* cert = nullptr;
  ~Handle() {
    if (cert) CERT_DestroyCertificate(cert);
  }
};

namespace {

// Reads the error NSS last set on this thread, so it must run right after the failing call, before
// another NSS call changes it.
std::string nss_error_text() {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(PORT_GetError()));
  return texts::nss_error_text(hex);
}

SignError refused() { return sign_error(SignErrorKind::Refused, nss_error_text()); }

// The single NSS context of the process and the folder it was opened on; the mutex guards opening
// and switching it.
struct NssSession {
  std::timed_mutex mutex;
  NSSInitContext* context = nullptr;
  std::filesystem::path folder;
};

NssSession& session() {
  // A function-local static, built on first use and initialised once even under concurrent first
  // calls.
  static NssSession instance;
  return instance;
}

// NSS asks here for a token's password, with the TokenPasswords of the call that needed it (none:
// the key stays locked rather than NSS asking on a terminal). NSS wipes and frees the copy.
char* token_password(PK11SlotInfo* slot, PRBool retry, void* argument) {
  // `argument` is the password argument given to the NSS call that needed the password, the
  // TokenPasswords of that call; returning null makes NSS treat the key as locked.
  auto* passwords = static_cast<TokenPasswords*>(argument);
  if (!passwords) return nullptr;
  const char* name = PK11_GetTokenName(slot);
  std::optional<std::string> answer = passwords->answer(name ? name : "", retry == PR_TRUE);
  if (!answer) return nullptr;
  char* copy = PORT_Strdup(answer->c_str());
  // Wipes this side's copy of the answer before the string is freed.
  explicit_bzero(answer->data(), answer->size());
  return copy;
}

// The files NSS opens in the folder, journals included: SQLite opens a journal left behind to
// roll it back. Each must be a regular file, opened here without waiting: NSS opens them with a
// plain open(), and a FIFO under one of these names would block it, and every later signing
// behind the session lock, forever.
constexpr std::array<std::string_view, 7> kDatabaseFiles = {
    "cert9.db", "key4.db", "pkcs11.txt", "cert9.db-journal", "key4.db-journal", "cert9.db-wal", "key4.db-wal"};

// Stops at the first name that is present but not acceptable; the error names the file and what
// went wrong.
Result<Done, SignError> check_database_files(const std::filesystem::path& folder) {
  for (std::string_view name : kDatabaseFiles) {
    const auto file = folder / name;
    auto opened = open_regular_file(file);
    if (opened.ok()) continue;
    const ReadFailure& failure = opened.error();
    // A file that is not there is NSS's business: it reads what it finds.
    if (failure.step == ReadStep::Open && failure.error == ENOENT) continue;
    return fail(sign_error(SignErrorKind::Refused, texts::database_file_refused_text(file.string(), describe(failure))));
  }
  return Done{};
}

// A job that waits longer than this for the session is told so rather than left waiting: a
// session held this long is stuck in NSS, and the user can at least read why nothing happens.
constexpr auto kSessionWait = std::chrono::seconds(60);

Result<Done, SignError> open_database() {
  NssSession& nss = session();
  // Waits at most kSessionWait for a concurrent open or switch to finish; the lock is released
  // when this returns.
  std::unique_lock lock(nss.mutex, kSessionWait);
  if (!lock.owns_lock()) return fail(sign_error(SignErrorKind::Refused, std::string(texts::kDatabaseBusy)));
  const auto folder = nss_database_folder();
  // Already open on the same folder: nothing to do, so repeated calls are cheap.
  if (nss.context) {
    if (folder == nss.folder) return Done{};
    // Another database was asked for (tests switch between them): certificates of the old one
    // still alive keep NSS busy, and then the old database stays.
    if (NSS_ShutdownContext(nss.context) != SECSuccess) return fail(refused());
    nss.context = nullptr;
  }
  std::error_code error;
  // No database file yet (nothing was ever imported): no certificate, rather than NSS's error.
  if (!std::filesystem::exists(folder / "cert9.db", error)) return fail(sign_error(SignErrorKind::NoCertificate));
  if (auto checked = check_database_files(folder); !checked) return checked;
  const std::string config = "sql:" + folder.string();
  // Read-only and without loading the built-in root module; the three empty strings are the
  // certificate prefix, key prefix and module database name.
  nss.context = NSS_InitContext(config.c_str(), "", "", "", nullptr,
                                NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
  if (!nss.context) return fail(refused());
  // From here on, each password NSS needs is asked through token_password.
  PK11_SetPasswordFunc(token_password);
  nss.folder = folder;
  return Done{};
}

std::optional<DerBytes> extension_value(CERTCertificate* cert, SECOidTag tag) {
  SECItem item{siBuffer, nullptr, 0};
  // Nothing when the certificate lacks the extension; otherwise the raw extension value, copied
  // before NSS's buffer is freed (PR_FALSE: the item itself lives on the stack).
  if (CERT_FindCertExtension(cert, tag, &item) != SECSuccess) return std::nullopt;
  DerBytes value(item.data, item.data + item.len);
  SECITEM_FreeItem(&item, PR_FALSE);
  return value;
}

// Takes an NSS-allocated string, copies it and frees it with PORT_Free; a null pointer gives an
// empty string.
std::string owned_text(char* text) {
  if (!text) return {};
  std::string out(text);
  PORT_Free(text);
  return out;
}

std::span<const std::uint8_t> item_bytes(const SECItem& item) { return {item.data, item.len}; }

}  // namespace

std::optional<std::string> TokenPasswords::answer(const std::string& token, bool retry) {
  // A token given up during this signing is never asked again.
  if (given_up_.contains(token)) return std::nullopt;
  // The per-token count is created at zero on first use.
  int& tries = tries_[token];
  if (!retry) tries = 0;  // a new login: the count starts again
  // Trace: a first request with retry false sets the count to 0 and the answer makes it 1; two
  // wrong answers raise it to 3, and the next retry then gives up and marks the token refused, so
  // the user is asked three times.
  if (tries >= kTries) {
    given_up_.insert(token);
    refused_.insert(token);
    return std::nullopt;
  }
  // A missing ask function is treated like the user cancelling.
  auto typed = ask_ ? ask_(token, retry) : std::nullopt;
  if (!typed) {
    given_up_.insert(token);
    cancelled_ = true;
    return std::nullopt;
  }
  ++tries;
  return typed;
}

std::filesystem::path nss_database_folder() {
  // An empty TARVIX_NSSDB counts as unset; without HOME the path is the relative ".pki/nssdb".
  if (const char* chosen = std::getenv("TARVIX_NSSDB"); chosen && *chosen) return chosen;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".pki" / "nssdb";
}

std::string StoreCertificate::display_name() const {
  CERTName* subject = &handle_->cert->subject;
  // The first non-empty of common name, unit and organisation wins, then the e-mail address; each
  // NSS string is freed through owned_text.
  for (auto get : {CERT_GetCommonName, CERT_GetOrgUnitName, CERT_GetOrgName}) {
    if (std::string name = without_direction_controls(owned_text(get(subject))); !name.empty()) return name;
  }
  return without_direction_controls(owned_text(CERT_GetCertEmailAddress(subject)));
}

std::string StoreCertificate::issuer_name() const {
  CERTName* issuer = &handle_->cert->issuer;
  for (auto get : {CERT_GetCommonName, CERT_GetOrgUnitName, CERT_GetOrgName}) {
    if (std::string name = without_direction_controls(owned_text(get(issuer))); !name.empty()) return name;
  }
  // Empty when the issuer has none of the three names.
  return {};
}

std::string StoreCertificate::valid_until() const {
  PRTime begin = 0;
  PRTime end = 0;
  // An empty string when NSS cannot read the validity period.
  if (CERT_GetCertTimes(handle_->cert, &begin, &end) != SECSuccess) return {};
  PRExplodedTime parts;
  PR_ExplodeTime(end, PR_GMTParameters, &parts);
  char text[32];
  // NSPR's tm_year is the full year and tm_month counts from 0, hence the +1; the date is the end
  // of validity in UTC.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year, parts.tm_month + 1, parts.tm_mday);
  return text;
}

DerBytes StoreCertificate::der() const {
  const SECItem& der = handle_->cert->derCert;
  return DerBytes(der.data, der.data + der.len);
}

CertificateFacts StoreCertificate::facts(TokenPasswords* passwords) const {
  CERTCertificate* cert = handle_->cert;
  CertificateFacts facts;
  // The returned slot is a reference that must be freed; the lookup may log into the token and ask
  // through `passwords`.
  if (PK11SlotInfo* slot = PK11_KeyForCertExists(cert, nullptr, passwords)) {
    facts.has_private_key = true;
    PK11_FreeSlot(slot);
  }
  // PR_FALSE allows no override of the validity window; checked against the current time.
  facts.valid_now = CERT_CheckCertValidTimes(cert, PR_Now(), PR_FALSE) == secCertTimeValid;
  facts.key_usage = extension_value(cert, SEC_OID_X509_KEY_USAGE);
  facts.extended_key_usage = extension_value(cert, SEC_OID_X509_EXT_KEY_USAGE);
  return facts;
}

Result<std::vector<StoreCertificate>, SignError> list_store_certificates(TokenPasswords* passwords) {
  if (auto opened = open_database(); !opened) return fail(opened.error());
  // PK11CertListUnique lists each certificate once even if several tokens hold it; a null list
  // gives an empty result rather than an error.
  CERTCertList* list = PK11_ListCerts(PK11CertListUnique, passwords);
  if (!list) return std::vector<StoreCertificate>{};
  std::vector<StoreCertificate> certificates;
  for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list); node = CERT_LIST_NEXT(node)) {
    auto handle = std::make_shared<StoreCertificate::Handle>();
    // The duplicate keeps each certificate alive after the list is destroyed below.
    handle->cert = CERT_DupCertificate(node->cert);
    certificates.emplace_back(std::move(handle));
  }
  CERT_DestroyCertList(list);
  return certificates;
}

void log_out_of_tokens() {
  NssSession& nss = session();
  std::unique_lock lock(nss.mutex, kSessionWait);
  // Does nothing when the session stays busy past kSessionWait or NSS was never opened.
  if (lock.owns_lock() && nss.context) PK11_LogoutAll();
}

std::vector<DerBytes> certificate_chain(const StoreCertificate& certificate) {
  std::vector<DerBytes> chain;
  // PR_TRUE includes the root; a chain NSS cannot build yields null and leaves the vector empty.
  CERTCertificateList* list = CERT_CertChainFromCert(certificate.handle().cert, certUsageEmailSigner, PR_TRUE);
  if (list) {
    for (int i = 0; i < list->len; ++i) {
      const auto bytes = item_bytes(list->certs[i]);
      chain.emplace_back(bytes.begin(), bytes.end());
    }
    CERT_DestroyCertificateList(list);
  }
  const DerBytes own = certificate.der();
  // Puts the signer first: [signer, CA] stays as it is, and an empty chain becomes [signer].
  if (chain.empty() || chain.front() != own) chain.insert(chain.begin(), own);
  return chain;
}

Result<KeySignature, SignError> sign_with_private_key(const StoreCertificate& certificate,
                                                      std::span<const std::uint8_t> data,
                                                      TokenPasswords* passwords) {
  // May log into the token, asking for its password through `passwords`; a key not found, also
  // after a refused or cancelled password, is Refused.
  SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(certificate.handle().cert, passwords);
  if (!key) return fail(refused());
  const KeyType type = SECKEY_GetPrivateKeyType(key);
  KeySignature signature;
  SECOidTag algorithm = SEC_OID_UNKNOWN;
  // The NSS tag chooses SHA-256 and the key's scheme for SEC_SignData; signature.algorithm is what
  // the SignerInfo records.
  if (type == rsaKey) {
    algorithm = SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION;
    // The SignerInfo names the key's algorithm; the digest algorithm says SHA-256.
    const DerBytes null_parameters = {der_tag::kNull, 0};
    signature.algorithm = write_der_element(
        der_tag::kSequence, concat_der_elements(write_oid("1.2.840.113549.1.1.1"), null_parameters));
  } else if (type == ecKey) {
    algorithm = SEC_OID_ANSIX962_ECDSA_SHA256_SIGNATURE;
    // The EC identifier is written without parameters, unlike RSA's NULL.
    signature.algorithm = write_der_element(der_tag::kSequence, write_oid("1.2.840.10045.4.3.2"));
  } else {
    SECKEY_DestroyPrivateKey(key);
    return fail(sign_error(SignErrorKind::Refused, std::string(texts::kUnsupportedKeyType)));
  }
  SECItem result{siBuffer, nullptr, 0};
  // SEC_SignData hashes `data` itself; once found, the key is destroyed on every path.
  const SECStatus status = SEC_SignData(&result, data.data(), static_cast<int>(data.size()), key, algorithm);
  SECKEY_DestroyPrivateKey(key);
  if (status != SECSuccess) return fail(refused());
  signature.value.assign(result.data, result.data + result.len);
  SECITEM_FreeItem(&result, PR_FALSE);
  return signature;
}

Result<Sha256, SignError> sha256(std::span<const std::span<const std::uint8_t>> parts) {
  // Opening the database is what initialises NSS, which the digest context needs.
  if (auto opened = open_database(); !opened) return fail(opened.error());
  PK11Context* context = PK11_CreateDigestContext(SEC_OID_SHA256);
  if (!context) return fail(refused());
  SECStatus status = PK11_DigestBegin(context);
  for (const auto& part : parts) {
    if (status != SECSuccess) break;
    // NSS takes lengths as unsigned int: feed large parts in pieces.
    for (std::size_t at = 0; at < part.size() && status == SECSuccess;) {
      // Pieces of at most 1 GiB fit in unsigned: a 3 GiB part is fed in three calls.
      const std::size_t chunk = std::min<std::size_t>(part.size() - at, std::size_t{1} << 30);
      status = PK11_DigestOp(context, part.data() + at, static_cast<unsigned>(chunk));
      at += chunk;
    }
  }
  Sha256 digest{};
  unsigned length = 0;
  // The final step runs only if every piece went in; the context is destroyed either way.
  if (status == SECSuccess) status = PK11_DigestFinal(context, digest.data(), &length, digest.size());
  PK11_DestroyContext(context, PR_TRUE);
  // Anything but exactly 32 digest bytes counts as a failure.
  if (status != SECSuccess || length != digest.size()) return fail(refused());
  return digest;
}

Result<Done, std::string> verify_detached_signature(std::span<const std::uint8_t> blob, const Sha256& digest,
                                                    std::span<const std::uint8_t> signer) {
  // Failures come back as display text rather than as a SignError.
  if (auto opened = open_database(); !opened) return fail(display_text(opened.error()));
  SECItem der{siBuffer, const_cast<unsigned char*>(blob.data()), static_cast<unsigned>(blob.size())};
  NSSCMSMessage* message =
      NSS_CMSMessage_CreateFromDER(&der, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!message) return fail(texts::cms_unreadable_text(nss_error_text()));
  // Every exit after decoding goes through finish, which destroys the message; an empty failure
  // text means success.
  auto finish = [message](std::string failure) -> Result<Done, std::string> {
    NSS_CMSMessage_Destroy(message);
    if (failure.empty()) return Done{};
    return fail(std::move(failure));
  };
  NSSCMSContentInfo* content = NSS_CMSMessage_ContentLevel(message, 0);
  if (!content || NSS_CMSContentInfo_GetContentTypeTag(content) != SEC_OID_PKCS7_SIGNED_DATA) {
    return finish(std::string(texts::kNoSignedData));
  }
  auto* signed_data = static_cast<NSSCMSSignedData*>(NSS_CMSContentInfo_GetContent(content));
  // Only the first SignerInfo is checked.
  NSSCMSSignerInfo* info = signed_data ? NSS_CMSSignedData_GetSignerInfo(signed_data, 0) : nullptr;
  if (!info) return finish(std::string(texts::kNoSigner));
  CERTCertificate* cert = NSS_CMSSignerInfo_GetSigningCertificate(info, CERT_GetDefaultCertDB());
  if (!cert) return finish(std::string(texts::kSignerCertificateMissing));
  const auto own = item_bytes(cert->derCert);
  // Compared byte for byte with the certificate the user chose.
  if (!std::equal(own.begin(), own.end(), signer.begin(), signer.end())) return finish(std::string(texts::kOtherSigner));
  SECItem digest_item{siBuffer, const_cast<unsigned char*>(digest.data()), static_cast<unsigned>(digest.size())};
  SECOidData* data_type = SECOID_FindOIDByTag(SEC_OID_PKCS7_DATA);
  // The digest is that of the detached content, checked under the data content type; both the call
  // and the recorded verification status must report a good signature.
  if (NSS_CMSSignerInfo_Verify(info, &digest_item, &data_type->oid) != SECSuccess ||
      NSS_CMSSignerInfo_GetVerificationStatus(info) != NSSCMSVS_GoodSignature) {
    return finish(std::string(texts::kRejectedByNss));
  }
  return finish({});
}

}  // namespace tarvix::signing
