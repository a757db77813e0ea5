/*
 * Keeps settings in memory as sections of keys with values, and reads and writes them as text. The
 * file owns its sections and each section owns its keys, held as pointers in sets ordered by name
 * without regard to case. Lookups trim the name and search with a temporary probe object, and
 * adding a name that exists returns the element already there. Load goes through the same add
 * calls, so a repeated key keeps its last value. Save walks the sets, so the output is in name
 * order and lacks the lines that Load skipped.
 */
#include "IniFile.h"

#include <fstream>

#include "TextUtils.h"

namespace Pelmora {

namespace {
const char kBlanks[] = " \t";
}

bool IniFile::ci_less_a::operator()(const IniSection* a, const IniSection* b) const {
    return strcasecmp(a->GetSectionName().c_str(), b->GetSectionName().c_str()) < 0;
}

// Keys and sections are kept in sets ordered by name, so a rename takes the
// element out and puts it back under its new name.
bool IniFile::IniSection::IniKey::SetKeyName(std::string name) {
    Trim(name, kBlanks);
    IniKey* other = m_section->GetKey(name);
    // Finding the key itself is allowed, so a change of case alone, such as "color" to "Color",
    // succeeds.
    if (other != nullptr && other != this) return false;
    m_section->m_keys.erase(this);
    m_name = name;
    m_section->m_keys.insert(this);
    return true;
}

// A new key starts with an empty value. The section keeps ownership of the returned pointer.
IniFile::IniSection::IniKey* IniFile::IniSection::AddKey(std::string name) {
    Trim(name, kBlanks);
    IniKey* key = GetKey(name);
    if (key != nullptr) return key;
    key = new IniKey(this, name);
    m_keys.insert(key);
    return key;
}

IniFile::IniSection::IniKey* IniFile::IniSection::GetKey(std::string name) const {
    Trim(name, kBlanks);
    // The set's comparison reads only the name, so the probe needs no section.
    IniKey probe(nullptr, name);
    const auto it = m_keys.find(&probe);
    return it != m_keys.end() ? *it : nullptr;
}

void IniFile::IniSection::RemoveKey(std::string name) { RemoveKey(GetKey(name)); }

void IniFile::IniSection::RemoveKey(IniKey* key) {
    // The key is null when the lookup by name found nothing, so removing an unknown name does
    // nothing.
    if (key == nullptr || m_keys.erase(key) == 0) return;
    delete key;
}

void IniFile::IniSection::RemoveAllKeys() {
    // Neither this walk nor clear compares names, so the set may hold deleted pointers between the
    // two steps.
    for (IniKey* key : m_keys) delete key;
    m_keys.clear();
}

void IniFile::IniSection::SetKeyValue(std::string key, const std::string& value) { AddKey(key)->SetValue(value); }

// A missing key and a key with an empty value both read as an empty string; GetKey tells them
// apart.
std::string IniFile::IniSection::GetKeyValue(std::string key) const {
    const IniKey* k = GetKey(key);
    return k != nullptr ? k->GetValue() : std::string();
}

bool IniFile::IniSection::SetSectionName(std::string name) {
    Trim(name, kBlanks);
    IniSection* other = m_file->GetSection(name);
    if (other != nullptr && other != this) return false;
    // The set finds the section by its present name, so the erase must come before the new name is
    // stored.
    m_file->m_sections.erase(this);
    m_name = name;
    m_file->m_sections.insert(this);
    return true;
}

IniFile::IniSection* IniFile::AddSection(std::string name) {
    Trim(name, kBlanks);
    IniSection* section = GetSection(name);
    if (section != nullptr) return section;
    section = new IniSection(this, name);
    m_sections.insert(section);
    return section;
}

IniFile::IniSection* IniFile::GetSection(std::string name) const {
    Trim(name, kBlanks);
    IniSection probe(nullptr, name);
    const auto it = m_sections.find(&probe);
    return it != m_sections.end() ? *it : nullptr;
}

void IniFile::RemoveSection(std::string name) { RemoveSection(GetSection(name)); }

void IniFile::RemoveSection(IniSection* section) {
    if (section == nullptr || m_sections.erase(section) == 0) return;
    delete section;
}

void IniFile::RemoveAllSections() {
    // Deleting a section also deletes its keys through its destructor.
    for (IniSection* section : m_sections) delete section;
    m_sections.clear();
}

bool IniFile::RenameSection(const std::string& oldName, const std::string& newName) {
    IniSection* section = GetSection(oldName);
    // Any section with the new name refuses the rename, this one included: "Net" to "NET" returns
    // false here, while SetSectionName accepts it.
    if (section == nullptr || GetSection(newName) != nullptr) return false;
    return section->SetSectionName(newName);
}

void IniFile::SetKeyValue(const std::string& section, const std::string& key, const std::string& value) {
    AddSection(section)->SetKeyValue(key, value);
}

std::string IniFile::GetKeyValue(const std::string& section, const std::string& key) const {
    const IniSection* s = GetSection(section);
    return s != nullptr ? s->GetKeyValue(key) : std::string();
}

bool IniFile::RenameKey(const std::string& section, const std::string& oldName, const std::string& newName) {
    IniSection* s = GetSection(section);
    if (s == nullptr) return false;
    IniSection::IniKey* key = s->GetKey(oldName);
    if (key == nullptr || s->GetKey(newName) != nullptr) return false;
    return key->SetKeyName(newName);
}

// Without merge the old sections go first. With it they stay, and only keys that the stream names
// again change their value.
void IniFile::Load(std::istream& in, bool merge) {
    if (!merge) RemoveAllSections();
    IniSection* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        TrimLeft(line, kBlanks);
        // Only line ends are cut on the right, so blanks at the end of a value are kept.
        TrimRight(line, "\n\r");
        if (line.empty()) continue;
        const size_t close = line.find_last_not_of(" \t\r\n");
        // A leading bracket means close is a valid index. In "[Main] " close is 5, and the four
        // characters from index 1 give "Main".
        if (line[0] == '[' && line[close] == ']') {
            current = AddSection(line.substr(1, close - 1));
            continue;
        }
        const size_t equals = line.find('=');
        // Lines without "=", with no name before it, or ahead of the first section are skipped.
        if (equals == std::string::npos || equals == 0 || current == nullptr) continue;
        // The first "=" splits the line: "path=a=b" gives the key "path" and the value "a=b".
        // AddKey trims the name, but the value keeps its leading blanks.
        current->AddKey(line.substr(0, equals))->SetValue(line.substr(equals + 1));
    }
}

bool IniFile::Load(const std::string& path, bool merge) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    // A file that does not open returns before Load, so the present sections survive even without
    // merge.
    if (!in.is_open()) return false;
    Load(in, merge);
    return true;
}

void IniFile::Save(std::ostream& out) const {
    for (const IniSection* section : m_sections) {
        out << "[" << section->GetSectionName() << "]"
            << "\n";
        for (const IniSection::IniKey* key : section->GetKeys())
            out << key->GetKeyName() << "=" << key->GetValue() << "\n";
    }
}

bool IniFile::Save(const std::string& path) const {
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    Save(out);
    return static_cast<bool>(out);
}

std::istream& operator>>(std::istream& in, IniFile& file) {
    file.Load(in, false);
    return in;
}

std::istream& operator>>(std::istream& in, IniFile::IniMerge merge) {
    // The wrapper is passed by value but holds a reference, so the caller's own file is filled.
    merge.m_file.Load(in, true);
    return in;
}

std::ostream& operator<<(std::ostream& out, IniFile& file) {
    file.Save(out);
    return out;
}

}  // namespace Pelmora
