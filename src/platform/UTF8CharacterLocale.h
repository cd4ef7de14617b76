#pragma once

// libarchive converts entry names with the thread's LC_CTYPE; without a UTF-8
// one, names outside ASCII are lost. This guard switches the calling thread to
// C.UTF-8 for its lifetime; uselocale changes this thread only, so other
// threads and the process locale are untouched.

#include <clocale>
#include <locale.h>

class UTF8CharacterLocale
{
public:
    UTF8CharacterLocale()
    {
        locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (locale_)
            previous_ = uselocale(locale_);
    }
    ~UTF8CharacterLocale()
    {
        if (!locale_)
            return;
        uselocale(previous_);
        freelocale(locale_);
    }
    UTF8CharacterLocale(const UTF8CharacterLocale &) = delete;
    UTF8CharacterLocale &operator=(const UTF8CharacterLocale &) = delete;

private:
    locale_t locale_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};
