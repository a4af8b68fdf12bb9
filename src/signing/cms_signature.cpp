/*
 * Builds the DER parts of a SHA-256 CMS SignedData. The issuer and serial are read from a
 * certificate and feed the signing-certificate-v2 attribute. That attribute goes into the signed
 * attribute SET. The SET and its signature go into signed_data, which wraps the signer info and
 * the chain in a ContentInfo.
 */
#include "signing/cms_signature.h"

#include "base/internal_texts.h"

namespace tarvix::signing {

namespace {

constexpr const char* kSignedDataType = "1.2.840.113549.1.7.2";
constexpr const char* kDataType = "1.2.840.113549.1.7.1";
constexpr const char* kSha256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* kContentTypeAttribute = "1.2.840.113549.1.9.3";
constexpr const char* kMessageDigestAttribute = "1.2.840.113549.1.9.4";
constexpr const char* kSigningCertificateV2Attribute = "1.2.840.113549.1.9.16.2.47";

DerBytes sequence(std::initializer_list<std::span<const std::uint8_t>> parts) {
  DerBytes content;
  for (auto part : parts) content.insert(content.end(), part.begin(), part.end());
  return write_der_element(der_tag::kSequence, content);
}

// Writes a one-byte INTEGER; here it always holds version 1.
DerBytes small_integer(std::uint8_t value) { return {der_tag::kInteger, 1, value}; }

// An Attribute is its type identifier followed by a SET that holds the single value.
DerBytes attribute(const char* type, const DerBytes& value) {
  return sequence({write_oid(type), write_der_set_of({value})});
}

DerBytes sha256_algorithm() { return sequence({write_oid(kSha256)}); }

}  // namespace

// Walks the Certificate and then the TBSCertificate, skipping the optional [0] version. It takes
// the serial INTEGER and, after the signature algorithm, the issuer Name. Any failed step gives
// Refused with the unreadable-certificate text.
Result<IssuerSerial, SignError> read_issuer_and_serial(std::span<const std::uint8_t> certificate) {
  const SignError unreadable = sign_error(SignErrorKind::Refused, std::string(texts::kCertificateUnreadable));
  auto outer = read_der_element(certificate);
  if (!outer || outer->tag != der_tag::kSequence) return fail(unreadable);
  auto tbs = read_der_element(outer->content);
  if (!tbs || tbs->tag != der_tag::kSequence) return fail(unreadable);
  auto element = read_der_element(tbs->content);
  if (element && element->tag == der_tag::kContext0) element = read_der_element(element->rest);
  if (!element || element->tag != der_tag::kInteger) return fail(unreadable);
  IssuerSerial id;
  // The whole element, tag and length included, is kept so it can be written back unchanged.
  id.serial.assign(element->whole.begin(), element->whole.end());
  auto algorithm = read_der_element(element->rest);
  if (!algorithm) return fail(unreadable);
  auto issuer = read_der_element(algorithm->rest);
  if (!issuer || issuer->tag != der_tag::kSequence) return fail(unreadable);
  id.issuer.assign(issuer->whole.begin(), issuer->whole.end());
  return id;
}

DerBytes signing_certificate_v2(std::span<const std::uint8_t, 32> certificate_hash, const IssuerSerial& id) {
  // The issuer Name goes under [4], the directoryName choice of GeneralName, inside a GeneralNames
  // with one entry.
  const DerBytes general_names = sequence({write_der_element(der_tag::kContext4, id.issuer)});
  const DerBytes issuer_serial = sequence({general_names, id.serial});
  const DerBytes cert_id = sequence({write_der_element(der_tag::kOctetString, certificate_hash), issuer_serial});
  // The outer SEQUENCE holds a one-element SEQUENCE of ESSCertIDv2. Its hash algorithm field is
  // omitted, which in that structure means SHA-256.
  return sequence({sequence({cert_id})});
}

DerBytes signed_attributes(std::span<const std::uint8_t, 32> content_digest, const DerBytes& signing_certificate) {
  // The three attributes are the data content type, the content's message digest and the signing
  // certificate.
  return write_der_set_of({
      attribute(kContentTypeAttribute, write_oid(kDataType)),
      attribute(kMessageDigestAttribute, write_der_element(der_tag::kOctetString, content_digest)),
      attribute(kSigningCertificateV2Attribute, signing_certificate),
  });
}

DerBytes signed_data(const std::vector<DerBytes>& chain, const IssuerSerial& signer, const DerBytes& signed_set,
                     const DerBytes& signature_algorithm, const DerBytes& signature) {
  // In the SignerInfo the SET is written under [0] IMPLICIT: same content, another tag.
  DerBytes implicit_attributes = signed_set;
  implicit_attributes[0] = der_tag::kImplicitSet0;
  const DerBytes signer_info =
      sequence({small_integer(1), sequence({signer.issuer, signer.serial}), sha256_algorithm(), implicit_attributes,
                signature_algorithm, write_der_element(der_tag::kOctetString, signature)});
  DerBytes certificates;
  // The chain's certificates are already DER, so they are concatenated and placed under [0] as the
  // certificates field.
  for (const auto& certificate : chain) certificates.insert(certificates.end(), certificate.begin(), certificate.end());
  // The fields are version 1, the SHA-256 digest set, and a content info naming data with no
  // content, so the signature is detached.
  const DerBytes body = sequence({small_integer(1), write_der_set_of({sha256_algorithm()}),
                                  sequence({write_oid(kDataType)}),
                                  write_der_element(der_tag::kContext0, certificates), write_der_set_of({signer_info})});
  return sequence({write_oid(kSignedDataType), write_der_element(der_tag::kContext0, body)});
}

}  // namespace tarvix::signing
