/*
 * Holds a small table of PIN messages in Czech, Slovak and English and returns them as UTF-8 or
 * wide text, plain or with printf-style arguments. The single instance copies the table into a map
 * when it is first used and starts in English. The formatting methods fetch their text through the
 * plain lookups, so an unknown id becomes an empty string there as well.
 */
#include "ResourceString.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "TextUtils.h"

namespace Pelmora {

namespace {

struct MessageRow {
    int id;
    const char* texts[3];  // Czech, Slovak, English (UTF-8); null is empty
};

const MessageRow g_msg[] = {
    {0,
     {"Zadán špatný PIN. Přejete si zadat PIN znovu?", "Zadaný špatný PIN. Prajete si skúsiť zadať PIN znovu?",
      "Entered incorred PIN. Do you wish to try to enter PIN once more?"}},
    {1,
     {"PIN byl zablokován. PIN lze odblokovat v aplikaci Tokmira Manager.",
      "PIN bol zablokovaný. PIN lze odblokovat prostredníctvom aplikácie Tokmira Manager.",
      "PIN is blocked. The Unblock PIN operation can be performed via Tokmira Manager."}},
    {-1, {nullptr, nullptr, nullptr}},
};

// Counts bytes in the narrow formatter and wide characters in the wide one, the terminator
// included in both.
const size_t kFormatChars = 1024;

}  // namespace

ResourceString::ResourceString() : m_language(2) {
    // The row with id -1 ends the table, so no real message may use that id and new rows go before
    // it.
    for (const MessageRow* row = g_msg; row->id != -1; ++row) {
        // When an id occurs twice, the first row wins and its list stays at three texts.
        if (m_messages.count(row->id) != 0) continue;
        std::vector<std::string>& texts = m_messages[row->id];
        // Building a std::string from a null pointer is undefined, so a null text is stored as an
        // empty one.
        for (const char* text : row->texts) texts.push_back(text != nullptr ? text : "");
    }
    m_languageNames[0] = "CZ";
    m_languageNames[1] = "SK";
    m_languageNames[2] = "EN";
    SetLanguage(2);
}

ResourceString& ResourceString::GetInstance() {
    static ResourceString instance;
    return instance;
}

bool ResourceString::SetLanguage(LanguageID language) {
    // An unknown language is refused and the current one stays in force.
    if (m_languageNames.count(language) == 0) return false;
    m_language = language;
    return true;
}

bool ResourceString::SetLanguageStr(std::string name) {
    // The stored names are in capitals, so "sk" becomes "SK" and selects language 1.
    name = ToUpper(name);
    for (const auto& entry : m_languageNames) {
        if (entry.second == name) return SetLanguage(entry.first);
    }
    return false;
}

std::string ResourceString::GetLanguageStr() const {
    const auto it = m_languageNames.find(m_language);
    return it != m_languageNames.end() ? it->second : std::string();
}

std::string ResourceString::GetString(ResourceID id, LanguageID language) const {
    const auto it = m_messages.find(id);
    if (it == m_messages.end()) return std::string();
    const std::vector<std::string>& texts = it->second;
    // Negative values would index before the texts: they read English too.
    const size_t index =
        (language >= 0 && static_cast<size_t>(language) < texts.size()) ? static_cast<size_t>(language) : 2;
    // The list has three texts, so the fallback index 2 exists: language 1 reads Slovak, while 5
    // and -1 read English.
    return texts[index];
}

std::wstring ResourceString::GetStringW(ResourceID id) const { return MultiByteToWideChar(GetString(id), "UTF-8"); }

std::string ResourceString::GetFormatedString(ResourceID id, ...) const {
    const std::string format = GetString(id);
    char buffer[kFormatChars];
    va_list args;
    va_start(args, id);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format.c_str(), args);
    va_end(args);
    // A result longer than 1023 bytes comes back cut to that length, because vsnprintf then
    // returns the full length, not a negative value.
    return n < 0 ? std::string() : std::string(buffer);
}

std::wstring ResourceString::GetFormatedStringW(ResourceID id, ...) const {
    const std::wstring format = GetStringW(id);
    wchar_t buffer[kFormatChars];
    va_list args;
    va_start(args, id);
    const int n = std::vswprintf(buffer, kFormatChars, format.c_str(), args);
    va_end(args);
    // Unlike vsnprintf, vswprintf returns a negative value when the result does not fit, so an
    // overlong wide message comes back empty, not cut.
    return n < 0 ? std::wstring() : std::wstring(buffer);
}

}  // namespace Pelmora
