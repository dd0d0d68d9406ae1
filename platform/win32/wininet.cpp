// The WinINet subset over libcurl. A request handle owns one curl transfer driven through a
// curl multi handle by the calling thread: HttpSendRequestA drives it until the response's head
// is in, InternetReadFile until more body bytes (or the end) arrive. Handles live in a table
// behind a lock as shared records, so a close from another thread only marks the record; the
// running call sees the mark in the transfer's progress callback, ends, and drops the record.
#include "platform/win32/wininet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/win32/kernel32.h"

namespace {

// Find compares this with the kind a call expects, so a connection passed where a request belongs
// is refused.
enum class HandleKind { kInternet, kConnection, kRequest };

// One record type serves all three kinds, and `kind` tells which group of fields is in use. A
// request points to its connection and that to its session.
struct InternetHandle {
  HandleKind kind = HandleKind::kInternet;
  // Atomic because InternetCloseHandle sets it on one thread while a transfer polls it on another,
  // without the table's lock.
  std::atomic<bool> closed{false};
  // Owning, so a connection or session whose handle was closed stays readable as long as a request
  // below it exists.
  std::shared_ptr<InternetHandle> parent;
  // Session.
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy, bypass;
  // Connection.
  std::string host;
  INTERNET_PORT port = 0;
  // Request.
  std::string verb, path;
  DWORD flags = 0;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headerList = nullptr;
  std::string body;
  std::string pending;  // body bytes received and not yet read
  // Index of the first unread byte in `pending`; equal to its size when everything has been read.
  size_t pendingPos = 0;
  // Set by the first body byte or, for an answer without a body, by HttpSendRequestA at the end of
  // the transfer. OnHeader leaves it alone, so the head of a redirect does not end the send early.
  bool headDone = false;
  // Once true, `result` is final and Drive no longer touches the network.
  bool finished = false;
  CURLcode result = CURLE_OK;
  long status = 0;
  bool hasLength = false;
  std::string lengthText;

  // Looks at the record and all its parents, so closing a session or a connection also stops the
  // requests opened under it.
  bool Cancelled() const {
    for (const InternetHandle* h = this; h != nullptr; h = h->parent.get()) {
      if (h->closed.load()) return true;
    }
    return false;
  }
  const InternetHandle* Session() const {
    const InternetHandle* h = this;
    while (h->parent) h = h->parent.get();
    return h;
  }
  // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
  // the header list goes last because libcurl uses it without copying.
  ~InternetHandle() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }
};

// Guards the table and the id counter only. The fields of a record are not covered, so one request
// is to be driven by one thread at a time.
std::mutex g_handleLock;
std::unordered_map<uintptr_t, std::shared_ptr<InternetHandle>> g_handles;
uintptr_t g_nextHandle = 0x10000;  // never reused, so a stale value finds nothing
std::string g_caFileForTests;
std::once_flag g_curlInit;

// The handle given out is a number from the counter, not an address, so it must not be
// dereferenced.
HINTERNET Register(std::shared_ptr<InternetHandle> handle) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  const uintptr_t id = g_nextHandle++;
  g_handles.emplace(id, std::move(handle));
  return reinterpret_cast<HINTERNET>(id);
}

// Returns a shared reference taken under the lock, so a close that comes right after the lookup
// cannot free the record under its user. On failure the result is null and the last error is
// already set.
std::shared_ptr<InternetHandle> Find(HINTERNET handle, HandleKind kind) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g_handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (it->second->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return it->second;
}

std::string Text(LPCSTR s) { return s != nullptr ? std::string(s) : std::string(); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char above 0x7F can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Called by libcurl from within Drive. It must return the full byte count, as any other value
// makes libcurl fail the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<InternetHandle*>(user);
  r->headDone = true;
  // Storage is reset only when the reader has caught up; otherwise new bytes go behind the unread
  // ones and pendingPos stays valid.
  if (r->pendingPos == r->pending.size()) {
    r->pending.clear();
    r->pendingPos = 0;
  }
  r->pending.append(data, size * count);
  return size * count;
}

