// The detached CMS SignedData of a PDF signature, written with our DER writer: SHA-256, the
// signer's chain, and exactly three signed attributes (contentType, messageDigest,
// signingCertificateV2).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "signing/der.h"
#include "signing/sign_error.h"

namespace tarvix::signing {

struct IssuerSerial {
  DerBytes issuer;  // the whole Name element
  DerBytes serial;  // the whole INTEGER element
};

// Reads issuer and serial number out of a certificate; Refused("certificat illisible") otherwise.
Result<IssuerSerial, SignError> read_issuer_and_serial(std::span<const std::uint8_t> certificate);

// SigningCertificateV2 with one ESSCertIDv2 (SHA-256 by default, so no algorithm field).
DerBytes signing_certificate_v2(std::span<const std::uint8_t, 32> certificate_hash, const IssuerSerial& id);

// The signed attributes as the SET that the signature covers (tag 0x31, sorted).
DerBytes signed_attributes(std::span<const std::uint8_t, 32> content_digest, const DerBytes& signing_certificate);

// ContentInfo { signedData } around one SignerInfo; `signed_set` is the SET from signed_attributes,
// stored in the SignerInfo under [0] IMPLICIT.
DerBytes signed_data(const std::vector<DerBytes>& chain, const IssuerSerial& signer, const DerBytes& signed_set,
                     const DerBytes& signature_algorithm, const DerBytes& signature);

}  // namespace tarvix::signing
