/*
 * Parses request bodies into FormData. parseForm reads the content type and its parameters with
 * headerParams, then hands the body to the multipart or the url-encoded parser, both of which fill
 * the same FormData. Fields go into a map by name with emplace, so a repeated name keeps its first
 * value; multipart parts with a filename parameter become UploadedFile entries instead. Both
 * parsers stop and write a message to error on malformed input or on more than kMaxParts entries,
 * and parseForm then returns absent.
 */
#include "service/Form.h"

#include <algorithm>
#include <cctype>

namespace ridenear::service {

namespace {

// Caps url-encoded fields and multipart parts alike, which bounds the work done per request.
constexpr std::size_t kMaxParts = 200;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Trims only spaces and tabs.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Returns -1 for any character that is not a hex digit; formDecode rejects the escape when it gets
// -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits a header value such as `form-data; name="file"; filename="a.jpg"`
// into its leading token and its parameters (names lower-cased).
std::string_view headerParams(std::string_view value, std::map<std::string, std::string>& params) {
    // Example: `form-data; name="file"; filename="a.jpg"` gives head "form-data" and params
    // name=file, filename=a.jpg.
    auto semi = value.find(';');
    std::string_view head = trim(value.substr(0, semi));
    while (semi != std::string_view::npos) {
        value.remove_prefix(semi + 1);
        value = trim(value);
        auto eq = value.find('=');
        // A parameter without '=' is skipped.
        if (eq == std::string_view::npos) {
            semi = value.find(';');
            continue;
        }
        std::string name = lower(trim(value.substr(0, eq)));
        value.remove_prefix(eq + 1);
        std::string v;
        // In a quoted value a backslash makes the next character literal; a quote that is never
        // closed runs to the end of the value.
        if (!value.empty() && value.front() == '"') {
            std::size_t i = 1;
            for (; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                v += value[i];
            }
            value.remove_prefix(std::min(value.size(), i + 1));
            semi = value.find(';');
        } else {
            semi = value.find(';');
            v = std::string(trim(value.substr(0, semi)));
        }
        // emplace keeps the first of duplicate parameter names.
        params.emplace(std::move(name), std::move(v));
    }
    return head;
}

bool parseUrlEncoded(std::string_view body, FormData& out, std::string& error) {
    std::size_t count = 0;
    while (!body.empty()) {
        auto amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
        // Empty pairs, as in "a=1&&b=2", are skipped and do not count toward the limit.
        if (pair.empty())
            continue;
        if (++count > kMaxParts) {
            error = "too many form fields";
            return false;
        }
        auto eq = pair.find('=');
        auto name = formDecode(pair.substr(0, eq));
        // A pair without '=' gets an empty value: "flag" gives flag="".
        auto value = formDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) {
            error = "broken percent escape in the form body";
            return false;
        }
        out.fields.emplace(std::move(*name), std::move(*value));
    }
    return true;
}

bool parseMultipart(const std::string& boundary, std::string_view body, FormData& out, std::string& error) {
    if (boundary.empty() || boundary.size() > 200) {
        error = "multipart body without a usable boundary";
        return false;
    }
    const std::string delimiter = "--" + boundary;
    std::size_t pos;
    // The first delimiter may open the body or follow a preamble that ends in CRLF.
    if (body.substr(0, delimiter.size()) == delimiter) {
        pos = delimiter.size();
    } else {
        auto first = body.find("\r\n" + delimiter);
        if (first == std::string_view::npos) {
            error = "multipart body without its boundary";
            return false;
        }
        pos = first + 2 + delimiter.size();
    }
    const std::string next = "\r\n" + delimiter;
    for (std::size_t parts = 0;; ++parts) {
        // "--" right after a delimiter closes the body; anything after it is ignored.
        if (body.substr(pos, 2) == "--")
            return true;  // closing delimiter
        if (parts >= kMaxParts) {
            error = "too many multipart parts";
            return false;
        }
        // Transport padding after the delimiter, then CRLF.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.substr(pos, 2) != "\r\n") {
            error = "malformed multipart delimiter";
            return false;
        }
        pos += 2;
        auto headerEnd = body.find("\r\n\r\n", pos);
        std::string_view headers;
        std::size_t contentStart;
        // A blank line right after the delimiter means the part has no headers.
        if (body.substr(pos, 2) == "\r\n") {  // a part without headers
            contentStart = pos + 2;
        } else if (headerEnd == std::string_view::npos) {
            error = "multipart part without the end of its headers";
            return false;
        } else {
            headers = body.substr(pos, headerEnd - pos);
            contentStart = headerEnd + 4;
        }
        // The content runs up to the next CRLF plus delimiter, so the CRLF before the delimiter is
        // not part of the content.
        auto contentEnd = body.find(next, contentStart);
        if (contentEnd == std::string_view::npos) {
            error = "multipart body ends inside a part";
            return false;
        }
        std::string name, fileName, contentType;
        bool hasFileName = false;
        while (!headers.empty()) {
            auto eol = headers.find("\r\n");
            std::string_view line = headers.substr(0, eol);
            headers.remove_prefix(eol == std::string_view::npos ? headers.size() : eol + 2);
            auto colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            std::string header = lower(trim(line.substr(0, colon)));
            std::string_view value = trim(line.substr(colon + 1));
            if (header == "content-disposition") {
                std::map<std::string, std::string> params;
                headerParams(value, params);
                if (auto it = params.find("name"); it != params.end())
                    name = it->second;
                if (auto it = params.find("filename"); it != params.end()) {
                    fileName = it->second;
                    hasFileName = true;
                }
            } else if (header == "content-type") {
                contentType = std::string(value);
            }
        }
        std::string_view content = body.substr(contentStart, contentEnd - contentStart);
        // A filename parameter, even an empty one, makes the part a file; non-file parts without a
        // name are dropped.
        if (hasFileName) {
            out.files.push_back({name, fileName, contentType, std::string(content)});
        } else if (!name.empty()) {
            out.fields.emplace(name, std::string(content));
        }
        pos = contentEnd + next.size();
    }
}

}  // namespace

// '+' becomes a space and %XX becomes one byte: "a%2Bb+c" gives "a+b c". A '%' without two hex
// digits after it, as in "50%", makes the result absent.
std::optional<std::string> formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<FormData> parseForm(std::string_view contentType, std::string_view body, std::string& error) {
    FormData out;
    std::map<std::string, std::string> params;
    // Lower-cased so the type match ignores case.
    std::string type = lower(headerParams(contentType, params));
    if (type == "multipart/form-data") {
        // params["boundary"] is empty when no boundary was sent, and parseMultipart rejects an
        // empty boundary.
        if (!parseMultipart(params["boundary"], body, out, error))
            return std::nullopt;
        return out;
    }
    // Reached only for types other than multipart: an empty body gives empty FormData whatever the
    // type, and a missing type is read as url-encoded.
    if (body.empty())
        return out;
    if (type == "application/x-www-form-urlencoded" || type.empty()) {
        if (!parseUrlEncoded(body, out, error))
            return std::nullopt;
        return out;
    }
    error = "unsupported content type: use application/x-www-form-urlencoded or multipart/form-data";
    return std::nullopt;
}

}  // namespace ridenear::service