// Keeps the status and the length of the latest response head (a redirect's head is replaced
// by the next one).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<InternetHandle*>(user);
  // The data carries no terminating zero, so the line is handled as a view with an explicit
  // length.
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts a new head, so a length remembered from a redirect must not survive into
  // the final response.
  if (line.starts_with("HTTP/")) {
    r->hasLength = false;
    r->lengthText.clear();
    const size_t space = line.find(' ');
    // For "HTTP/1.1 404 Not Found" the text after the first space is "404 Not Found", and strtol
    // stops at the next space with 404. A line without a space gives 0.
    r->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1)).c_str(), nullptr, 10);
    return size * count;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), "content-length")) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    r->hasLength = true;
    r->lengthText = std::string(value.substr(0, 1023));
  }
  return size * count;
}

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, the code Drive
// and ErrorOf treat as a cancel.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<InternetHandle*>(user)->Cancelled() ? 1 : 0;
}

// Meant for failed transfers only: CURLE_OK would fall into the default too. Codes not listed,
// such as too many redirects, are reported as ERROR_INTERNET_CANNOT_CONNECT.
DWORD ErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_PEER_FAILED_VERIFICATION: case CURLE_SSL_CONNECT_ERROR: case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_UNSUPPORTED_PROTOCOL: case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_PARTIAL_FILE: case CURLE_RECV_ERROR: case CURLE_SEND_ERROR: case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
      return ERROR_INTERNET_CANNOT_CONNECT;
  }
}

// Drives the transfer until `ready` holds or it ends. False when it was cancelled.
template <typename Ready>
bool Drive(InternetHandle& r, Ready ready) {
  // The condition is tested before any network work, so bytes already buffered are handed out at
  // once.
  while (!ready() && !r.finished) {
    // A close noticed between two rounds leaves the same result code as one noticed by OnProgress,
    // so callers see a single kind of cancel.
    if (r.Cancelled()) {
      r.finished = true;
      r.result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    curl_multi_perform(r.multi, &running);
    int left = 0;
    // The multi handle holds one transfer, so a DONE message can only be about this request.
    while (CURLMsg* message = curl_multi_info_read(r.multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        r.finished = true;
        r.result = message->data.result;
      }
    }
    // Checked again before waiting, otherwise data that has just arrived could lie idle for a
    // whole poll.
    if (ready() || r.finished) break;
    // Waits for socket activity but at most 50 ms, which bounds how long a close from another
    // thread goes unnoticed here.
    curl_multi_poll(r.multi, nullptr, 0, 50, nullptr);
  }
  // Only a cancel gives false. Other network errors return true, so the caller has to look at
  // `result` itself.
  return r.result != CURLE_ABORTED_BY_CALLBACK;
}

// Adds each "Name: value" line of a CR LF separated header text.
curl_slist* AddHeaders(curl_slist* list, std::string_view headers) {
  while (!headers.empty()) {
    // "A: 1\r\nB: 2" finds the break at 4, adds "A: 1" and drops 6 characters; the second round
    // finds no break, adds "B: 2" and stops. The last line therefore needs no CR LF.
    size_t end = headers.find("\r\n");
    const std::string_view line = headers.substr(0, end);
    if (!line.empty()) list = curl_slist_append(list, std::string(line).c_str());
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
  }
  return list;
}

// Bytes a request path may carry as they are; everything else is percent-encoded.
bool IsPlainPathByte(unsigned char c) { return c > 0x20 && c < 0x7F && c != '#'; }

// Host "h", port 8080 and path "a b" give "h:8080/a%20b" behind the scheme. '%' and '?' pass
// unchanged, so a path that is already encoded is not encoded twice and its query stays a query.
std::string BuildUrl(const InternetHandle& connection, const InternetHandle& request) {
  std::string url = (request.flags & INTERNET_FLAG_SECURE) != 0 ? "https://" : "http://";
  // The port is kept apart from the host, so a colon in the host can only belong to an IPv6
  // address, which a URL needs in brackets.
  const bool ipv6 = connection.host.find(':') != std::string::npos;
  url += ipv6 ? "[" + connection.host + "]" : connection.host;
  url += ":" + std::to_string(connection.port);
  std::string path = request.path.empty() ? "/" : request.path;
  if (path.front() != '/') path.insert(path.begin(), '/');
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsPlainPathByte(c)) {
      url += ch;
    } else {
      // Room for '%', two hex digits and the terminating zero. A '#' becomes "%23", as a bare one
      // would start a fragment that is not sent.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// Refuses characters such as '/', '?', '@' and '#', which would shift the end of the host once
// BuildUrl joins the parts. Brackets are refused too: an IPv6 address comes without them, as
// InternetCrackUrlA delivers it.
bool IsPlainHost(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c >= 0x80;
  });
}

