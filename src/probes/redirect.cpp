#include "probes/redirect.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <memory>

#include "base/strings.hpp"
#include "report/quote.hpp"

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

bool isFollowedRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  const std::size_t colon = line.find(':');
  if (colon != name.size() || lowerAscii(line.substr(0, colon)) != lowerAscii(name)) return std::nullopt;
  return trimSpace(line.substr(colon + 1));
}

Result<std::string> redirectTarget(const std::string& url, const std::string& location) {
  const std::string what = "failed to parse Location header " + quote(location);
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed) return failure(what + ": " + curl_url_strerror(CURLUE_OUT_OF_MEMORY), ENOMEM);
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  // Any scheme is taken here (the request then says what it cannot reach);
  // spaces and other bytes a URL may not hold are percent-encoded.
  if (rc == CURLUE_OK)
    rc = curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(),
                      CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  char* text = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(parsed.get(), CURLUPART_URL, &text, 0);
  if (rc != CURLUE_OK) return failure(what + ": " + curl_url_strerror(rc), rc == CURLUE_OUT_OF_MEMORY ? ENOMEM : 0);
  std::string target(text);
  curl_free(text);
  return target;
}
