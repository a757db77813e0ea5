// The C interface's own texts (the PIN prompts) in Czech, Slovak and English.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Pelmora {

class ResourceString {
public:
    typedef int LanguageID;  // 0 Czech, 1 Slovak, 2 English
    typedef int ResourceID;

    static ResourceString& GetInstance();

    virtual ~ResourceString() = default;

    bool SetLanguage(LanguageID language);
    // "CZ", "SK" or "EN" in any letter case.
    bool SetLanguageStr(std::string name);
    std::string GetLanguageStr() const;

    // Empty for an unknown id; a language outside 0..2 reads English.
    std::string GetString(ResourceID id, LanguageID language) const;
    std::string GetString(ResourceID id) const { return GetString(id, m_language); }
    std::wstring GetStringW(ResourceID id) const;
    // The text used as a printf format, cut to 1,023 characters.
    std::string GetFormatedString(ResourceID id, ...) const;
    std::wstring GetFormatedStringW(ResourceID id, ...) const;

private:
    ResourceString();

    LanguageID m_language;
    std::map<LanguageID, std::string> m_languageNames;
    std::map<ResourceID, std::vector<std::string>> m_messages;
};

}  // namespace Pelmora
