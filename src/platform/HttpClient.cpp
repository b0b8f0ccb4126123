/*
 * Free helpers around the HTTP client: readable texts for URL error codes, header lookup, the
 * response's MIME type, form and multipart body encoding, and the loopback test that decides where
 * plain http may go. None of them keeps state between calls. formEncode builds on percentEscape,
 * buildMultipart on randomBoundary and quoteDispositionValue, and findHeader and isLoopbackHost
 * share the case-insensitive comparison.
 */
#include "platform/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>

namespace ridenear::platform {

namespace {

// Compares byte by byte after std::tolower. The sizes are checked first because std::equal with
// three iterators reads as many bytes of `b` as `a` has.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as
               // negative values.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Quotes a name for a Content-Disposition header the way browsers do: the
// quote and line breaks are escaped so a name can never end the header.
std::string quoteDispositionValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            // Any other byte, non-ASCII included, is copied unchanged; the same quoting is applied
            // to the file part's Content-Type value.
            default:
                out += c;
        }
    }
    return out;
}

std::string randomBoundary() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device device;
    // sizeof counts the terminating null, so the highest index is sizeof - 2: 61 for the 62
    // letters and digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string boundary = "ridenear-boundary-";
    // 24 characters drawn from 62, after a fixed prefix. Letters, digits and '-' need no quoting
    // in the Content-Type parameter.
    for (int i = 0; i < 24; ++i) {
        boundary += kAlphabet[pick(device)];
    }
    return boundary;
}

}  // namespace

std::string describeUrlError(int code) {
    switch (code) {
        case url_error::kCancelled:
            return "The request was cancelled.";
        case url_error::kBadUrl:
            return "The address is not valid.";
        case url_error::kTimedOut:
            return "The request timed out.";
        case url_error::kUnsupportedUrl:
            return "The address uses a protocol that is not supported.";
        case url_error::kCannotFindHost:
            return "A server with the specified name could not be found.";
        case url_error::kCannotConnectToHost:
            return "Could not connect to the server.";
        case url_error::kNetworkConnectionLost:
            return "The network connection was lost.";
        case url_error::kDnsLookupFailed:
            return "The name of the server could not be looked up.";
        case url_error::kTooManyRedirects:
            return "The server redirected the request too many times.";
        case url_error::kResourceUnavailable:
            return "The requested resource is not available.";
        case url_error::kNotConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case url_error::kBadServerResponse:
            return "The server gave a bad response.";
        case url_error::kCannotDecodeRawData:
            return "The server's response could not be decoded.";
        case url_error::kCannotDecodeContentData:
            return "The server's response has a type that cannot be read.";
        case url_error::kInsecureConnectionRefused:
            return "Plain http is only allowed to this computer; use https.";
        case url_error::kDataLengthExceedsMaximum:
            return "The server's response is larger than allowed.";
        case url_error::kSecureConnectionFailed:
            return "A secure connection to the server could not be made.";
        case url_error::kServerCertificateUntrusted:
            return "The certificate of the server is not trusted.";
        case url_error::kCannotLoadFromNetwork:
            return "The request could not be loaded from the network.";
        // kUnknown (-1) and any code without a case of its own fall here.
        default:
            return "An unknown network error occurred.";
    }
}

// Linear search; with repeated headers the first match in the stored order wins.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string HttpResponse::mimeType() const {
    // A missing header gives "", and then the result is "".
    std::string type = findHeader(headers, "Content-Type").value_or("");
    // Drops parameters; with no ';' find gives npos and substr keeps the whole text. Example: "
    // Text/HTML ; charset=UTF-8" becomes " Text/HTML " here, then "text/html" after trimming and
    // lower-casing.
    type = type.substr(0, type.find(';'));
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), notSpace));
    // Trims the end: base() of the reverse iterator at the last non-space character points just
    // past it.
    type.erase(std::find_if(type.rbegin(), type.rend(), notSpace).base(), type.end());
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

std::string percentEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Only the unreserved characters are kept. Each other byte, including each byte of a
        // multi-byte UTF-8 character, becomes %XX in upper-case hex, and a space becomes "%20",
        // not "+". Example: "a b/é" gives "a%20b%2F%C3%A9".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

// Empty fields give an empty string. Duplicate keys are all sent, in order.
std::string formEncode(const FormFields& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        // Even an empty first key leaves "=" in `out`, so '&' separates every later pair
        // correctly.
        if (!out.empty()) {
            out += '&';
        }
        out += percentEscape(key);
        out += '=';
        out += percentEscape(value);
    }
    return out;
}

MultipartBody buildMultipart(const FormFields& fields, const MultipartFile& file) {
    // A boundary must not occur in any content; with 24 random characters a
    // clash is practically impossible, but it costs little to make sure.
    std::string boundary;
    for (;;) {
        boundary = randomBoundary();
        // The check covers the file data and each field value.
        bool clash = file.data.find(boundary) != std::string::npos;
        for (const auto& [key, value] : fields) {
            clash = clash || value.find(boundary) != std::string::npos;
        }
        if (!clash) {
            break;
        }
    }
    std::string body;
    // A guess of 256 bytes for each part's delimiter and headers, so the body rarely grows again
    // while parts are appended.
    body.reserve(file.data.size() + 256 * (fields.size() + 1));
    for (const auto& [key, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quoteDispositionValue(key) + "\"\r\n\r\n";
        // The CRLF after the content belongs to the delimiter that follows, so the value is sent
        // byte for byte.
        body += value;
        body += "\r\n";
    }
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + quoteDispositionValue(file.fieldName) +
            "\"; filename=\"" + quoteDispositionValue(file.fileName) + "\"\r\n";
    body += "Content-Type: " + quoteDispositionValue(file.contentType) + "\r\n\r\n";
    body += file.data;
    // "--boundary--" closes the body; without it a receiver treats the body as cut short.
    body += "\r\n--" + boundary + "--\r\n";
    return MultipartBody{"multipart/form-data; boundary=" + boundary, std::move(body)};
}

bool isLoopbackHost(std::string_view host) {
    // A bracketed IPv6 literal such as "[::1]" is compared without its brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Of the IPv6 loopback address, only these two spellings are matched.
    if (equalsIgnoringCase(host, "localhost") || host == "::1" || host == "0:0:0:0:0:0:0:1") {
        return true;
    }
    // Dotted IPv4 with a first octet of 127.
    int octets = 0;
    std::string_view rest = host;
    int first = -1;
    // The `octets == 0` test makes an empty host run the loop once, where the empty part fails.
    while (!rest.empty() || octets == 0) {
        const auto dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        int value = -1;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Each part must be 1 to 3 characters that std::from_chars reads completely, with a value
        // no greater than 255.
        if (part.empty() || part.size() > 3 || ec != std::errc() || end != part.data() + part.size() ||
            value > 255) {
            return false;
        }
        if (octets == 0) {
            first = value;
        }
        ++octets;
        if (dot == std::string_view::npos) {
            break;
        }
        rest = rest.substr(dot + 1);
        // A trailing dot, as in "127.0.0.1.", is rejected.
        if (rest.empty()) {
            return false;
        }
    }
    return octets == 4 && first == 127;
}

}  // namespace ridenear::platform
