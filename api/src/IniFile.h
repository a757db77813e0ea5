// Settings files of sections and keys; names compare without regard to case.
// Nothing in the library reads or writes one by itself.
#pragma once

#include <strings.h>

#include <istream>
#include <ostream>
#include <set>
#include <string>

namespace Pelmora {

// Owner of the whole tree. Pointers returned by AddSection and GetSection stay the file's property
// and are valid until that section is removed or the file is cleared or destroyed.
class IniFile {
public:
    class IniSection;

    struct ci_less_a {
        bool operator()(const IniSection* a, const IniSection* b) const;
    };

    class IniSection {
    public:
        class IniKey {
        public:
            // The section may be null for a probe that is only compared; SetKeyName needs a real
            // one, because it reorders that section's set.
            IniKey(IniSection* section, const std::string& name) : m_section(section), m_name(name) {}
            const std::string& GetKeyName() const { return m_name; }
            const std::string& GetValue() const { return m_value; }
            void SetValue(const std::string& value) { m_value = value; }
            // False when another key of the section has that name.
            bool SetKeyName(std::string name);

        private:
            IniSection* m_section;
            // The set is ordered by this name, so it may change only while the key is out of the
            // set, as SetKeyName arranges.
            std::string m_name;
            std::string m_value;
        };

        struct ci_less_a {
            bool operator()(const IniKey* a, const IniKey* b) const {
                return strcasecmp(a->GetKeyName().c_str(), b->GetKeyName().c_str()) < 0;
            }
        };
        typedef std::set<IniKey*, ci_less_a> KeySet;

        IniSection(IniFile* file, const std::string& name) : m_file(file), m_name(name) {}
        ~IniSection() { RemoveAllKeys(); }
        // A copy would hold the same key pointers, and both destructors would delete them.
        IniSection(const IniSection&) = delete;
        IniSection& operator=(const IniSection&) = delete;

        IniKey* AddKey(std::string name);
        IniKey* GetKey(std::string name) const;
        void RemoveKey(std::string name);
        void RemoveKey(IniKey* key);
        void RemoveAllKeys();
        void SetKeyValue(std::string key, const std::string& value);
        std::string GetKeyValue(std::string key) const;
        bool SetSectionName(std::string name);
        const std::string& GetSectionName() const { return m_name; }
        // Renaming, adding or removing keys changes this set, so don't do that to the current key
        // while walking it; SetValue leaves the order alone.
        const KeySet& GetKeys() const { return m_keys; }

    private:
        friend class IniKey;
        // Used by SetSectionName to reach the file's set; null in a lookup probe.
        IniFile* m_file;
        std::string m_name;
        KeySet m_keys;
    };

    // Loads into the file without clearing it first.
    struct IniMerge {
        explicit IniMerge(IniFile& file) : m_file(file) {}
        // Only a reference, so the file must outlive the wrapper, as it does in a single
        // expression such as in >> IniFile::IniMerge(file).
        IniFile& m_file;
    };

    typedef std::set<IniSection*, ci_less_a> SectionSet;

    IniFile() = default;
    ~IniFile() { RemoveAllSections(); }
    // Copying is barred for the same reason as in IniSection: two files would delete the same
    // sections.
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    IniSection* AddSection(std::string name);
    IniSection* GetSection(std::string name) const;
    void RemoveSection(std::string name);
    void RemoveSection(IniSection* section);
    void RemoveAllSections();
    bool RenameSection(const std::string& oldName, const std::string& newName);
    const SectionSet& GetSections() const { return m_sections; }

    // Creates the section and the key when they are missing, whereas GetKeyValue creates nothing.
    void SetKeyValue(const std::string& section, const std::string& key, const std::string& value);
    std::string GetKeyValue(const std::string& section, const std::string& key) const;
    bool RenameKey(const std::string& section, const std::string& oldName, const std::string& newName);

    void Load(std::istream& in, bool merge);
    bool Load(const std::string& path, bool merge);
    void Save(std::ostream& out) const;
    bool Save(const std::string& path) const;

private:
    // Holds the sections by pointer, with at most one for names that differ only in case.
    SectionSet m_sections;
};

std::istream& operator>>(std::istream& in, IniFile& file);
std::istream& operator>>(std::istream& in, IniFile::IniMerge merge);
std::ostream& operator<<(std::ostream& out, IniFile& file);

}  // namespace Pelmora
