#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::service {

struct UploadedFile {
    std::string fieldName;
    std::string fileName;
    std::string contentType;
    std::string data;
};

// The fields of a form body. When a name is sent twice the first value wins.
struct FormData {
    std::map<std::string, std::string, std::less<>> fields;
    std::vector<UploadedFile> files;

    const std::string* field(std::string_view name) const {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    }
    const UploadedFile* file(std::string_view name) const {
        for (const auto& f : files) {
            if (f.fieldName == name)
                return &f;
        }
        return nullptr;
    }
};

// Decodes %XX and '+' of a form value; absent when an escape is broken.
std::optional<std::string> formDecode(std::string_view text);

// Parses an "application/x-www-form-urlencoded" or "multipart/form-data"
// body (an empty body of any type gives no fields). On failure returns
// absent and says why in `error`.
std::optional<FormData> parseForm(std::string_view contentType, std::string_view body, std::string& error);

}  // namespace ridenear::service
