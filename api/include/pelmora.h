/* Pelmora: the C interface of the signing library.
 *
 * Every function returns a 32-bit status, 0 on success. Texts and byte
 * buffers handed out are allocated by the library and released with
 * PelFreeBuffer; an empty result is a NULL pointer (and a length of 0).
 * Wide texts are wchar_t strings of 4-byte UTF-32 characters. Handles are
 * opaque; each kind has its own close or free function, and a handle of
 * another kind, one already closed or one the library never made gives
 * PEL_E_INVALID_HANDLE. Calls are not synchronised: the host serialises them.
 *
 * Outputs. Every function sets each output it was given (a non-NULL pointer
 * to a result) on every return: the result on success; NULL, or 0 for a
 * number, a length or a flag, when the result is empty and whenever the
 * function fails, whatever the failure (a bad handle or argument included).
 * What the output held before the call is never left there, and a failure
 * hands out nothing to release. A buffer handed out is the caller's, to be
 * released with PelFreeBuffer; a handle handed out is a new one, the
 * caller's, to be released with its kind's close or free function (named at
 * the functions below), and it stays valid after the handle it was read
 * from is closed.
 */
#ifndef PELMORA_H
#define PELMORA_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "QOR_LogInterface.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PELMORA_BUILDING)
#define PEL_API __attribute__((visibility("default")))
#else
#define PEL_API
#endif

typedef uint32_t PelStatus;

/* Failures of the C layer itself. */
#define PEL_OK 0x00000000u
#define PEL_E_OUT_OF_MEMORY 0x8009000Eu     /* a buffer could not be allocated, or an unexpected failure */
#define PEL_E_NOT_FOUND 0x80090011u         /* not found, refused, or no message text */
#define PEL_E_INVALID_HANDLE 0x80090026u    /* NULL, unknown, closed or wrong-kind handle */
#define PEL_E_INVALID_PARAMETER 0x80090027u /* NULL pointer, empty text, value out of range */

/* A failure inside a component: facility in the high 16 bits, the
 * component's own number in the low 16 bits. */
#define PEL_FACILITY_CRYPT2 0x8781u
#define PEL_FACILITY_OCSP2 0x8782u
#define PEL_FACILITY_TSP2 0x8783u
#define PEL_FACILITY_PKCS11 0x8784u
#define PEL_FACILITY_PADES2 0x8785u
#define PEL_FACILITY_PDFCORE 0x8786u
#define PEL_FACILITY_CRL 0x8788u
#define PEL_STATUS_FACILITY(status) (((uint32_t)(status)) >> 16)
#define PEL_STATUS_NUMBER(status) (((uint32_t)(status)) & 0xFFFFu)

/* Opaque handles. */
typedef struct CERTSTORE__ CERTSTORE__;
typedef struct CERT__ CERT__;
typedef struct TIMESTAMP__ TIMESTAMP__;
typedef struct CMS__ CMS__;
typedef struct CADES__ CADES__;
typedef struct PADES__ PADES__;

/* Settings of the time-stamping authority (PelSetTimeStampOptions). A NULL
 * text is taken as empty. Every exchange with the authority ends within a
 * minute, however the authority sends (its connection within 5 s of it),
 * else 0x8783007F; a reply above 1 MiB is refused with 0x8783008B. A
 * time-stamped signature asks for one token; only a token too large for the
 * room reserved (10 KB, or what these options' authority lately sent) costs
 * a second request, once. A token whose signature does not verify under the
 * certificate it carries is never embedded (0x8783007A). */
typedef struct PelTimeStampOptions {
    int32_t connectionType;       /* 1 direct, 2 through a proxy */
    const wchar_t* proxyAddress;  /* connection type 2 only */
    const wchar_t* proxyUserName; /* connection type 2 only */
    const wchar_t* proxyPassword; /* connection type 2 only */
    const wchar_t* url;           /* URL of the authority */
    int32_t hashAlgorithm;        /* 1 SHA-1, 2 SHA-224, 3 SHA-256, 4 SHA-384, 5 SHA-512 */
    const char* policyOid;        /* dotted policy identifier, or NULL */
    int32_t authenticationType;   /* 2 user name and password, 3 client certificate, other none */
    const wchar_t* userName;      /* authentication type 2 only */
    const wchar_t* password;      /* authentication type 2 only */
    CERT__** certificate;         /* authentication type 3 only */
} PelTimeStampOptions;

