#include "probes/doh_probe.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "base/allocation_failures.hpp"
#include "base/device.hpp"
#include "base/environment.hpp"
#include "base/sockets_available.hpp"
#include "base/strings.hpp"
#include "inspect/openssl_start.hpp"
#include "probes/first_record.hpp"
#include "probes/http_status.hpp"
#include "probes/lookup_thread.hpp"
#include "probes/proxy_choice.hpp"
#include "probes/redirect.hpp"
#include "probes/tls_client.hpp"
#include "probes/tls_roots.hpp"
#include "probes/tls_start.hpp"
#include "report/output.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// What the core's client reads of a redirect's body before it follows the
// redirect; a body announced as longer is not read at all.
constexpr long long kRedirectBodyRead = 2048;

// What one request has received so far.
struct Exchange {
  const CertPool* bundle = nullptr;
  const GoProfile* profile = nullptr;
  std::chrono::milliseconds handshakeLimit{0};     // for each TLS handshake; 0: none of its own
  std::optional<Failure> trustFailure;             // why TLS or its roots could not be set up
  std::optional<Clock::time_point> handshakeFrom;  // start of the TLS handshake under way
  std::optional<Failure> handshakeFailure;         // the handshake limit ended the transfer
  std::optional<StatusLine> status;  // of the latest response head
  std::string location;              // the latest head's Location, when a 3xx head names one
  std::optional<long long> contentLength;  // the latest head's Content-Length
  bool headComplete = false;         // a final (non-1xx) head has ended
  bool redirecting = false;          // that head is a redirect to follow
  long long redirectBodyRead = 0;    // what has arrived of the redirect's body
  bool expectStatus = true;          // the next header line starts a head
  FirstRecord firstRecord = FirstRecord::unseen;  // of the TLS connection under way
  int socketErrno = 0;               // why a connection's socket could not be opened
  int lookupSocketsErrno = 0;        // why a name lookup lacked the sockets it needs
  bool outOfMemory = false;          // an allocation in a callback failed
  bool callbackThrew = false;        // a callback threw something else (a fault of ours)
};

// libcurl and OpenSSL are C: nothing may be thrown through them (an
// exception would end the program there). Runs a callback's work; when an
// allocation in it fails, or it throws anything else, notes that in ex and
// answers failed, which ends the transfer.
template <class T, class Fn>
T catchingAllocationFailures(Exchange& ex, T failed, Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    ex.outOfMemory = true;
  } catch (...) {
    ex.callbackThrew = true;
  }
  return failed;
}

long long millisBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Discards the body as it streams; of a redirect's body, reads what the
// core's client reads and then ends the transfer (the redirect is followed).
size_t discardBody(char*, size_t size, size_t count, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  if (!ex.redirecting) return size * count;
  ex.redirectBodyRead += static_cast<long long>(size * count);
  return ex.redirectBodyRead < kRedirectBodyRead ? size * count : 0;
}

// The field of a head line that the probe reads: Location of a 3xx head
// (the first one) and Content-Length.
void noteField(Exchange& ex, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (std::optional<std::string_view> length = headerValue(line, "Content-Length")) {
    if (isDigits(*length) && length->size() < 18) ex.contentLength = std::stoll(std::string(*length));
  } else if (std::optional<std::string_view> location = headerValue(line, "Location")) {
    if (ex.status && ex.status->code / 100 == 3 && ex.location.empty()) ex.location = *location;
  }
}

// Reads each response head as it arrives. A redirect is followed once its
// head has ended, whatever becomes of its body: it ends the transfer at once
// when its body is announced longer than the core's client would read.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (ex.headComplete) return line.size();  // trailers
  if (ex.expectStatus) {
    const bool parsed = catchingAllocationFailures(ex, false, [&] {
      ex.status = parseStatusLine(line);
      ex.location.clear();
      ex.contentLength.reset();
      return true;
    });
    if (!parsed) return 0;  // ends the transfer
    ex.expectStatus = false;
  } else if (line == "\r\n" || line == "\n") {
    if (ex.status && ex.status->code >= 200) {
      ex.headComplete = true;
      ex.redirecting = isFollowedRedirect(ex.status->code) && !ex.location.empty();
      if (ex.redirecting && ex.contentLength && *ex.contentLength > kRedirectBodyRead) return 0;
    }
    ex.expectStatus = true;  // an informational head is followed by another
  } else if (!catchingAllocationFailures(ex, false, [&] {
               noteField(ex, line);
               return true;
             })) {
    return 0;
  }
  return line.size();
}

