#include "i18n/language.h"

namespace tarvix::i18n {

std::string_view Language::catalogue() const { return embedded_catalogue(code); }

}  // namespace tarvix::i18n
