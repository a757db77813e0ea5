/*
 * Copies the structures a Cryptoki module fills in into the library's own information types.
 * Names, descriptions, model and label are trimmed and widened, while the serial number and the
 * UTC time stay as raw bytes. Flags and the session state are narrowed to 32 bits.
 */
#include <string>

#include "PKCS11Utils.h"
#include "qorpkcs11/PKCS11Info.h"

namespace QORPKCS11Lib {

namespace {

// A blank-padded UTF-8 field as trimmed wide text; text that is not UTF-8
// gives the empty text.
StlStringW Trimmed(const CK_UTF8CHAR* field, size_t size) {
    // Cryptoki pads these fields to their full width and adds no NUL, so the array size is the
    // only bound.
    std::string raw(reinterpret_cast<const char*>(field), size);
    std::wstring wide = Utils::MultiByte2WideChar(Utils::DecodeCryptokiString(raw), "UTF-8");
    return StlStringW(wide.c_str());
}

// The field's bytes, blanks kept, ending early at a NUL.
StlString Raw(const CK_UTF8CHAR* field, size_t size) { return StlString(reinterpret_cast<const char*>(field), size); }

Version Of(const CK_VERSION& v) {
    Version r = {v.major, v.minor};
    return r;
}

}  // namespace

// Here sizeof applies to array members and yields the full field width; on a pointer it would give
// the pointer's size.
ModuleInfo::ModuleInfo(const CK_INFO* info)
    : cryptokiVersion(Of(info->cryptokiVersion)),
      manufacturer(Trimmed(info->manufacturerID, sizeof info->manufacturerID)),
      libraryDescription(Trimmed(info->libraryDescription, sizeof info->libraryDescription)),
      libraryVersion(Of(info->libraryVersion)) {}

SlotInfo::SlotInfo(const CK_SLOT_INFO* info)
    : description(Trimmed(info->slotDescription, sizeof info->slotDescription)),
      manufacturer(Trimmed(info->manufacturerID, sizeof info->manufacturerID)),
      flags(static_cast<unsigned int>(info->flags)),
      hardwareVersion(Of(info->hardwareVersion)),
      firmwareVersion(Of(info->firmwareVersion)) {}

// Counts and memory sizes are passed on as reported, with no special treatment of values such as
// CK_UNAVAILABLE_INFORMATION. An eight-digit serial number in its 16-byte field keeps the eight
// blanks after it, so a comparison must allow for the padding.
TokenInfo::TokenInfo(const CK_TOKEN_INFO* info)
    : label(Trimmed(info->label, sizeof info->label)),
      manufacturer(Trimmed(info->manufacturerID, sizeof info->manufacturerID)),
      model(Trimmed(info->model, sizeof info->model)),
      serialNumber(Raw(info->serialNumber, sizeof info->serialNumber)),
      flags(static_cast<unsigned int>(info->flags)),
      maxSessionCount(info->ulMaxSessionCount),
      sessionCount(info->ulSessionCount),
      maxRwSessionCount(info->ulMaxRwSessionCount),
      rwSessionCount(info->ulRwSessionCount),
      maxPinLen(info->ulMaxPinLen),
      minPinLen(info->ulMinPinLen),
      totalPublicMemory(info->ulTotalPublicMemory),
      freePublicMemory(info->ulFreePublicMemory),
      totalPrivateMemory(info->ulTotalPrivateMemory),
      freePrivateMemory(info->ulFreePrivateMemory),
      hardwareVersion(Of(info->hardwareVersion)),
      firmwareVersion(Of(info->firmwareVersion)),
      utcTime(Raw(info->utcTime, sizeof info->utcTime)) {}

SessionInfo::SessionInfo(const CK_SESSION_INFO* info)
    : slotID(info->slotID),
      state(static_cast<unsigned int>(info->state)),
      flags(static_cast<unsigned int>(info->flags)),
      deviceError(info->ulDeviceError) {}

// CK_MECHANISM_INFO does not name its mechanism, so the number comes as a parameter of its own.
MechanismInfo::MechanismInfo(unsigned long mechanism, const CK_MECHANISM_INFO* info)
    : type(MechanismType::Type(static_cast<unsigned int>(mechanism))),
      minKeySize(info->ulMinKeySize),
      maxKeySize(info->ulMaxKeySize),
      flags(static_cast<unsigned int>(info->flags)) {}

}  // namespace QORPKCS11Lib