// Opens each connection's socket as libcurl would, and notes why one could
// not be opened: libcurl's text does not say.
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd < 0) static_cast<Exchange*>(user)->socketErrno = errno;
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Sockets a name lookup takes: libcurl's pair that wakes it when the lookup's
// thread is done, and at least one for the lookup itself.
constexpr int kLookupSockets = 3;

// Before each name lookup: notes when the sockets it needs are not there to
// be had. The lookup then fails on its own thread, and libcurl names neither
// that failure nor its reason.
int onLookupStart(void*, void*, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  return catchingAllocationFailures(ex, 1, [&] {
    Result<void> sockets = socketsAvailable(kLookupSockets);
    ex.lookupSocketsErrno = sockets ? 0 : sockets.error().err;
    return 0;
  });
}

// Gives a new TLS connection the trusted roots and nothing else, and the
// core's rules for trusting a server (prepareClientContext).
CURLcode setRoots(CURL*, void* sslContext, void* user) {
  Exchange& ex = *static_cast<Exchange*>(user);
  Result<const CertPool*> roots = trustedRoots(ex.bundle);
  if (!roots) {
    ex.trustFailure = roots.error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  if (Result<void> ready = prepareClientContext(static_cast<SSL_CTX*>(sslContext), *roots, *ex.profile); !ready) {
    ex.trustFailure = ready.error();
    return CURLE_OUT_OF_MEMORY;
  }
  return CURLE_OK;
}

// Where a TLS context keeps the exchange it belongs to.
int exchangeSlot() {
  static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

// Notes when a handshake starts and when it is done.
void onTlsState(const SSL* ssl, int where, int) {
  if (!(where & (SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE))) return;
  auto* ex = static_cast<Exchange*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), exchangeSlot()));
  if (!ex) return;
  if (where & SSL_CB_HANDSHAKE_START) ex->handshakeFrom = Clock::now();
  if (where & SSL_CB_HANDSHAKE_DONE) ex->handshakeFrom.reset();
}

// Sets up a new TLS connection (to the server or to a proxy): its handshake
// is watched, no key is logged whatever the environment says, and only the
// trusted roots are given.
CURLcode prepareTls(CURL* curl, void* sslContext, void* user) {
  SSL_CTX* ctx = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_keylog_callback(ctx, nullptr);
  Exchange& ex = *static_cast<Exchange*>(user);
  if (exchangeSlot() < 0 || !SSL_CTX_set_ex_data(ctx, exchangeSlot(), user)) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_info_callback(ctx, onTlsState);
  watchFirstRecords(ctx, &ex.firstRecord);
  // The system trust store may be loaded here, on first use.
  return catchingAllocationFailures(ex, CURLE_OUT_OF_MEMORY, [&] { return setRoots(curl, sslContext, user); });
}

// Called by libcurl at least once a second while a transfer runs: ends it
// once a TLS handshake has run for its limit.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Exchange& ex = *static_cast<Exchange*>(user);
  if (ex.handshakeLimit.count() <= 0 || !ex.handshakeFrom) return 0;
  const Clock::time_point now = Clock::now();
  if (now - *ex.handshakeFrom < ex.handshakeLimit) return 0;
  catchingAllocationFailures(ex, 0, [&] {
    ex.handshakeFailure = Failure{"TLS handshake timed out after " +
                                  std::to_string(millisBetween(*ex.handshakeFrom, now)) + " milliseconds"};
    return 0;
  });
  return 1;
}

// The proxy for one request: the one the core would take without a bundle,
// none with it. The environment is never left to libcurl.
void setProxy(CURL* h, const std::string& url, const CertPool* bundle, const ProxyVariables& vars) {
  const std::optional<Proxy> proxy = bundle ? std::nullopt : proxyFor(url, vars);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
  curl_easy_setopt(h, CURLOPT_PROXYPORT, proxy ? proxy->defaultPort : 0L);
}