// A null pointer asks only for the length. With a buffer, "example" needs 8 bytes: given 7, the
// call fails and sets the length to 8; on success the length is 7, without the terminating zero.
bool CopyPart(std::string_view part, LPSTR* pointer, DWORD* length) {
  if (*pointer == nullptr) {
    *length = static_cast<DWORD>(part.size());
    return true;
  }
  if (part.size() + 1 > *length) {
    *length = static_cast<DWORD>(part.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(*pointer, part.data(), part.size());
  (*pointer)[part.size()] = '\0';
  *length = static_cast<DWORD>(part.size());
  return true;
}

}  // namespace

void SetInternetExtraCaFileForTests(const std::string& path) { g_caFileForTests = path; }

BOOL InternetCrackUrlA(LPCSTR url, DWORD length, DWORD, URL_COMPONENTSA* parts) {
  if (url == nullptr || parts == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of 0 means the URL ends at its terminating zero.
  std::string_view u = length == 0 ? std::string_view(url) : std::string_view(url, length);
  const size_t schemeEnd = u.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  const std::string_view scheme = u.substr(0, schemeEnd);
  std::string_view rest = u.substr(schemeEnd + 3);
  // The authority ends at the first '/' or '?', so an '@' or ':' further on is not mistaken for a
  // user or a port.
  const size_t pathStart = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view pathAndQuery = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  std::string_view user, password;
  // The last '@' ends the user part and the first colon splits it: "a:b:c@h" gives user "a",
  // password "b:c" and host "h".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    user = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const size_t colon = user.find(':');
    if (colon != std::string_view::npos) {
      password = user.substr(colon + 1);
      user = user.substr(0, colon);
    }
  }
  std::string_view host = authority, portText;
  // In a bracketed address the colons belong to the host, so a port is looked for only right
  // behind the closing bracket.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
  } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  }
  if (host.empty()) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // An unknown scheme is no error: it is reported as such, and its port stays invalid unless the
  // URL names one.
  INTERNET_SCHEME kind = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER;
  if (EqualsNoCase(scheme, "http")) {
    kind = INTERNET_SCHEME_HTTP;
    port = INTERNET_DEFAULT_HTTP_PORT;
  } else if (EqualsNoCase(scheme, "https")) {
    kind = INTERNET_SCHEME_HTTPS;
    port = INTERNET_DEFAULT_HTTPS_PORT;
  }
  if (!portText.empty()) {
    unsigned value = 0;
    for (const char c : portText) {
      // Testing the value before the multiplication keeps it from overflowing: it never exceeds
      // 655359. "65536" leaves the loop and is refused by the range check below.
      if (c < '0' || c > '9' || value > 65535) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    port = static_cast<INTERNET_PORT>(value);
  }
  std::string_view path = pathAndQuery, extra;
  // Only a caller that asks for the extra part gets the query split off: "/a?b=1" becomes "/a" and
  // "?b=1". Otherwise it stays on the path.
  if (parts->lpszExtraInfo != nullptr || parts->dwExtraInfoLength != 0) {
    const size_t query = pathAndQuery.find('?');
    if (query != std::string_view::npos) {
      path = pathAndQuery.substr(0, query);
      extra = pathAndQuery.substr(query);
    }
  }
  parts->nScheme = kind;
  parts->nPort = port;
  // The chain stops at the first part that does not fit, so the lengths after it are not updated;
  // a caller with several short buffers learns of them one call at a time.
  const bool ok = CopyPart(scheme, &parts->lpszScheme, &parts->dwSchemeLength) &&
                  CopyPart(host, &parts->lpszHostName, &parts->dwHostNameLength) &&
                  CopyPart(user, &parts->lpszUserName, &parts->dwUserNameLength) &&
                  CopyPart(password, &parts->lpszPassword, &parts->dwPasswordLength) &&
                  CopyPart(path, &parts->lpszUrlPath, &parts->dwUrlPathLength) &&
                  CopyPart(extra, &parts->lpszExtraInfo, &parts->dwExtraInfoLength);
  return ok ? TRUE : FALSE;
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR bypass, DWORD) {
  // Every other call needs a session handle first, so this runs before any other use of libcurl;
  // threads racing here wait until it is done.
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
      accessType != INTERNET_OPEN_TYPE_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto handle = std::make_shared<InternetHandle>();
  handle->kind = HandleKind::kInternet;
  handle->agent = Text(agent);
  handle->accessType = accessType;
  handle->proxy = Text(proxy);
  handle->bypass = Text(bypass);
  return Register(std::move(handle));
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR, LPCSTR,
                           DWORD service, DWORD, DWORD_PTR) {
  auto session = Find(internet, HandleKind::kInternet);
  if (!session) return nullptr;
  if (service != INTERNET_SERVICE_HTTP || !IsPlainHost(Text(host))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto handle = std::make_shared<InternetHandle>();
  handle->kind = HandleKind::kConnection;
  handle->parent = std::move(session);
  handle->host = Text(host);
  // Nothing is connected yet. Without a port the HTTP default is taken, as the secure flag arrives
  // only with the request; a caller that wants https passes its port here.
  handle->port = port != INTERNET_INVALID_PORT_NUMBER ? port : INTERNET_DEFAULT_HTTP_PORT;
  return Register(std::move(handle));
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR, LPCSTR,
                           LPCSTR*, DWORD flags, DWORD_PTR) {
  auto parent = Find(connection, HandleKind::kConnection);
  if (!parent) return nullptr;
  auto handle = std::make_shared<InternetHandle>();
  handle->kind = HandleKind::kRequest;
  handle->parent = std::move(parent);
  // A null or empty verb means GET. Verbs are later compared with exact case.
  handle->verb = verb != nullptr && *verb != '\0' ? verb : "GET";
  handle->path = Text(path);
  handle->flags = flags;
  return Register(std::move(handle));
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID body,
                      DWORD bodyLength) {
  auto r = Find(request, HandleKind::kRequest);
  if (!r) return FALSE;
  // The easy handle stays set after a failed send as well, so a retry needs a new request handle.
  if (r->easy != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);  // one send per request handle
    return FALSE;
  }
  // These references stay valid during the call because `r` holds its parents, even if their
  // handles are closed meanwhile.
  const InternetHandle& connection = *r->parent;
  const InternetHandle& session = *r->Session();
  r->easy = curl_easy_init();
  r->multi = curl_multi_init();
  if (r->easy == nullptr || r->multi == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  CURL* e = r->easy;
  const std::string url = BuildUrl(connection, *r);
  // libcurl copies string options, so the local URL may go when this function returns; the POST
  // data and the header list below are exceptions.
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(kInternetMaxRedirects));
  // Certificates and host names are always checked; the request's "ignore" flags are not
  // honoured.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!g_caFileForTests.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, g_caFileForTests.c_str());
    // Clearing the directory leaves the test file as the only source of trusted authorities.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  switch (session.accessType) {
    case INTERNET_OPEN_TYPE_DIRECT:
      curl_easy_setopt(e, CURLOPT_PROXY, "");
      // The "*" matches every host, so a proxy named in the environment is not used either.
      curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      curl_easy_setopt(e, CURLOPT_PROXY, session.proxy.c_str());
      if (!session.bypass.empty()) curl_easy_setopt(e, CURLOPT_NOPROXY, session.bypass.c_str());
      break;
    default:
      break;  // the usual proxy environment, as libcurl reads it
  }
  if (!session.agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, session.agent.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
  // A transfer slower than 1 byte per second for 60 seconds ends as a timeout, which ErrorOf
  // reports as an aborted connection. There is no limit on the total time, so a long download that
  // keeps moving is not cut off.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  // A plain pointer is enough: the record owns the easy handle, so it outlives each callback made
  // for it.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, r.get());
  // Without this libcurl does not call the progress function, and a close could not interrupt a
  // running transfer from inside.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, r.get());
  // Copied because CURLOPT_POSTFIELDS keeps only the pointer, and the transfer goes on in
  // InternetReadFile after the caller's buffer may be gone.
  if (body != nullptr && bodyLength > 0) r->body.assign(static_cast<const char*>(body), bodyLength);
  if (r->verb == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r->verb == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The explicit size lets a body contain zero bytes; otherwise libcurl would measure it with
    // strlen.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r->body.data());
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
  }
  if (headers != nullptr) {
    // A length of -1 means the header text ends at its terminating zero.
    const std::string_view text = headersLength == static_cast<DWORD>(-1)
                                      ? std::string_view(headers)
                                      : std::string_view(headers, headersLength);
    r->headerList = AddHeaders(r->headerList, text);
  }
  // A name with no value removes the header. Otherwise libcurl may hold back a larger body while
  // it waits for a "100 Continue".
  r->headerList = curl_slist_append(r->headerList, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);
  curl_multi_add_handle(r->multi, e);

  Drive(*r, [&] { return r->headDone; });
  // An answer without a body ends without calling OnBody, so headDone is set here to let
  // HttpQueryInfoA work. An HTTP error such as 404 also returns TRUE; the caller has to ask for
  // the status.
  if (r->headDone || (r->finished && r->result == CURLE_OK)) {
    r->headDone = true;
    return TRUE;
  }
  SetLastError(ErrorOf(r->result));
  return FALSE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD) {
  auto r = Find(request, HandleKind::kRequest);
  if (!r) return FALSE;
  if (buffer == nullptr || bufferLength == nullptr || !r->headDone) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool number = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
  std::string text;
  // The low 16 bits choose the item; modifiers such as HTTP_QUERY_FLAG_NUMBER lie above them.
  switch (infoLevel & 0xFFFF) {
    case HTTP_QUERY_STATUS_CODE:
      text = std::to_string(r->status);
      break;
    case HTTP_QUERY_CONTENT_LENGTH:
      if (!r->hasLength) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
      }
      text = r->lengthText;
      break;
    default:
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return FALSE;
  }
  if (number) {
    if (*bufferLength < sizeof(DWORD)) {
      *bufferLength = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    const DWORD value = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    std::memcpy(buffer, &value, sizeof value);
    *bufferLength = sizeof value;
    return TRUE;
  }
  // As text, "200" needs 4 bytes: a shorter buffer fails with the length set to 4, while success
  // sets it to 3.
  if (*bufferLength < text.size() + 1) {
    *bufferLength = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *bufferLength = static_cast<DWORD>(text.size());
  return TRUE;
}

BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read) {
  // Cleared before the handle is looked up, so the count is 0 on every failure.
  if (read != nullptr) *read = 0;
  auto r = Find(request, HandleKind::kRequest);
  if (!r) return FALSE;
  if (buffer == nullptr || read == nullptr || r->easy == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Waits only until some bytes are there, not until the buffer is full, so a short read does not
  // mean the end.
  if (!Drive(*r, [&] { return r->pendingPos < r->pending.size(); })) {
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return FALSE;
  }
  const size_t available = r->pending.size() - r->pendingPos;
  if (available > 0) {
    // With 5000 bytes pending and room for 4096, this call gives 4096 and the next one the
    // remaining 904 without waiting.
    const size_t n = std::min<size_t>(available, toRead);
    std::memcpy(buffer, r->pending.data() + r->pendingPos, n);
    r->pendingPos += n;
    *read = static_cast<DWORD>(n);
    return TRUE;
  }
  // Reached only when no bytes are left, so data received before a network error is delivered
  // first and the error comes with a later call.
  if (r->result != CURLE_OK) {
    SetLastError(ErrorOf(r->result));
    return FALSE;
  }
  // Success with a count of 0 tells the caller that the body is complete.
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  std::shared_ptr<InternetHandle> record;
  {
    std::lock_guard<std::mutex> lock(g_handleLock);
    const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moved out to a variable declared outside the locked block, so if this is the last reference,
    // the libcurl cleanup runs after the lock is released.
    record = std::move(it->second);
    g_handles.erase(it);
  }
  // Requests under a closed session or connection are cancelled by this mark, but their own table
  // entries remain until each is closed.
  record->closed.store(true);
  return TRUE;  // the record goes when its last running call lets go of it
}
