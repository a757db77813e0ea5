/*
 * Holds the error messages in three languages and looks them up by error code. The rows are static
 * data; the first request for the shared table indexes them by code, and later requests reuse that
 * index. A lookup first settles the column from the language, then the row from the code, and
 * falls back to a generic text when the code has no row. The column order Czech, Slovak, English
 * must be the same in each row and in the fallback, because a single index serves both.
 */
#include "qorpades2/PadesException.h"

namespace QORPades2Lib {

namespace {

// Czech, Slovak, English.
const ResourceString g_err_msgs[] = {
    {kNoError, {L"Operace proběhla v pořádku.", L"Operácia prebehla v poriadku.", L"No error occured."}},
    {kInvalidParameter, {L"Neplatná hodnota parametru.", L"Neplatná hodnota parametru.", L"Invalid parameter value."}},
    {kSignError, {L"Chyba při podpisu.", L"Chyba pri podpise.", L"Sign error."}},
    {kNotEnoughSpaceForSignature,
     {L"Nebyl alokován dostatečně velký prostor pro podpis.", L"Nebol alokovaný dostatočne veľký priestor pre podpis.",
      L"Not enough space for signature allocated."}},
    {kNoSignatureFound, {L"Nebyl nalezen žádný podpis.", L"Nebol nájdený žiadny podpis.", L"No signature found."}},
    {kSignatureTypeNotSupported,
     {L"Typ podpisu není podporován.", L"Typ podpisu nie je podporovaný.", L"Signature type not supported."}},
    {kNotImplemented, {L"Zatím nenaimplementováno.", L"Zatiaľ nenaimplementované.", L"Not implemented yet."}},
    {kSignatureAlreadyTimeStamped,
     {L"Podpis už obsahuje časové razítko.", L"Podpis už obsahuje časovú pečiatku.",
      L"Signature already contains timestamp."}},
    {kInvalidSignature, {L"Neplatný podpis.", L"Neplatný podpis.", L"Invalid signature."}},
    {kFailedToLoadFile,
     {L"Nepodařilo se načíst požadovaný soubor.", L"Nepodarilo sa načítať požadovaný súbor.",
      L"Failed to load requested file."}},
    {kBase64EncodingError, {L"Chyba enkódování Base64.", L"Chyba enkódovania Base64.", L"Base64 encoding error."}},
    {kBase64DecodingError, {L"Chyba dekódování Base 64.", L"Chyba dekódovania Base 64.", L"Base64 decoding error."}},
    {kSignatureNotVerified,
     {L"Podpis nebyl úspěšně ověřen", L"Podpis nebol úspešne overen", L"Signature was not successfully verified"}},
    {kWholeRevisionNotCovered,
     {L"Podpis nepokrývá celou revizi", L"Podpis nepokrýva celú revíziu", L"Signature doesn't cover whole revision"}},
    {kWholeDocumentNotCovered,
     {L"Podpis nepokrývá celý dokument", L"Podpis nepokrýva celý dokument", L"Signature doesn't cover whole document"}},
    {kInitializationFailed,
     {L"Inicializace se nezdařila.", L"Inicializácia sa nepodarila.", L"Initialization failed."}},
    {kDeinitializationFailed,
     {L"Chyba v průběhu deinicializace knihovny.", L"Chyba v priebehu deinicializácie knižnice.",
      L"Deinitialiaztion failed."}},
    {kNoMessagePresent,
     {L"Nebyl nalezen podepsaný dokument.", L"Nebol nájdený podepsany dokument.", L"No message is present."}},
    {kNoSignatureDictionary,
     {L"Nebyla nalezena položka SignatureDictionary.", L"Nebola nájdená položka SignatureDictionary.",
      L"No SignatureDictionary item is present."}},
    {kIncorrectSubFilter,
     {L"Položka SubFilter obsahuje chybnou hodnotu.", L"Položka SubFilter obsahuje zlú hodnotu.",
      L"Item SubFilter contains incorrect value."}},
    {kNoSignedCades,
     {L"Nebyla nalezena struktura SignedCades.", L"Nebola nájdená štruktúra SignedCades.",
      L"No SignedCades structure is present."}},
    {kNoSignatureInfo,
     {L"Nebyla nalezena položka SignatureInfo.", L"Nebola nájdená položka SignatureInfo.",
      L"No SignatureInfo item is present."}},
    {kUnableToCreateValidationProcess,
     {L"Nepodařilo se vytvořit validační proces.", L"Nepodarilo sa vytvoriť validačný proces.",
      L"Unable to create validation process."}},
    {kUnsupportedValidationProcess,
     {L"Nepodporovaný proces ověření.", L"Nepodporovaný proces overenia.", L"Unsupported validation process."}},
    {kPoeNotFound,
     {L"Pro specifikovaný objekt nebyla nalezena hodnota POE.", L"Pre špecifikovaný objekt nebola nájdená hodnota POE.",
      L"POE value was not found for the specified object."}},
    {kOperationNotSupported,
     {L"Operace není podporována.", L"Operácia nie je podporovaná.", L"Operation not supported."}},
    {kNotPossibleInCurrentState,
     {L"Operace nemůže být za daného stavu provedena.", L"Operácia nemôže byť za daného stavu vykonaná.",
      L"Operation can not be performed under the current state."}},
};

// Used in place of a row for a code that is not in the table, so it needs the same three columns
// in the same order.
const wchar_t* const g_unknown_err_msg[3] = {L"Neznámá chyba.", L"Neznáma chyba.", L"Unknown error."};

}  // namespace

// Only pointers to the texts are stored, so rows and fallback must outlive the object; arrays of
// static duration meet this. The reference to an array of three makes the compiler reject a
// fallback with a different number of languages.
PadesResource::PadesResource(const ResourceString* rows, unsigned count, const wchar_t* const (&fallback)[3])
    : m_fallback(fallback) {
    // If a code occurs twice in rows, the later row silently replaces the earlier one.
    for (unsigned i = 0; i < count; ++i) m_rows[rows[i].code] = rows[i].texts;
}

qorstd::QORStringW PadesResource::GetString(int code, Language::LangID lang) const {
    // Only 0 and 1 select another language; anything else, negative values
    // included, reads the English text instead of indexing outside the row.
    const int index = (lang == Language::Czech || lang == Language::Slovak) ? static_cast<int>(lang) : 2;
    // find leaves the map unchanged, whereas operator[] would not compile in this const method and
    // would add an empty entry for an unknown code.
    const auto it = m_rows.find(code);
    // Both branches yield a pointer to three texts, so the index is valid whether or not the code
    // was found.
    const wchar_t* const* texts = it != m_rows.end() ? it->second : m_fallback;
    // For example, kSignError with Language::Slovak gives index 1 and "Chyba pri podpise."; an
    // unlisted code with the same language gives "Neznáma chyba.", and with a language value of 7
    // the index is 2 and the text "Unknown error."
    return qorstd::QORStringW(texts[index]);
}

const PadesResource& PadesResource::GetErrorMessages() {
    // Built on the first call and only once, even when several threads arrive together, as C++
    // guarantees for local statics. The row count comes from the array's size, so a new message
    // needs only a new row.
    static const PadesResource table(g_err_msgs, sizeof(g_err_msgs) / sizeof(g_err_msgs[0]), g_unknown_err_msg);
    return table;
}

}  // namespace QORPades2Lib
