#pragma once

#include <chrono>
#include <string>

#include "net/http.h"

namespace ardenkeep {

// AWS Signature Version 4 of our own, over the project's SHA-256 and HMAC: what the build without
// libcurl signs object storage requests with. The Linux build leaves signing to libcurl and
// checks this signer against it in its tests.

// The signing key of one day, region and service: HMAC-SHA-256 chained over "AWS4" + secret, the
// date ("yyyymmdd"), the region, the service and "aws4_request". Raw bytes; it is as secret as the
// secret key itself and is never written anywhere.
std::string SigV4SigningKey(const std::string& secret_key, const std::string& date,
                            const std::string& region, const std::string& service);

// The canonical request of `request` as signed at `amz_date` ("yyyymmddThhmmssZ"): the method,
// the URL's path and its query sorted by name, every header of the request plus Host and
// x-amz-date (names in lower case, values trimmed, sorted), the signed header names, and the
// payload hash (the request's x-amz-content-sha256 when it has one; otherwise the SHA-256 of a
// body in memory, and "UNSIGNED-PAYLOAD" for a body streamed from a file or a source). The URL's
// path and query are taken as they will be sent: already percent-encoded by the caller.
std::string SigV4CanonicalRequest(const HttpRequest& request, const std::string& amz_date);

// "yyyymmddThhmmssZ" of a UTC time.
std::string SigV4Date(std::chrono::sys_seconds time);

// The Authorization header's value for `request` signed at `amz_date` with `signing`.
std::string SigV4Authorization(const HttpRequest& request, const HttpSigV4& signing,
                               const std::string& amz_date);

// Adds x-amz-date and Authorization to a request whose `sigv4` is set, signed at `time`; the
// request is left as it is when it asks for no signature.
void SignSigV4(HttpRequest& request, std::chrono::sys_seconds time);

}  // namespace ardenkeep
