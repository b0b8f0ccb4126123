// The service's form bodies and queries: "application/x-www-form-urlencoded"
// and "multipart/form-data", and percent escapes. The first line of an input
// is the Content-Type, the rest the body.
#include "service/Form.h"
#include "support/FuzzTarget.h"

RIDENEAR_FUZZ_TARGET(form) {
    using namespace ridenear::service;
    const std::string_view input = ridenear::fuzz::textOf(data, size);
    const auto newline = input.find('\n');
    const std::string_view contentType = input.substr(0, newline);
    const std::string_view body =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    std::string error;
    const auto form = parseForm(contentType, body, error);
    if (!form) {
        FUZZ_CHECK(!error.empty());
    } else {
        for (const auto& file : form->files) {
            FUZZ_CHECK(file.data.size() <= body.size());
            FUZZ_CHECK(form->file(file.fieldName) != nullptr);
        }
        for (const auto& [name, value] : form->fields) {
            FUZZ_CHECK(form->field(name) == &value);
        }
    }
    // The same bytes as a query (the service reads every query this way).
    error.clear();
    const auto query = parseForm("application/x-www-form-urlencoded", input, error);
    FUZZ_CHECK(query.has_value() != !error.empty());
    if (const auto decoded = formDecode(input)) {
        FUZZ_CHECK(decoded->size() <= input.size());
    }
    return 0;
}
