#include "copy/sigv4.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "crypto/hex.h"
#include "crypto/hmac_sha256.h"
#include "crypto/sha256.h"

namespace ardenkeep {
namespace {

constexpr char kAlgorithm[] = "AWS4-HMAC-SHA256";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Raw(const Sha256::Digest& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// A header value as signed: blanks at either end dropped, runs of blanks inside made one space.
std::string CanonicalValue(const std::string& value) {
  std::string out;
  bool blank = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The parts of a URL that are signed.
struct UrlParts {
  std::string host;   // as the Host header carries it: the port only when not the scheme's own
  std::string path;   // "/" when the URL has none
  std::string query;  // without the "?"
};

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  const size_t scheme_end = url.find("://");
  const std::string scheme = Lower(url.substr(0, scheme_end));
  const size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t host_end = std::min(url.find_first_of("/?#", host_start), url.size());
  parts.host = Lower(url.substr(host_start, host_end - host_start));
  const std::string default_port = scheme == "https" ? ":443" : ":80";
  if (parts.host.ends_with(default_port))
    parts.host.resize(parts.host.size() - default_port.size());
  const size_t fragment = std::min(url.find('#', host_end), url.size());
  const size_t query = std::min(url.find('?', host_end), fragment);
  parts.path = url.substr(host_end, query - host_end);
  if (parts.path.empty()) parts.path = "/";
  if (query < fragment) parts.query = url.substr(query + 1, fragment - query - 1);
  return parts;
}

// The query's parameters sorted by name, then value, each as "name=value" ("name=" for one
// given without a value).
std::string CanonicalQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> parameters;
  size_t start = 0;
  while (start < query.size()) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string parameter = query.substr(start, end - start);
    if (!parameter.empty()) {
      const size_t equals = parameter.find('=');
      parameters.emplace_back(parameter.substr(0, equals),
                              equals == std::string::npos ? "" : parameter.substr(equals + 1));
    }
    start = end + 1;
  }
  std::sort(parameters.begin(), parameters.end());
  std::string out;
  for (const auto& [name, value] : parameters) {
    out += (out.empty() ? "" : "&") + name + "=" + value;
  }
  return out;
}

std::string PayloadHash(const HttpRequest& request) {
  if (auto declared = FindHeader(request.headers, "x-amz-content-sha256")) return *declared;
  if (std::holds_alternative<std::monostate>(request.body)) return EncodeHex(Sha256::Of(""));
  if (const auto* bytes = std::get_if<std::string>(&request.body)) {
    return EncodeHex(Sha256::Of(*bytes));
  }
  return "UNSIGNED-PAYLOAD";
}

// The signed headers in order: name and value as they are signed.
std::vector<std::pair<std::string, std::string>> SignedHeaders(const HttpRequest& request,
                                                               const std::string& host,
                                                               const std::string& amz_date) {
  std::vector<std::pair<std::string, std::string>> headers;
  headers.emplace_back("host", host);
  if (!FindHeader(request.headers, "x-amz-date")) headers.emplace_back("x-amz-date", amz_date);
  for (const HttpHeader& header : request.headers) {
    const std::string name = Lower(header.name);
    if (name == "host" || name == "authorization") continue;
    const std::string value = CanonicalValue(header.value);
    // Repeated headers are signed as one, their values joined by commas in their order.
    auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& signed_header) {
      return signed_header.first == name;
    });
    if (same != headers.end()) {
      same->second += "," + value;
    } else {
      headers.emplace_back(name, value);
    }
  }
  std::stable_sort(headers.begin(), headers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return headers;
}

std::string SignedHeaderNames(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string names;
  for (const auto& header : headers) names += (names.empty() ? "" : ";") + header.first;
  return names;
}

// The canonical request and the names of the headers it signs.
struct Canonical {
  std::string request;
  std::string signed_names;
};

Canonical Canonicalize(const HttpRequest& request, const std::string& amz_date) {
  const UrlParts url = SplitUrl(request.url);
  const auto headers = SignedHeaders(request, url.host, amz_date);
  Canonical canonical{request.method + "\n" + url.path + "\n" + CanonicalQuery(url.query) + "\n",
                      SignedHeaderNames(headers)};
  for (const auto& [name, value] : headers) canonical.request += name + ":" + value + "\n";
  canonical.request += "\n" + canonical.signed_names + "\n" + PayloadHash(request);
  return canonical;
}

}  // namespace

std::string SigV4SigningKey(const std::string& secret_key, const std::string& date,
                            const std::string& region, const std::string& service) {
  std::string key = Raw(HmacSha256::Of("AWS4" + secret_key, date));
  key = Raw(HmacSha256::Of(key, region));
  key = Raw(HmacSha256::Of(key, service));
  return Raw(HmacSha256::Of(key, "aws4_request"));
}

std::string SigV4CanonicalRequest(const HttpRequest& request, const std::string& amz_date) {
  return Canonicalize(request, amz_date).request;
}

std::string SigV4Date(std::chrono::sys_seconds time) {
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const auto seconds = (time - days).count();
  int year = 0, month = 0, day = 0;
  CivilFromDays(days.time_since_epoch().count(), year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", year, month, day,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return text;
}

std::string SigV4Authorization(const HttpRequest& request, const HttpSigV4& signing,
                               const std::string& amz_date) {
  const std::string date = amz_date.substr(0, 8);
  const std::string scope = date + "/" + signing.region + "/" + signing.service + "/aws4_request";
  const Canonical canonical = Canonicalize(request, amz_date);
  const std::string to_sign = std::string(kAlgorithm) + "\n" + amz_date + "\n" + scope + "\n" +
                              EncodeHex(Sha256::Of(canonical.request));
  const std::string key =
      SigV4SigningKey(signing.secret_key, date, signing.region, signing.service);
  return std::string(kAlgorithm) + " Credential=" + signing.access_key + "/" + scope +
         ", SignedHeaders=" + canonical.signed_names +
         ", Signature=" + EncodeHex(HmacSha256::Of(key, to_sign));
}

void SignSigV4(HttpRequest& request, std::chrono::sys_seconds time) {
  if (!request.sigv4) return;
  std::string amz_date = FindHeader(request.headers, "x-amz-date").value_or("");
  if (amz_date.empty()) {
    amz_date = SigV4Date(time);
    request.headers.push_back({"x-amz-date", amz_date});
  }
  request.headers.push_back(
      {"Authorization", SigV4Authorization(request, *request.sigv4, amz_date)});
}

}  // namespace ardenkeep