/* Visible appearance of a PDF signature. */
typedef struct PelPadesAppearance {
    int32_t page; /* 0 first page, 1 second ...; -1 last page, -2 the one before */
    float left;   /* user units */
    float bottom;
    float width;
    float height;
    const wchar_t* text;         /* NULL means empty */
    const char* foregroundImage; /* Base64 JPEG, PNG or GIF file; "" for none */
    const char* backgroundImage; /* Base64 JPEG, PNG or GIF file; "" for none */
} PelPadesAppearance;

/* A PDF signature request (PelSignPades). */
typedef struct PelPadesOptions {
    int32_t signatureType;                /* 0 PAdES-BES, 2 PAdES-Basic, 3 document time-stamp */
    const wchar_t* location;              /* NULL means empty */
    const wchar_t* signerName;            /* NULL means empty */
    const wchar_t* reason;                /* NULL means empty */
    int32_t timeStamp;                    /* non-zero: add a signature time-stamp */
    const PelPadesAppearance* appearance; /* NULL: invisible signature */
} PelPadesOptions;

/* Signature profiles. */
#define PEL_PADES_PROFILE_BES 0
#define PEL_PADES_PROFILE_BASIC 2
#define PEL_PADES_PROFILE_DOC_TIMESTAMP 3
#define PEL_PADES_PROFILE_UNSUPPORTED 5
#define PEL_CADES_PROFILE_BES 1
#define PEL_CADES_PROFILE_T 2

/* Digest algorithms of PelComputeHash. */
#define PEL_HASH_SHA1 1
#define PEL_HASH_SHA224 2
#define PEL_HASH_SHA256 3
#define PEL_HASH_SHA384 4
#define PEL_HASH_SHA512 5

/* Certificate search types of PelFindCertificateDer/Pem. */
#define PEL_FIND_EQUAL 1
#define PEL_FIND_RENEWED 2
#define PEL_FIND_LONGEST_LIVED 3
#define PEL_FIND_TWIN 4

/* Name attributes of PelGetCertificateIssuerName/SubjectName. */
#define PEL_NAME_COUNTRY 1
#define PEL_NAME_STATE 2
#define PEL_NAME_LOCALITY 3
#define PEL_NAME_ORGANIZATION 4
#define PEL_NAME_ORGANIZATIONAL_UNIT 5
#define PEL_NAME_COMMON_NAME 6
#define PEL_NAME_EMAIL 7
#define PEL_NAME_SERIAL_NUMBER 8

/* Languages of PelGetErrorMessage (they apply to the PKCS#11 texts). */
#define PEL_LANG_CZECH 0
#define PEL_LANG_SLOVAK 1
#define PEL_LANG_ENGLISH 2

/* Library. Starts are counted: each PelInitializeLibrary needs its own
 * PelFinalizeLibrary, and only the last one shuts the library down, so a
 * component that starts and stops it around its own work leaves the host's
 * start in force. */
PEL_API PelStatus PelInitializeLibrary(const wchar_t* engineDirectory, int reserved);
PEL_API PelStatus PelFinalizeLibrary(void);
PEL_API PelStatus PelInitializeLogging(const QOR_LogInterface* table);
PEL_API PelStatus PelInitializePkcs11(void);
PEL_API PelStatus PelFinalizePkcs11(void);
PEL_API PelStatus PelGetVersionLibrary(wchar_t** text);
PEL_API PelStatus PelGetErrorMessage(uint32_t status, int language, wchar_t** text);
PEL_API PelStatus PelFreeBuffer(void* buffer);

