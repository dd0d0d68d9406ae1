// The WinINet subset of the Win32 stand-in: the HTTP client calls of the download job (open,
// connect, request, send, status and length queries, body reads, URL splitting), on libcurl.
//
// What differs from the system's client on purpose:
// - TLS certificates and host names are always verified against the system's certificate
//   store; the flags that would ignore a wrong name or date are accepted and have no effect.
// - Redirects are followed (at most kInternetMaxRedirects) and only to http and https; no other
//   scheme is ever spoken.
// - Closing a handle from another thread while a call on it (or on a handle below it) runs makes
//   that call fail promptly: the transfer's progress callback sees the close. The handle's
//   memory lives until the running call returns.
#pragma once

#include <string>

#include "platform/win32/windows_types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000u;
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000u;

inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;

inline constexpr int kInternetMaxRedirects = 8;

enum INTERNET_SCHEME : int {
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_HTTP = 1,
  INTERNET_SCHEME_HTTPS = 2,
};

struct URL_COMPONENTSA {
  DWORD dwStructSize;
  LPSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPSTR lpszUserName;
  DWORD dwUserNameLength;
  LPSTR lpszPassword;
  DWORD dwPasswordLength;
  LPSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

// Splits a URL. Each part with a buffer (pointer and its size) is copied there, terminated; a
// part whose buffer is too small fails the call with ERROR_INSUFFICIENT_BUFFER. Without an
// extra-info buffer the query stays part of the path. Any scheme splits; nScheme tells http and
// https from the rest. The port defaults to the scheme's.
BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD flags, URL_COMPONENTSA* parts);

// accessType: PRECONFIG (the system's proxy settings: the usual proxy environment), DIRECT
// (never a proxy) or PROXY ("host:port" in `proxy`; `bypass` is a list of hosts sent directly).
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR bypass, DWORD flags);
HINTERNET InternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR user,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version,
                           LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Sends the request and waits for the response's head. headersLength -1 means a terminated
// text. FALSE when the request could not be made (connection, certificate, cancel).
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID body,
                      DWORD bodyLength);
// STATUS_CODE and CONTENT_LENGTH of the final response, as text or (FLAG_NUMBER) as a DWORD.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD index);
// Reads the next bytes of the body; *read 0 with TRUE at its end. FALSE when the transfer broke
// off or the handle was closed.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read);
// Closes a handle; closing a parent closes what was opened under it. Safe from any thread.
BOOL InternetCloseHandle(HINTERNET handle);

// Test hook: a certificate-authority file trusted in place of the system's store (empty: the
// system's store). Only tests set it; the player never does.
void SetInternetExtraCaFileForTests(const std::string& path);
