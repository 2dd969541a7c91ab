#include "probes/proxy_choice.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstring>
#include <memory>

#include "base/environment.hpp"
#include "base/strings.hpp"

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

// One part of a parsed URL; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return {};
  const std::unique_ptr<char, void (*)(void*)> owned(value, curl_free);  // also when the copy runs out of memory
  return std::string(value);
}

// A parsed URL, or nothing when libcurl would not take it.
UrlPtr parseUrl(const std::string& text) {
  UrlPtr url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

std::string firstSet(std::string_view upper, std::string_view lowerCase) {
  std::optional<std::string> value = environmentVariable(upper);
  if (value && !value->empty()) return *value;
  value = environmentVariable(lowerCase);
  return value ? *value : std::string();
}

// A proxy variable's value as a proxy: a URL of scheme http, https or
// socks5, or else "http://" in front of it; nothing when even that is not a
// URL (the core ignores such a value).
std::optional<Proxy> proxyFromValue(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::string url(value);
  const std::size_t end = url.find("://");
  std::string scheme = end == std::string::npos ? std::string() : lowerAscii(url.substr(0, end));
  if (scheme == "http" || scheme == "https" || scheme == "socks5") {
    url = scheme + url.substr(end);
  } else {
    scheme = "http";
    url = "http://" + url;
  }
  if (!parseUrl(url)) return std::nullopt;
  // The core's SOCKS5 client lets the proxy resolve host names.
  if (scheme == "socks5") url.insert(6, "h");
  const long port = scheme == "http" ? 80 : scheme == "https" ? 443 : 1080;
  return Proxy{url, port};
}

// An IP address in its 16-byte form, IPv4 as ::ffff:a.b.c.d.
using Ip = std::array<unsigned char, 16>;

std::optional<Ip> parseIp(std::string_view text) {
  const std::string s(text);
  Ip ip{};
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(&ip[12], &v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool isV4(const Ip& ip) {
  for (int i = 0; i < 10; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[10] == 0xff && ip[11] == 0xff;
}

bool isLoopback(const Ip& ip) {
  if (isV4(ip)) return ip[12] == 127;
  static const Ip kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kLoopback6;
}

// "address/bits": an IPv4 range holds IPv4 addresses only, an IPv6 range
// IPv6 addresses only (one written as ::ffff:a.b.c.d counts as IPv4).
struct Range {
  Ip network;
  int bits;  // of the 16-byte form
};

std::optional<Range> parseRange(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, slash), length = text.substr(slash + 1);
  std::optional<Ip> ip = parseIp(address);
  if (!ip || !isDigits(length)) return std::nullopt;
  const bool writtenAsV4 = address.find(':') == std::string_view::npos;
  int bits = 0;
  for (char c : length) {
    bits = bits * 10 + (c - '0');
    if (bits > (writtenAsV4 ? 32 : 128)) return std::nullopt;
  }
  if (writtenAsV4) bits += 96;
  if (isV4(*ip) && bits < 96) bits = 96;
  return Range{*ip, bits};
}

bool inRange(const Ip& ip, const Range& range) {
  if (isV4(ip) != isV4(range.network)) return false;
  for (int bit = 0; bit < range.bits; ++bit) {
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
    if ((ip[bit / 8] & mask) != (range.network[bit / 8] & mask)) return false;
  }
  return true;
}

// "host:port" or "[host]:port" split as Go's net.SplitHostPort does;
// nothing when the text has no port.
std::optional<std::pair<std::string_view, std::string_view>> splitHostPort(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  std::size_t from = 0, after = 0;  // no '[' from, no ']' after these
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
    host = text.substr(1, close - 1);
    from = 1;
    after = close + 1;
  } else {
    host = text.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (text.find('[', from) != std::string_view::npos || text.find(']', after) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{host, text.substr(colon + 1)};
}

// Whether one entry of the exclusion list covers host:port (host in lower
// case; ip set when host is an IP address).
bool excludes(std::string_view entry, const std::string& host, std::string_view port, const std::optional<Ip>& ip) {
  if (entry == "*") return true;
  if (std::optional<Range> range = parseRange(entry)) return ip && inRange(*ip, *range);
  std::string_view entryHost = entry, entryPort;
  if (auto split = splitHostPort(entry)) {
    entryHost = split->first;
    entryPort = split->second;
    if (entryHost.empty()) return false;
  }
  const bool portMatches = entryPort.empty() || entryPort == port;
  if (std::optional<Ip> entryIp = parseIp(entryHost)) return ip && *ip == *entryIp && portMatches;
  if (entryHost.empty()) return false;
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
  // "name" covers the name and its subdomains, ".name" its subdomains only.
  const bool alsoTheName = entryHost.front() != '.';
  const std::string suffix = alsoTheName ? "." + std::string(entryHost) : std::string(entryHost);
  return (host.ends_with(suffix) || (alsoTheName && host == entryHost)) && portMatches;
}

bool useProxy(std::string_view host, std::string_view port, std::string_view noProxy) {
  if (host == "localhost") return false;
  const std::optional<Ip> ip = parseIp(host);
  if (ip && isLoopback(*ip)) return false;
  const std::string name = lowerAscii(trimSpace(host));
  bool excluded = false;
  forEachPiece(noProxy, ',', [&](std::string_view entry) {
    const std::string e = lowerAscii(trimSpace(entry));
    if (!e.empty() && excludes(e, name, port, ip)) excluded = true;
  });
  return !excluded;
}

}  // namespace

ProxyVariables proxyVariables() {
  return {firstSet("HTTP_PROXY", "http_proxy"), firstSet("HTTPS_PROXY", "https_proxy"),
          firstSet("NO_PROXY", "no_proxy")};
}

std::optional<Proxy> proxyFor(std::string_view url, const ProxyVariables& vars) {
  UrlPtr target = parseUrl(std::string(url));
  if (!target) return std::nullopt;
  const std::string scheme = lowerAscii(urlPart(target.get(), CURLUPART_SCHEME));
  const std::string value = scheme == "https" ? vars.https : scheme == "http" ? vars.http : std::string();
  std::optional<Proxy> proxy = proxyFromValue(value);
  if (!proxy) return std::nullopt;
  std::string host = urlPart(target.get(), CURLUPART_HOST);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = urlPart(target.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!useProxy(host, port, vars.noProxy)) return std::nullopt;
  return proxy;
}