// The overall limit ended the exchange, whichever request was running: what
// was under way (a TLS handshake, else as libcurl's detail names it: the name
// lookup, the connection) and the whole time taken. libcurl rounds its own
// elapsed time to whole milliseconds, sometimes up, so it can end the
// transfer up to a millisecond before our clock reaches the limit; the time
// shown is never less than the limit that ended it.
Failure overallTimeout(std::string_view detail, bool handshaking, long long elapsedMillis,
                       std::chrono::milliseconds limit) {
  elapsedMillis = std::max<long long>(elapsedMillis, limit.count());
  std::string_view doing = "Operation";
  for (std::string_view phase : {"Resolving", "Connection"}) {
    if (detail.starts_with(std::string(phase) + " timed out")) doing = phase;
  }
  if (handshaking) doing = "TLS handshake";
  const std::string limitText = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                                          : std::to_string(limit.count()) + " ms";
  return {std::string(doing) + " timed out after " + std::to_string(elapsedMillis) +
          " milliseconds: overall limit of " + limitText + " reached"};
}

// libcurl's text when no connection to the server or proxy could be made
// ("Failed to connect to 1.1.1.1 port 443 after 0 ms: Couldn't connect to
// server"): it names the failure but not the system's reason.
constexpr std::string_view kConnectFailed = "Failed to connect to ";

// What the system said before a request: libcurl's errno of the last
// connect (it stays from earlier requests: only a new one counts for a
// connect) and the lookup threads that could not be started so far.
struct SystemBefore {
  long connectErrno = 0;
  std::uint64_t failedThreadStarts = 0;
};

// The system's reason behind a failed transfer where libcurl's text leaves it
// out: of a connection that could not be made, the socket or the connect
// that failed; of a failed name lookup, a lookup thread that could not start
// or a lack of sockets noted when it began.
SystemCause systemCause(CURLcode code, std::string_view text, const Exchange& ex, long osErrno,
                        const SystemBefore& before) {
  if (code == CURLE_COULDNT_CONNECT && text.starts_with(kConnectFailed)) {
    if (ex.socketErrno != 0 && osErrno == before.connectErrno) return {"socket", ex.socketErrno};
    if (osErrno != 0) return {"connect", static_cast<int>(osErrno)};
  }
  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
    if (const ThreadStarts starts = threadStarts(); starts.failed != before.failedThreadStarts)
      return {"", starts.lastErrno};
    return {"", ex.lookupSocketsErrno};
  }
  return {};
}

// Failures that come from the connection or the name lookup, never from
// OpenSSL.
bool isConnectionFailure(CURLcode code) {
  return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
         code == CURLE_OPERATION_TIMEDOUT;
}

// libcurl's text when a TLS handshake ended because the server closed the
// connection ("OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to
// 1.1.1.1:443 "): OpenSSL saw the end of the stream, and no system error.
constexpr std::string_view kHandshakeEof = "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to ";

// Why a TLS handshake failed where libcurl's text says it less plainly than
// the core: an HTTP server answered (a captive portal, say), the server
// answered with something else than TLS, or it closed the connection.
std::optional<std::string> handshakeFailure(CURLcode code, std::string_view text, FirstRecord first) {
  if (first == FirstRecord::http) return "http: server gave HTTP response to HTTPS client";
  if (std::optional<std::string_view> reason = notTlsReason(first)) return "tls handshake: " + std::string(*reason);
  if (code == CURLE_SSL_CONNECT_ERROR && text.starts_with(kHandshakeEof)) return "tls handshake: EOF";
  return std::nullopt;
}

