// Picture decoding (src/imaging), as the app and the service both use it:
// the header alone, a whole check, and pixels in both byte orders. Small
// limits keep each run quick; the limits are part of what is tried.
#include "imaging/Picture.h"
#include "support/FuzzTarget.h"

RIDENEAR_FUZZ_TARGET(picture) {
    namespace imaging = ridenear::imaging;
    const std::string_view bytes = ridenear::fuzz::textOf(data, size);
    const imaging::Limits limits{1024, 512 * 1024};
    const auto header = imaging::readHeader(bytes, limits);
    const auto checked = imaging::check(bytes, limits);
    FUZZ_CHECK(header.ok() != header.error.has_value());
    FUZZ_CHECK(checked.ok() != checked.error.has_value());
    if (checked.ok()) {
        // A file that checks whole has the header read alone.
        FUZZ_CHECK(header.ok());
        FUZZ_CHECK(header.value->width == checked.value->width &&
                   header.value->height == checked.value->height);
        FUZZ_CHECK(header.value->orientation == checked.value->orientation);
    } else {
        FUZZ_CHECK(!checked.error->message.empty());
    }
    if (header.ok()) {
        FUZZ_CHECK(header.value->width > 0 && header.value->width <= limits.maxSide);
        FUZZ_CHECK(header.value->height > 0 && header.value->height <= limits.maxSide);
        FUZZ_CHECK(header.value->orientation >= 1 && header.value->orientation <= 8);
    }
    for (auto layout : {imaging::Layout::Rgba, imaging::Layout::Bgra}) {
        const auto decoded = imaging::decode(bytes, limits, layout);
        if (decoded.ok()) {
            FUZZ_CHECK(checked.ok());
            const auto& h = decoded.value->header;
            FUZZ_CHECK(decoded.value->pixels.size() ==
                       static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height) * 4);
            // What is decoded encodes, and the encoding decodes to the same size.
            const auto png = imaging::encodePng(decoded.value->pixels.data(), h.width, h.height);
            FUZZ_CHECK(png.has_value());
            if (layout == imaging::Layout::Rgba) {
                const auto again = imaging::decode(*png, limits, imaging::Layout::Rgba);
                FUZZ_CHECK(again.ok() && again.value->pixels == decoded.value->pixels);
            }
        } else {
            FUZZ_CHECK(decoded.error.has_value() && !decoded.error->message.empty());
        }
    }
    return 0;
}