/* Encoding and hashing. */
PEL_API PelStatus PelBase64Encode(const unsigned char* data, size_t length, char** text);
PEL_API PelStatus PelBase64Decode(const char* text, unsigned char** data, size_t* length);
PEL_API PelStatus PelComputeHash(const char* dataBase64, int algorithm, char** hashBase64);

/* Certificates. */
/* The two load functions make a new CERT__, released with PelFreeCertificate. */
PEL_API PelStatus PelLoadCertificateDer(const unsigned char* der, size_t length, CERT__** certificate);
PEL_API PelStatus PelLoadCertificatePem(const char* pem, CERT__** certificate);
PEL_API PelStatus PelFreeCertificate(CERT__* certificate);
PEL_API PelStatus PelGetCertificateVersion(CERT__* certificate, long* version);
PEL_API PelStatus PelGetCertificateNotBefore(CERT__* certificate, time_t* value);
PEL_API PelStatus PelGetCertificateNotAfter(CERT__* certificate, time_t* value);
PEL_API PelStatus PelGetCertificateTimeToExpiration(CERT__* certificate, double* seconds);
PEL_API PelStatus PelGetCertificateKeyUsage(CERT__* certificate, unsigned long* bits);
PEL_API PelStatus PelGetCertificateIssuer(CERT__* certificate, unsigned char** der, size_t* length);
PEL_API PelStatus PelGetCertificateSubject(CERT__* certificate, unsigned char** der, size_t* length);
PEL_API PelStatus PelGetCertificateIssuerStrX500(CERT__* certificate, wchar_t** text);
PEL_API PelStatus PelGetCertificateSubjectStrX500(CERT__* certificate, wchar_t** text);
PEL_API PelStatus PelGetCertificateIssuerName(CERT__* certificate, unsigned int type, wchar_t** text);
PEL_API PelStatus PelGetCertificateSubjectName(CERT__* certificate, unsigned int type, wchar_t** text);
PEL_API PelStatus PelGetCertificateHashAlgName(CERT__* certificate, char** name);
PEL_API PelStatus PelGetCertificateSignatureAlgName(CERT__* certificate, char** name);
PEL_API PelStatus PelGetCertificateSerialNumHex(CERT__* certificate, char** text);
PEL_API PelStatus PelGetCertificateSerialNumDec(CERT__* certificate, char** text);
PEL_API PelStatus PelCompareCertificate(CERT__* first, CERT__* second, int* equal);
PEL_API PelStatus PelCompareCertificateSubject(CERT__* first, CERT__* second, int* equal);
PEL_API PelStatus PelCompareCertificateIssuer(CERT__* first, CERT__* second, int* equal);
PEL_API PelStatus PelCompareCertificateIssuerAndSerial(CERT__* first, CERT__* second, int* equal);
PEL_API PelStatus PelVerifyCertificateTimeValidity(CERT__* certificate);
PEL_API PelStatus PelIsQualifiedCertificate(CERT__* certificate, int* qualified);
PEL_API PelStatus PelIsQorTwinsCertificate(CERT__* certificate, int* twins);

/* Certificate stores: a new CERTSTORE__ from each open function, released
 * with PelCloseCertStore. PelOpenMemCertStore reads a PKCS#12 file. Its
 * password-based key derivations (the MAC, each encrypted part, each key)
 * may take at most 1,000,000 rounds each and 4,000,000 together (an scrypt
 * cost counts times its block size and parallelism), and a MAC by PBMAC1 is
 * not taken: a file that asks for more is refused before any derivation
 * runs, with 0x87810085 "PKCS12 parsing error" and a log line that says so.
 * Files of OpenSSL and other common tools stay far below (2,048 to some
 * hundred thousand rounds). */