// osErrno: libcurl's errno of the last connect now. A transfer during which
// an allocation failed (libcurl's, OpenSSL's, a callback's or the name
// lookup's), or that failed in OpenSSL after OpenSSL missed memory earlier in
// the run, failed for lack of memory, whatever libcurl says.
Failure transferFailure(CURLcode code, const char* detail, const Exchange& ex, long osErrno, const SystemBefore& before,
                        std::uint64_t allocationMark, Clock::time_point start, std::chrono::milliseconds limit) {
  if (ex.outOfMemory || allocationFailedSince(allocationMark) ||
      (openSslMissedMemory() && !isConnectionFailure(code)))
    return memoryFailure();
  if (ex.callbackThrew) return {"internal error"};
  if (ex.trustFailure) return *ex.trustFailure;
  if (ex.handshakeFailure) return *ex.handshakeFailure;
  // The only time limit libcurl is given is what is left of the overall one.
  if (code == CURLE_OPERATION_TIMEDOUT)
    return overallTimeout(detail, ex.handshakeFrom.has_value(), millisBetween(start, Clock::now()), limit);
  // libcurl ends some texts with a space.
  const std::string text(trimSpace(detail[0] != '\0' ? detail : code == CURLE_OK ? "no response" : curl_easy_strerror(code)));
  if (std::optional<std::string> tls = handshakeFailure(code, text, ex.firstRecord)) return {*tls};
  // libcurl reads a header line of at most CURL_MAX_HTTP_HEADER bytes and
  // says "out of memory" for a longer one (no allocation failed: see above).
  if (code == CURLE_OUT_OF_MEMORY && ex.status)
    return {"server response header line exceeded " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes; aborted"};
  if (code == CURLE_OUT_OF_MEMORY) return memoryFailure();
  const SystemCause cause = systemCause(code, text, ex, osErrno, before);
  return {withSystemReason(text, cause), cause.err};
}

// The errno of the last connect that libcurl saw on h; 0 when none.
long lastConnectErrno(CURL* h) {
  long err = 0;
  return curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &err) == CURLE_OK ? err : 0;
}

// Starts libcurl, after OpenSSL (startTls), on the first call that succeeds:
// a start that failed is tried again at the next request. libcurl allocates
// through the noting functions (allocation_failures.hpp). It opens the file
// that SSLKEYLOGFILE names when it starts and then writes the secrets of
// every TLS connection into it. The report writes nothing on the device, so
// libcurl starts with that variable out of sight; it is put back for the
// commands the report runs.
Result<void> curlReady() {
  static bool ready = false;
  if (ready) return {};
  if (Result<void> tls = startTls(); !tls) return tls;
  const std::uint64_t mark = allocationFailures();
  const std::optional<std::string> keyLog = environmentVariable("SSLKEYLOGFILE");
  ::unsetenv("SSLKEYLOGFILE");
  const CURLcode started =
      curl_global_init_mem(CURL_GLOBAL_DEFAULT, mallocNoted, std::free, reallocNoted, strdupNoted, callocNoted);
  if (keyLog) ::setenv("SSLKEYLOGFILE", keyLog->c_str(), 1);
  ready = started == CURLE_OK;
  if (ready) return {};
  if (started == CURLE_OUT_OF_MEMORY || allocationFailedSince(mark)) return failure(memoryFailure());
  return failure("http client: initialisation failed");
}

// How long the transfer on ex may wait for its sockets before the handshake
// limit is looked at again: at most a second (libcurl's own timers), and no
// later than the moment a TLS handshake under way reaches its limit.
int pollMillis(const Exchange& ex) {
  constexpr int kMost = 1000;
  if (ex.handshakeLimit.count() <= 0 || !ex.handshakeFrom) return kMost;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*ex.handshakeFrom + ex.handshakeLimit - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, kMost));
}

// Runs the transfer on h to its end, as curl_easy_perform would, through
// multi, which keeps the connections for the next request. It waits no
// longer than pollMillis at a time: libcurl calls onProgress each time, so
// the handshake limit ends a handshake on time, not up to a second late.
CURLcode perform(CURLM* multi, CURL* h, const Exchange& ex) {
  CURLMcode added = curl_multi_add_handle(multi, h);
  if (added != CURLM_OK) return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (int running = 1;;) {
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc == CURLM_OK && running) mc = curl_multi_poll(multi, nullptr, 0, pollMillis(ex), nullptr);
    if (mc != CURLM_OK) {
      result = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
      break;
    }
    if (running) continue;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
    }
    break;
  }
  curl_multi_remove_handle(multi, h);
  return result;
}

}  // namespace

