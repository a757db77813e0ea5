// A private copy of the fixture's SoftHSM2 tokens per test, reached through
// SOFTHSM2_CONF in this test process only, and PIN callbacks that answer
// from the test's settings and record their calls.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QORPKCS11.h"

namespace pkcs11test {

namespace fs = std::filesystem;
using namespace QORPKCS11Lib;

inline std::string FixtureDir() { return std::string(PELMORA_FIXTURE_DIR) + "/pkcs11"; }

struct PinCall {
    int operation, userKind, phase;
    bool operator==(const PinCall& o) const {
        return operation == o.operation && userKind == o.userKind && phase == o.phase;
    }
};

struct PinAnswers {
    std::string pin = "1234";
    std::string newPin = "4321";
    bool cancel = false;
    std::vector<PinCall> dialogCalls;  // phase 0
    std::vector<PinCall> padCalls;
};

inline PinAnswers& Answers() {
    static PinAnswers a;
    return a;
}

inline int TestDialog(int operation, int userKind, unsigned char** pin, unsigned long* pinLength,
                      unsigned char** newPin, unsigned long* newPinLength) {
    PinAnswers& a = Answers();
    a.dialogCalls.push_back({operation, userKind, 0});
    if (a.cancel) return 1;
    *pin = reinterpret_cast<unsigned char*>(&a.pin[0]);
    *pinLength = a.pin.size();
    if (newPin != nullptr) {
        *newPin = reinterpret_cast<unsigned char*>(&a.newPin[0]);
        *newPinLength = a.newPin.size();
    }
    return 0;
}

inline void TestPad(int operation, int userKind, int phase) {
    Answers().padCalls.push_back({operation, userKind, phase});
}

// Temporary token directory and configuration, removed afterwards.
class TokenDir {
public:
    TokenDir() {
        char templ[] = "/tmp/pelmora-p11-XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) throw std::runtime_error("mkdtemp");
        m_dir = made;
        fs::copy(FixtureDir() + "/tokens", m_dir + "/tokens", fs::copy_options::recursive);
        std::ofstream conf(m_dir + "/softhsm2.conf");
        conf << "directories.tokendir = " << m_dir << "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n"
             << "slots.removable = false\n";
        conf.close();
        setenv("SOFTHSM2_CONF", (m_dir + "/softhsm2.conf").c_str(), 1);
    }
    ~TokenDir() {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    const std::string& Path() const { return m_dir; }

private:
    std::string m_dir;
};

// A loaded and initialised module over the private tokens; finalised at the end.
class TokenTest : public ::testing::Test {
protected:
    virtual const wchar_t* ModulePath() const { return L"" PELMORA_SOFTHSM_MODULE; }

    void SetUp() override {
        Answers() = PinAnswers();
        QORPKCS11_SetCallbacks(TestDialog, TestPad);
        m_module.reset(new PKCS11Module(ModulePath()));
        m_module->Initialize();
    }
    void TearDown() override {
        if (m_module) {
            try {
                m_module->Finalize();
            } catch (const PKCS11Exception& e) {
                ADD_FAILURE() << "Finalize: " << e.GetErrorCode();
            }
        }
        m_module.reset();
        QORPKCS11_SetCallbacks(defaultPINDialogCallback, defaultPINpadCallback);
    }

    Slot* SlotOf(const wchar_t* label) {
        PKCS11Vector<Slot*> slots = m_module->GetSlots(1, 0);
        for (size_t i = 0; i < slots.GetSize(); ++i)
            if (slots[i]->GetTokenInfo().label == label) return slots[i];
        ADD_FAILURE() << "no token labelled " << fs::path(label).string();
        return nullptr;
    }

    // Objects found by label and class, owned by the test.
    struct Found {
        Slot* slot;
        PKCS11Vector<Object*> objects;
        ~Found() {
            if (slot) slot->FreeObjectList(objects);
        }
    };
    std::unique_ptr<Found> FindByLabel(Slot* slot, const wchar_t* label, CK_OBJECT_CLASS objectClass) {
        WStringAttribute l(CKA_LABEL);
        l.SetValue(StlStringW(label));
        EnumAttribute<ObjectClass::Class> c(CKA_CLASS, static_cast<ObjectClass::Class>(objectClass));
        AttributeTemplate t;
        t.Add(&c);
        t.Add(&l);
        std::unique_ptr<Found> f(new Found{slot, PKCS11Vector<Object*>()});
        f->objects = slot->FindObjects(t);
        return f;
    }

    TokenDir m_tokens;
    std::unique_ptr<PKCS11Module> m_module;
};

inline PKCS11Array<unsigned char> Bytes(const std::string& s) {
    return PKCS11Array<unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Runs a shell command; its exit status.
inline int Run(const std::string& command) { return std::system(command.c_str()); }

inline void WriteFile(const std::string& path, const unsigned char* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

// Expects a PKCS11Exception with the code and context.
#define EXPECT_P11_THROW(statement, code, context)                           \
    do {                                                                     \
        try {                                                                \
            statement;                                                       \
            ADD_FAILURE() << "no exception from " #statement;                \
        } catch (const QORPKCS11Lib::PKCS11Exception& e_) {                  \
            EXPECT_EQ((code), e_.GetErrorCode()) << e_.GetContext().c_str(); \
            EXPECT_STREQ((context), e_.GetContext().c_str());                \
        }                                                                    \
    } while (0)

}  // namespace pkcs11test