PEL_API PelStatus PelOpenPkcs11CertStore(CERTSTORE__** store);
PEL_API PelStatus PelOpenMemCertStore(const char* pkcs12Base64, const wchar_t* password, CERTSTORE__** store);
PEL_API PelStatus PelOpenMemCertStorePem(const char* pem, CERTSTORE__** store);
PEL_API PelStatus PelCloseCertStore(CERTSTORE__* store);
PEL_API PelStatus PelGetCountCertificates(CERTSTORE__* store, size_t* count);
PEL_API PelStatus PelGetCertificateDer(CERTSTORE__* store, size_t index, unsigned char** der, size_t* length);
PEL_API PelStatus PelGetCertificatePem(CERTSTORE__* store, size_t index, char** pem);
/* A new CERT__ holding a copy of the store's certificate, released with
 * PelFreeCertificate. */
PEL_API PelStatus PelGetCertificate(CERTSTORE__* store, size_t index, CERT__** certificate);
PEL_API PelStatus PelFindCertificateDer(CERTSTORE__* store, const unsigned char* der, size_t length, int type,
                                        size_t start, size_t* index);
PEL_API PelStatus PelFindCertificatePem(CERTSTORE__* store, const char* pem, int type, size_t start, size_t* index);
PEL_API PelStatus PelSetCertStoreRoot(CERTSTORE__* store);
PEL_API PelStatus PelSetCertStoreCa(CERTSTORE__* store);

/* PAdES. */
PEL_API PelStatus PelSignPades(const PelPadesOptions* options, CERTSTORE__* store, const char* certificatePem,
                               const char* pdfBase64, char** signedPdfBase64);
PEL_API PelStatus PelTimeStampPades(const char* pdfBase64, char** timeStampedPdfBase64);
/* The TrueType font of visible signatures' text: a regular file of at most
 * 64 MiB (not a directory, FIFO or device; checked here without waiting on
 * it, and again each time it is read). Anything else gives
 * PEL_E_INVALID_PARAMETER and keeps the font set before. */
PEL_API PelStatus PelSetPadesFont(const wchar_t* path);
/* A new PADES__, released with PelClosePades. */
PEL_API PelStatus PelOpenPades(const char* pdfBase64, PADES__** pades);
PEL_API PelStatus PelClosePades(PADES__* pades);
PEL_API PelStatus PelGetPadesCountSignatures(PADES__* pades, size_t* count);
PEL_API PelStatus PelGetPadesSignatureProfile(PADES__* pades, size_t index, int* profile);
PEL_API PelStatus PelGetPadesSignatureTimeStampDer(PADES__* pades, size_t index, unsigned char** der, size_t* length);
/* A new TIMESTAMP__ (released with PelFreeTimeStamp), or NULL with status 0
 * for a signature without a time-stamp. */
PEL_API PelStatus PelGetPadesSignatureTimeStamp(PADES__* pades, size_t index, TIMESTAMP__** timeStamp);
PEL_API PelStatus PelGetPadesSignatureCertificateSubject(PADES__* pades, size_t index, unsigned char** der,
                                                         size_t* length);

/* CAdES. */
PEL_API PelStatus PelSignCades(int profile, CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                               char** result);
PEL_API PelStatus PelSignCadesDetached(int profile, CERTSTORE__* store, const char* certificatePem,
                                       const char* contentBase64, char** result);
PEL_API PelStatus PelCoSignCades(int profile, CERTSTORE__* store, const char* certificatePem,
                                 const char* signatureBase64, char** result);
PEL_API PelStatus PelCoSignCadesDetached(int profile, CERTSTORE__* store, const char* certificatePem,
                                         const char* signatureBase64, const char* contentBase64, char** result);
PEL_API PelStatus PelUpgradeCades(int profile, const char* signatureBase64, char** result);
PEL_API PelStatus PelUpgradeCadesDetached(int profile, const char* signatureBase64, const char* contentBase64,
                                          char** result);
