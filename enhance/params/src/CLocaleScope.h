#pragma once

#include <locale.h>

namespace vrk::qz {

// Switches the calling thread to the C locale for its lifetime, so that
// numbers in parameter texts always use a decimal point.
class CLocaleScope {
  public:
    CLocaleScope() : m_previous(cLocale() != locale_t{} ? uselocale(cLocale()) : locale_t{}) {}
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
    ~CLocaleScope() {
        if (m_previous != locale_t{}) {
            uselocale(m_previous);
        }
    }

  private:
    static locale_t cLocale() {
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        return locale;
    }

    locale_t m_previous;
};

}  // namespace vrk::qz
