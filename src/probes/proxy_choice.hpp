// Which proxy a DoH request without a bundle goes through: the choice the
// core's own HTTP client makes from its environment (Go's net/http
// ProxyFromEnvironment), so that the probe sees the path the core takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The only variables that choice reads, each the first non-empty of its two
// spellings. ALL_PROXY and the like play no part.
struct ProxyVariables {
  std::string http;     // HTTP_PROXY, else http_proxy: for http URLs
  std::string https;    // HTTPS_PROXY, else https_proxy: for https URLs
  std::string noProxy;  // NO_PROXY, else no_proxy: hosts reached directly
};

// The three from this program's environment.
ProxyVariables proxyVariables();

// A proxy as libcurl takes it: its URL ("http://host:3128", "socks5h://host")
// and the port to use when that URL names none (the default of its scheme).
struct Proxy {
  std::string url;
  long defaultPort = 0;
};

// The proxy for a request to url under vars, or nothing for a direct
// connection: no variable for the URL's scheme, a value that is not a usable
// URL even with "http://" put in front, a loopback or "localhost" host, or a
// host excluded by noProxy (host names with their subdomains, ".name" for
// subdomains only, "*.name", IP addresses, CIDR ranges, each optionally with
// ":port", "*" for every host).
std::optional<Proxy> proxyFor(std::string_view url, const ProxyVariables& vars);