/* A new CADES__, released with PelCloseCades. */
PEL_API PelStatus PelOpenCades(const char* cadesBase64, CADES__** cades);
PEL_API PelStatus PelCloseCades(CADES__* cades);
PEL_API PelStatus PelGetCadesCountSignatures(CADES__* cades, size_t* count);
PEL_API PelStatus PelGetCadesSignatureProfile(CADES__* cades, size_t signer, int* profile);
PEL_API PelStatus PelGetCadesSignatureCountTimeStamps(CADES__* cades, size_t signer, size_t* count);
PEL_API PelStatus PelGetCadesSignatureTimeStampDer(CADES__* cades, size_t signer, size_t index, unsigned char** der,
                                                   size_t* length);
/* A new TIMESTAMP__ (released with PelFreeTimeStamp), or NULL with status 0
 * for a signer without time-stamps. */
PEL_API PelStatus PelGetCadesSignatureTimeStamp(CADES__* cades, size_t signer, size_t index, TIMESTAMP__** timeStamp);
PEL_API PelStatus PelGetCadesSignatureCertificateDer(CADES__* cades, size_t signer, unsigned char** der,
                                                     size_t* length);
PEL_API PelStatus PelGetCadesSignatureCertificatePem(CADES__* cades, size_t signer, char** pem);
/* A new CERT__, released with PelFreeCertificate. */
PEL_API PelStatus PelGetCadesSignatureCertificate(CADES__* cades, size_t signer, CERT__** certificate);

/* CMS. */
PEL_API PelStatus PelSignCms(CERTSTORE__* store, const char* certificatePem, const char* contentBase64, char** result);
PEL_API PelStatus PelSignCmsDetached(CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                                     char** result);
PEL_API PelStatus PelCoSignCms(CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                               char** result);
PEL_API PelStatus PelCoSignCmsDetached(CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                                       const char* contentBase64, char** result);
/* A new CMS__, released with PelCloseCms. */
PEL_API PelStatus PelOpenCms(const char* cmsBase64, CMS__** cms);
PEL_API PelStatus PelCloseCms(CMS__* cms);
PEL_API PelStatus PelGetCmsCountSignatures(CMS__* cms, size_t* count);
PEL_API PelStatus PelGetCmsSignatureCertificateDer(CMS__* cms, size_t signer, unsigned char** der, size_t* length);
PEL_API PelStatus PelGetCmsSignatureCertificatePem(CMS__* cms, size_t signer, char** pem);
/* A new CERT__, released with PelFreeCertificate. */
PEL_API PelStatus PelGetCmsSignatureCertificate(CMS__* cms, size_t signer, CERT__** certificate);

/* Time-stamps. */
PEL_API PelStatus PelSetTimeStampOptions(const PelTimeStampOptions* options);
/* A new TIMESTAMP__, released with PelFreeTimeStamp. */
PEL_API PelStatus PelLoadTimeStampDer(const unsigned char* der, size_t length, TIMESTAMP__** timeStamp);
PEL_API PelStatus PelFreeTimeStamp(TIMESTAMP__* timeStamp);
PEL_API PelStatus PelGetTimeStampTime(TIMESTAMP__* timeStamp, time_t* value);
PEL_API PelStatus PelGetTimeStampGeneralizedTime(TIMESTAMP__* timeStamp, char** text);
PEL_API PelStatus PelGetTimeStampPolicyOid(TIMESTAMP__* timeStamp, char** oid);
PEL_API PelStatus PelGetTimeStampNonceHex(TIMESTAMP__* timeStamp, char** hex);
PEL_API PelStatus PelGetTimeStampSerialNumHex(TIMESTAMP__* timeStamp, char** hex);
PEL_API PelStatus PelGetTimeStampVersion(TIMESTAMP__* timeStamp, long* version);
PEL_API PelStatus PelGetTimeStampCertificateDer(TIMESTAMP__* timeStamp, unsigned char** der, size_t* length);
PEL_API PelStatus PelGetTimeStampCertificatePem(TIMESTAMP__* timeStamp, char** pem);
/* A new CERT__ of the authority's certificate, released with
 * PelFreeCertificate. */
PEL_API PelStatus PelGetTimeStampCertificate(TIMESTAMP__* timeStamp, CERT__** certificate);

#ifdef __cplusplus
}
#endif

#endif
