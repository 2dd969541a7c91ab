#include "probes/proxy_choice.hpp"

#include <gtest/gtest.h>

#include "testing/scoped_env.hpp"

TEST(ProxyVariables, UpperCaseFirstEmptyCountsAsUnsetNoOtherVariable) {
  {
    auto env = noProxies();
    env["HTTPS_PROXY"] = "http://upper:1";
    env["https_proxy"] = "http://lower:1";
    env["HTTP_PROXY"] = "";
    env["http_proxy"] = "http://lower:2";
    env["no_proxy"] = "example.net";
    ScopedEnv scoped(env);
    ProxyVariables vars = proxyVariables();
    EXPECT_EQ(vars.https, "http://upper:1");
    EXPECT_EQ(vars.http, "http://lower:2");
    EXPECT_EQ(vars.noProxy, "example.net");
  }
  {
    auto env = noProxies();
    env["ALL_PROXY"] = env["all_proxy"] = "http://127.0.0.1:9";
    env["FTP_PROXY"] = env["SOCKS_PROXY"] = "http://127.0.0.1:9";
    ScopedEnv scoped(env);
    ProxyVariables vars = proxyVariables();
    EXPECT_EQ(vars.https, "");
    EXPECT_EQ(vars.http, "");
    EXPECT_EQ(vars.noProxy, "");
  }
}

TEST(ProxyFor, ChoosesAsTheCoresHttpClientDoes) {
  const std::string p = "http://proxy.lan:3128";
  struct Case {
    const char* url;
    ProxyVariables vars;
    const char* want;  // nullptr: direct
    long port = 80;
  } cases[] = {
      // The variable of the URL's scheme and no other.
      {"https://1.1.1.1/dns-query", {"", p, ""}, "http://proxy.lan:3128"},
      {"https://1.1.1.1/dns-query", {p, "", ""}, nullptr},
      {"http://1.1.1.1/dns-query", {p, "", ""}, "http://proxy.lan:3128"},
      {"http://1.1.1.1/dns-query", {"", p, ""}, nullptr},
      {"https://one.one.one.one/dns-query", {"", "", ""}, nullptr},
      // The value: a URL of scheme http, https or socks5, else http:// is put in front.
      {"https://1.1.1.1/", {"", "proxy.lan:3128", ""}, "http://proxy.lan:3128"},
      {"https://1.1.1.1/", {"", "proxy.lan", ""}, "http://proxy.lan"},
      {"https://1.1.1.1/", {"", "user:secret@proxy.lan:3128", ""}, "http://user:secret@proxy.lan:3128"},
      {"https://1.1.1.1/", {"", "HTTPS://proxy.lan", ""}, "https://proxy.lan", 443},
      {"https://1.1.1.1/", {"", "socks5://proxy.lan", ""}, "socks5h://proxy.lan", 1080},
      {"https://1.1.1.1/", {"", "http://proxy.lan:3128/path", ""}, "http://proxy.lan:3128/path"},
      {"https://1.1.1.1/", {"", "not a url", ""}, nullptr},  // ignored, as the core ignores it
      // Loopback and localhost: never through a proxy.
      {"https://127.0.0.1/", {"", p, ""}, nullptr},
      {"https://127.8.9.10:8443/", {"", p, ""}, nullptr},
      {"https://[::1]/", {"", p, ""}, nullptr},
      {"https://[::ffff:127.0.0.1]/", {"", p, ""}, nullptr},
      {"https://localhost:8443/", {"", p, ""}, nullptr},
      {"https://0.0.0.0/", {"", p, ""}, "http://proxy.lan:3128"},
      // Exclusions by name: the name and its subdomains; ".name" and "*.name" subdomains only.
      {"https://one.one.one.one/", {"", p, "one.one.one.one"}, nullptr},
      {"https://dns.one.one.one.one/", {"", p, "one.one.one.one"}, nullptr},
      {"https://xone.one.one.one/", {"", p, "one.one.one.one"}, "http://proxy.lan:3128"},
      {"https://example.net/", {"", p, ".example.net"}, "http://proxy.lan:3128"},
      {"https://a.example.net/", {"", p, ".example.net"}, nullptr},
      {"https://example.net/", {"", p, "*.example.net"}, "http://proxy.lan:3128"},
      {"https://a.b.example.net/", {"", p, "*.example.net"}, nullptr},
      {"https://example.net/", {"", p, " Example.NET , other.org"}, nullptr},
      {"https://EXAMPLE.net/", {"", p, "example.net"}, nullptr},
      // ... with a port: only that port.
      {"https://example.net:8443/", {"", p, "example.net:8443"}, nullptr},
      {"https://example.net/", {"", p, "example.net:8443"}, "http://proxy.lan:3128"},
      {"https://example.net/", {"", p, "example.net:443"}, nullptr},
      // Exclusions by address, range and port.
      {"https://1.1.1.1/", {"", p, "1.1.1.1"}, nullptr},
      {"https://1.1.1.2/", {"", p, "1.1.1.1"}, "http://proxy.lan:3128"},
      {"https://1.1.1.1/", {"", p, "1.1.1.0/24"}, nullptr},
      {"https://1.1.2.1/", {"", p, "1.1.1.0/24"}, "http://proxy.lan:3128"},
      {"https://1.1.1.1/", {"", p, "1.1.1.1:443"}, nullptr},
      {"https://1.1.1.1/", {"", p, "1.1.1.1:80"}, "http://proxy.lan:3128"},
      {"https://1.1.1.1/", {"", p, "::ffff:1.1.1.1"}, nullptr},
      {"https://1.1.1.1/", {"", p, "::/0"}, "http://proxy.lan:3128"},  // an IPv6 range holds no IPv4 address
      {"https://[2606:4700::1111]/", {"", p, "2606:4700::1111"}, nullptr},
      {"https://[2606:4700::1111]/", {"", p, "[2606:4700::1111]:443"}, nullptr},
      {"https://[2606:4700::1111]/", {"", p, "2606:4700::/32"}, nullptr},
      {"https://[2606:4700::1111]/", {"", p, "2606:4701::/32"}, "http://proxy.lan:3128"},
      {"https://one.one.one.one/", {"", p, "1.1.1.1"}, "http://proxy.lan:3128"},  // by address only
      {"https://1.1.1.1/", {"", p, "1.1"}, nullptr},  // a name suffix of the address text, as in the core
      // Everything, nothing, and entries that mean nothing.
      {"https://1.1.1.1/", {"", p, "*"}, nullptr},
      {"https://one.one.one.one/", {"", p, "other.org,*"}, nullptr},
      {"https://one.one.one.one/", {"", p, ",, ,:443,[]:80"}, "http://proxy.lan:3128"},
      // After a redirect to plain HTTP.
      {"http://one.one.one.one:8080/x", {p, "", "one.one.one.one:8080"}, nullptr},
      {"http://one.one.one.one:8080/x", {p, "", "one.one.one.one:80"}, "http://proxy.lan:3128"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.url) + " http=" + c.vars.http + " https=" + c.vars.https +
                             " no=" + c.vars.noProxy;
    std::optional<Proxy> got = proxyFor(c.url, c.vars);
    if (!c.want) {
      EXPECT_FALSE(got) << what << ": " << got->url;
      continue;
    }
    ASSERT_TRUE(got) << what;
    EXPECT_EQ(got->url, c.want) << what;
    EXPECT_EQ(got->defaultPort, c.port) << what;
  }
}