Result<std::string> dohStatus(std::string_view baseUrl, const CertPool* bundle, const GoProfile& profile,
                              const DohLimits& limits) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + limits.overall;
  const std::uint64_t allocationMark = allocationFailures();
  if (Result<void> ready = curlReady(); !ready) return failure(ready.error());
  // What the handle's callbacks use outlives the handle.
  Exchange ex;
  ex.bundle = bundle;
  ex.profile = &profile;
  if (!bundle) ex.handshakeLimit = limits.tlsHandshake;
  char detail[CURL_ERROR_SIZE] = "";
  std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
  if (!handle) return failure(memoryFailure());  // all it can fail for
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Accept: application/dns-json"));
  if (!headers) return failure(memoryFailure());
  CURL* h = handle.get();
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!multi) return failure(memoryFailure());  // all it can fail for
  const ProxyVariables proxies = proxyVariables();
  std::string url = std::string(baseUrl) + "?name=" + std::string(device::kProbeName) + "&type=A";

  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A name lookup still running at the time limit is not waited for when the
  // handle is cleaned up: its thread ends by itself when the lookup does.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the response
  // The proxy is chosen for each request (setProxy); no exclusion list from the environment either.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  // Roots only from setRoots: no built-in bundle or directory, no cached store.
  curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, prepareTls);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &ex);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &ex);
  curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, onLookupStart);
  curl_easy_setopt(h, CURLOPT_RESOLVER_START_DATA, &ex);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  std::unique_ptr<curl_slist, SlistFree> connectTo(
      limits.connectTo.empty() ? nullptr : curl_slist_append(nullptr, limits.connectTo.c_str()));
  curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get());
  // The core's transport with the bundle is a blank one: HTTP/1.1 without
  // ALPN; its default transport offers h2 and http/1.1 unless told not to.
  // Neither resumes a TLS session.
  const bool http2 = !bundle && profile.http2;
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSL_ENABLE_ALPN, http2 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);

  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return failure(overallTimeout("", false, millisBetween(start, Clock::now()), limits.overall));
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    setProxy(h, url, bundle, proxies);
    ex.status.reset();
    ex.location.clear();
    ex.contentLength.reset();
    ex.headComplete = ex.redirecting = false;
    ex.redirectBodyRead = 0;
    ex.expectStatus = true;
    ex.firstRecord = FirstRecord::unseen;
    ex.trustFailure.reset();
    ex.handshakeFrom.reset();
    ex.handshakeFailure.reset();
    ex.socketErrno = ex.lookupSocketsErrno = 0;
    ex.outOfMemory = ex.callbackThrew = false;
    detail[0] = '\0';
    const SystemBefore before{lastConnectErrno(h), threadStarts().failed};
    CURLcode code = perform(multi.get(), h, ex);
    if (!ex.headComplete) {
      return failure(transferFailure(code, detail, ex, lastConnectErrno(h), before, allocationMark, start,
                                     limits.overall));
    }
    // A failure while reading the body does not matter, for a redirect either.
    if (!ex.redirecting) return ex.status->text;
    Result<std::string> next = redirectTarget(url, ex.location);
    if (!next) return failure(next.error());
    if (redirects == limits.maxRedirects) {
      return failure("stopped after " + std::to_string(limits.maxRedirects) + " redirects");
    }
    url = std::move(*next);
  }
}

std::string withSystemReason(std::string_view text, const SystemCause& cause) {
  std::string out(text);
  if (cause.err == 0) return out;
  const std::string reason = errnoText(cause.err);
  if (lowerAscii(text).find(lowerAscii(reason)) != std::string::npos) return out;
  out += ": ";
  if (!cause.call.empty()) out += std::string(cause.call) + ": ";
  return out + reason;
}

std::string dohLine(std::string_view label, const Result<std::string>& status) {
  return "  DoH " + padRight(label, 28) + " " + (status ? *status : "HATA " + status.error().text);
}

void dohProbe(std::string_view label, std::string_view baseUrl, const CertPool* bundle, const GoProfile& profile) {
  printLine(dohLine(label, dohStatus(baseUrl, bundle, profile)));
}
