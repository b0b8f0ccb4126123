/*
 * Formats colours as text, and keeps images as shared handles to immutable `Data`. A null handle
 * means "no image": every accessor then returns a default value instead of touching `data_`. The
 * modifiers copy the `Data` into a new handle and leave the original untouched. `ImageCatalog` is
 * one process-wide, mutex-guarded map from resource names to a size and scale, and `Image::named`
 * looks names up in it.
 */
#include "ui/Graphics.h"

#include <fmt/format.h>

namespace ridenear::ui {

std::string toString(const Color& c) {
    // RGB is scaled to 0–255 while alpha stays 0–1, and `{:g}` drops trailing zeros: {1, 0.5, 0,
    // 0.5} gives "rgba(255, 127.5, 0, 0.5)".
    return fmt::format("rgba({:g}, {:g}, {:g}, {:g})", c.red * 255, c.green * 255, c.blue * 255, c.alpha);
}

// Every copy of this Image shares the one const `Data`, so no copy can change what the others see.
Image::Image(Data data) : data_(std::make_shared<const Data>(std::move(data))) {}

Image Image::named(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    Data data;
    data.name = name;
    // A name the catalogue does not know keeps the `Data` defaults: zero size and scale 1.
    if (auto known = ImageCatalog::shared().find(name)) {
        data.size = known->first;
        data.scale = known->second;
    }
    return Image(std::move(data));
}

Image Image::withSize(Size size, double scale, std::shared_ptr<const Bitmap> bitmap) {
    Data data;
    data.size = size;
    data.scale = scale;
    data.bitmap = std::move(bitmap);
    return Image(std::move(data));
}

namespace {
// `name()` returns a reference, so a null image needs a string with static storage to refer to.
const std::string kEmpty;
}

const std::string& Image::name() const {
    return data_ ? data_->name : kEmpty;
}
Size Image::size() const {
    return data_ ? data_->size : Size{};
}
double Image::scale() const {
    return data_ ? data_->scale : 1;
}
ImageRenderingMode Image::renderingMode() const {
    return data_ ? data_->renderingMode : ImageRenderingMode::Automatic;
}
const std::shared_ptr<const Bitmap>& Image::bitmap() const {
    // Same reason as `kEmpty`: a null image must return a reference to a pointer that outlives the
    // call.
    static const std::shared_ptr<const Bitmap> none;
    return data_ ? data_->bitmap : none;
}
int Image::orientation() const {
    return data_ ? data_->orientation : 0;
}
EdgeInsets Image::capInsets() const {
    return data_ ? data_->capInsets : EdgeInsets{};
}

Image Image::withRenderingMode(ImageRenderingMode mode) const {
    if (!data_) {
        return {};
    }
    // The copy gets a new pointer, so `operator==` tells the two images apart while `sameAs` still
    // matches them, since name and size are unchanged.
    Data copy = *data_;
    copy.renderingMode = mode;
    return Image(std::move(copy));
}

Image Image::resizableWithCapInsets(EdgeInsets insets) const {
    if (!data_) {
        return {};
    }
    Data copy = *data_;
    copy.capInsets = insets;
    return Image(std::move(copy));
}

bool Image::sameAs(const Image& other) const {
    if (!data_ || !other.data_) {
        // If either side is null, they are equal only when both are null.
        return data_ == other.data_;
    }
    return data_->name == other.data_->name && data_->size == other.data_->size;
}

ImageCatalog& ImageCatalog::shared() {
    // This function-local static is built once, on first use, and that first build is thread-safe.
    static ImageCatalog instance;
    return instance;
}

void ImageCatalog::registerImage(const std::string& name, Size size, double scale) {
    std::lock_guard lock(mutex_);
    // Registering a name again overwrites its earlier size and scale.
    images_[name] = {size, scale};
}

std::optional<std::pair<Size, double>> ImageCatalog::find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(name);
    if (it == images_.end()) {
        return std::nullopt;
    }
    // Returns a copy of the entry, so a later `registerImage` or `clear` does not change what the
    // caller holds.
    return it->second;
}

void ImageCatalog::clear() {
    std::lock_guard lock(mutex_);
    images_.clear();
}

}  // namespace ridenear::ui
