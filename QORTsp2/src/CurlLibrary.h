// libcurl, opened on the first HTTP exchange rather than at start-up: most
// processes sign without fetching anything, and libcurl's own dependencies
// (three dozen libraries) cost every one of them their loading and
// relocation. Only the headers are needed to build.
#pragma once

#include <curl/curl.h>

#include <string>

#ifndef PELMORA_CURL_LIBRARY
#define PELMORA_CURL_LIBRARY "libcurl.so.4"
#endif

namespace QORTsp2Lib {

// The entry points the library calls, resolved from one loaded libcurl.
struct CurlLibrary {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)(void) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;

    // The process's libcurl (PELMORA_CURL_LIBRARY), loaded and globally
    // started on the first call and kept to the end of the process; nullptr
    // when it cannot be, with why in *why.
    static const CurlLibrary* Get(std::string* why);

    // Opens name and resolves every entry point; false with why otherwise,
    // leaving nothing loaded.
    static bool Open(const char* name, CurlLibrary& out, std::string& why);
};

}  // namespace QORTsp2Lib
