// Errors of the PDF object model: what went wrong with a document, in our own terms.
// Library exceptions are turned into these at the adapter and never travel further, nor does
// their text.
#pragma once

#include <string>
#include <string_view>

namespace tarvix::pdf {

enum class PdfErrorKind {
  NotPdf,       // no "%PDF-" header where a reader looks for one
  Damaged,      // the structure cannot be read (broken cross-references, loops, bad syntax)
  Encrypted,    // a password is needed, or writing into an encrypted file was asked for
  TooLarge,     // a size the file declares (or its decoded data) passes our bounds
  Unsupported,  // a construction we deliberately do not handle
  Internal,     // a library fault that is not the document's
};

struct PdfError {
  PdfErrorKind kind = PdfErrorKind::Internal;
  std::string detail;  // our own explanation, in French (base/internal_texts.h); may be empty
};

std::string_view kind_name(PdfErrorKind kind);

// One text for journals and error notices: the detail when there is one, else the kind's name.
std::string error_text(const PdfError& error);

}  // namespace tarvix::pdf
