// How labels, image views, buttons and the other controls look, and what
// they tell a screen reader.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "base/DateFormatter.h"
#include "ui/Appearance.h"
#include "ui/Bars.h"
#include "ui/Controls.h"
#include "ui/TableView.h"

namespace ridenear::ui {

namespace {

std::string imageText(const Image& image) {
    // A picture made at run time has no name and reads as "picture".
    return image.name().empty() ? "picture" : image.name();
}

// A size no larger than `room`, keeping the proportions of `size`.
Size fitted(Size size, Size room) {
    // A zero or negative dimension gives a zero size, which also avoids dividing by zero.
    if (size.width <= 0 || size.height <= 0) {
        return {0, 0};
    }
    // The scale is capped at 1, so a picture is only ever shrunk. For example, 40x20 in a 30x30
    // room gives k = min(1, 0.75, 1.5) = 0.75, so 30x15. Negative room clamps to zero size.
    const double k = std::min({1.0, room.width / size.width, room.height / size.height});
    return {size.width * std::max(0.0, k), size.height * std::max(0.0, k)};
}

// Where a control of its natural size sits in the middle of `bounds`
// (smaller when the bounds are).
Rect naturalRect(const Rect& bounds, Size natural) {
    // For example, bounds 40x100 with a natural size of 51x31 give a 40x31 rect centred in the
    // bounds.
    const double w = std::min(bounds.width(), natural.width);
    const double h = std::min(bounds.height(), natural.height);
    return {bounds.midX() - w / 2, bounds.midY() - h / 2, w, h};
}

std::string formatNumber(double value) {
    char buffer[32];
    // %g gives at most six significant digits without trailing zeros: 2.5 prints as "2.5", 3 as
    // "3", and 1234567 as "1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

}  // namespace

// Label --------------------------------------------------------------------------

TextStyle Label::textStyle() const {
    TextStyle style;
    style.font = font_;
    style.color = textColor_;
    style.alignment = alignment_;
    style.lineBreakMode = lineBreakMode_;
    style.numberOfLines = numberOfLines_;
    // Line spacing exists only for a styled text; plain labels use 0.
    style.lineSpacing = attributed_ ? attributed_->lineSpacing : 0;
    style.centerVertically = true;
    return style;
}

void Label::draw(GraphicsContext& gc) const {
    if (text_.empty()) {
        return;
    }
    const Rect b = bounds();
    TextStyle style = textStyle();
    if (numberOfLines_ == 1) {
        // A single line is drawn straight into the bounds and centred vertically by the style.
        gc.drawText(text_, b, style);
        return;
    }
    // Several lines: as many as the label allows and its height holds
    // (whole lines only), in the middle of the height.
    TextStyle line = style;
    line.numberOfLines = 1;
    // "Ag" measured on one line with no width limit gives the height of one line in this font.
    const double lineHeight = gc.measureText("Ag", line, 0).height;
    double height = gc.measureText(text_, style, b.width()).height;
    if (height > b.height() && lineHeight > 0) {
        // Counts whole lines in the height, at least one. For example, a height of 50 with line
        // height 20 and spacing 4 gives floor(54/24) = 2, so the box is 2*20 + 4 = 44 high.
        const double fits = std::max(1.0, std::floor((b.height() + style.lineSpacing) / (lineHeight + style.lineSpacing)));
        height = fits * lineHeight + (fits - 1) * style.lineSpacing;
    }
    const Rect box{b.minX(), b.midY() - height / 2, b.width(), height};
    // The box is already centred, so the text starts at its top.
    style.centerVertically = false;
    // Restores the clip when the scope ends, so later drawing is not clipped.
    GraphicsStateScope scope(gc);
    // Lines past the whole lines that fit are cut off, with half a point of slack above and below
    // the box.
    gc.clipToRect(box.insetBy(0, -0.5));
    gc.drawText(text_, box, style);
}

std::vector<View::AccessibleText> Label::accessibleTexts() const {
    if (text_.empty()) {
        return {};
    }
    return {{"label", text_}};
}

// ImageView ------------------------------------------------------------------------

void ImageView::draw(GraphicsContext& gc) const {
    // The highlighted image is used only while highlighted and when one is set; otherwise the
    // normal image shows.
    const Image& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!shown) {
        return;
    }
    std::optional<Color> tint;
    if (shown.renderingMode() == ImageRenderingMode::AlwaysTemplate) {
        // Only always-template pictures are filled with the tint; others draw their own colours.
        tint = tintColor();
    }
    gc.drawImage(shown, bounds(), contentMode(), tint);
}

std::vector<View::AccessibleText> ImageView::accessibleTexts() const {
    // Reads the normal image even while a highlighted image is showing.
    if (!image_) {
        return {};
    }
    return {{"image", imageText(image_)}};
}

// Button ------------------------------------------------------------------------------

void Button::didMoveToWindow() {
    Control::didMoveToWindow();
    // Leaving a window changes nothing about the tint.
    if (window() == nullptr) {
        return;
    }
    // The tint differs from the one taken from the look, so this move leaves the app's own tint in
    // place.
    if (appearanceTint_ && tintColor() != *appearanceTint_) {
        // The app gave the button a tint of its own.
        appearanceTint_.reset();
        return;
    }
    const Appearance& look = Appearance::shared();
    std::optional<Color> tint;
    // Walks up from the nearest ancestor. The first navigation bar, table cell or stepper found
    // decides which look value applies; an empty value there falls back to the general button tint
    // below.
    for (auto v = superview(); v && !tint; v = v->superview()) {
        if (dynamic_cast<NavigationBar*>(v.get()) != nullptr) {
            tint = look.buttonTintInNavigationBar;
            break;
        }
        if (dynamic_cast<TableViewCell*>(v.get()) != nullptr) {
            tint = look.buttonTintInTableCell;
            break;
        }
        if (dynamic_cast<Stepper*>(v.get()) != nullptr) {
            tint = look.buttonTintInStepper;
            break;
        }
    }
    if (!tint) {
        tint = look.buttonTint;
    }
    // Sets the tint only when the look gives one different from the tint taken before, and records
    // it as the look's.
    if (tint && tint != appearanceTint_) {
        appearanceTint_ = tint;
        setTintColor(tint);
    }
}

// Without a context, the title is measured with the current TextMeasurer instead.
Button::ContentLayout Button::contentLayout(const GraphicsContext* gc) const {
    ContentLayout layout;
    const Rect content = bounds().inset(contentInsets_);
    const unsigned st = state();
    TextStyle& style = layout.titleStyle;
    style.font = titleLabel_->font();
    style.numberOfLines = titleLabel_->numberOfLines();
    style.lineBreakMode = titleLabel_->lineBreakMode();
    style.alignment = TextAlignment::Center;
    const bool pressed = isHighlighted() && isEnabled();
    // Looks for a colour stored under the exact state or under Highlighted; only without one is
    // the colour darkened when pressed.
    const bool ownPressedColour = titleColors_.count(st) != 0 || titleColors_.count(ControlState::Highlighted) != 0;
    // A title without its own colour uses the tint.
    style.color = titleColorForState(st).value_or(tintColor());
    if (pressed && !ownPressedColour) {
        style.color = look::pressed(style.color);
    }

    const Image image = currentImage();
    // The image is shrunk to fit the area inside the content insets.
    const Size imageSize = fitted(image.size(), {content.width(), content.height()});
    const std::string title = currentTitle();
    double titleWidth = 0;
    if (!title.empty()) {
        TextStyle line = style;
        line.numberOfLines = 1;
        line.lineBreakMode = LineBreakMode::Clip;
        titleWidth = gc != nullptr ? gc->measureText(title, line, 0).width
                                   : std::ceil(TextMeasurer::current().widthOf(title, style.font));
        // The title gets at most the width left beside the image, and never less than 0.
        titleWidth = std::max(0.0, std::min(titleWidth, content.width() - imageSize.width));
    }
    const double total = imageSize.width + titleWidth;
    // Image and title are centred as a pair, or start at the left edge when together they are
    // wider than the content area.
    const double x = total > content.width() ? content.minX() : content.midX() - total / 2;
    layout.image = {x, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height};
    // The title box spans the full content height, directly right of the image.
    layout.title = {x + imageSize.width, content.minY(), titleWidth, content.height()};
    return layout;
}

void Button::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    const bool disabled = !isEnabled();
    const bool pressed = isHighlighted() && !disabled;
    const Image background = currentBackgroundImage();
    const Path shape = Path::roundedRect(b, layer().cornerRadius());
    const auto& fill = backgroundColor();
    const bool hasFill = fill && fill->alpha > 0;
    // With a visible background colour and no background image, the colour gets a 45% white wash.
    if (disabled && hasFill && !background) {
        // The background colour is drawn before the button: wash it out.
        gc.fill(shape, Color::white(1, 0.45));
    }
    if (disabled) {
        // Everything up to the matching end at the bottom is drawn in one layer faded to
        // kDisabledAlpha.
        gc.beginTransparencyLayer(look::kDisabledAlpha);
    }
    if (background) {
        gc.drawImage(background, b);
        if (pressed) {
            // A pressed background image is drawn again tinted 20% black to darken it.
            gc.drawImage(background, b, ContentMode::ScaleToFill, Color::black().withAlpha(0.2));
        }
    } else if (pressed && hasFill) {
        // Without a background image, a pressed button with a fill is darkened by 15% black over
        // its rounded shape.
        gc.fill(shape, Color::black().withAlpha(0.15));
    }
    const ContentLayout layout = contentLayout(&gc);
    if (const Image image = currentImage(); image && !layout.image.isEmpty()) {
        // A template image takes the tint, darkened when pressed; other images get a 20% black
        // overlay when pressed.
        if (image.renderingMode() == ImageRenderingMode::AlwaysTemplate) {
            const Color tint = tintColor();
            gc.drawImage(image, layout.image, ContentMode::ScaleToFill, pressed ? look::pressed(tint) : tint);
        } else {
            gc.drawImage(image, layout.image);
            if (pressed) {
                gc.drawImage(image, layout.image, ContentMode::ScaleToFill, Color::black().withAlpha(0.2));
            }
        }
    }
    if (const std::string title = currentTitle(); !title.empty() && !layout.title.isEmpty()) {
        gc.drawText(title, layout.title, layout.titleStyle);
    }
    if (disabled) {
        gc.endTransparencyLayer();
    }
}

std::vector<View::AccessibleText> Button::accessibleTexts() const {
    // The title wins, then the image, then the background image, each named through imageText.
    if (const std::string title = currentTitle(); !title.empty()) {
        return {{"button", title}};
    }
    for (const Image& image : {currentImage(), currentBackgroundImage()}) {
        if (image) {
            return {{"button", "image " + imageText(image)}};
        }
    }
    return {};
}

// Switch --------------------------------------------------------------------------------

void Switch::draw(GraphicsContext& gc) const {
    // The track keeps the natural 51x31 size, centred, and shrinks only when the bounds are
    // smaller.
    const Rect track = naturalRect(bounds(), kSize);
    if (track.isEmpty()) {
        return;
    }
    const bool disabled = !isEnabled();
    if (disabled) {
        gc.beginTransparencyLayer(0.5);
    }
    const double radius = track.height() / 2;
    gc.fill(Path::roundedRect(track, radius), on_ ? onTint_.value_or(look::switchOn()) : look::track());
    // The thumb inset is at least 1 point, otherwise 6.5% of the height. For a 31-high track that
    // is about 2.0, making the thumb about 27 across.
    const double inset = std::max(1.0, track.height() * 0.065);
    const double d = track.height() - 2 * inset;
    // The thumb sits against the right end when on and the left end when off.
    const double x = on_ ? track.maxX() - inset - d : track.minX() + inset;
    const Rect thumb{x, track.minY() + inset, d, d};
    {
        GraphicsStateScope scope(gc);
        // The shadow lives only in this scope, so the outline below is drawn without it.
        gc.setShadow(Shadow{Color::black().withAlpha(0.22), {0, 2}, 5});
        gc.fill(Path::ellipse(thumb), Color::whiteColor());
    }
    gc.stroke(Path::ellipse(thumb.insetBy(0.25, 0.25)), Color::black().withAlpha(0.05), 0.5);
    if (disabled) {
        gc.endTransparencyLayer();
    }
}

std::vector<View::AccessibleText> Switch::accessibleTexts() const {
    return {{"switch", on_ ? "on" : "off"}};
}

// Stepper -------------------------------------------------------------------------------

void Stepper::draw(GraphicsContext& gc) const {
    // Same centring as the switch, using the stepper's natural size.
    const Rect r = naturalRect(bounds(), kSize);
    if (r.isEmpty()) {
        return;
    }
    const bool disabled = !isEnabled();
    if (disabled) {
        gc.beginTransparencyLayer(look::kDisabledAlpha);
    }
    const Color tint = tintColor();
    gc.stroke(Path::roundedRect(r.insetBy(0.5, 0.5), 5), tint, 1);
    Path divider;
    divider.moveTo({r.midX(), r.minY()}).lineTo({r.midX(), r.maxY()});
    gc.stroke(divider, tint, 1);
    // While wrapping both sides stay strong; otherwise a side at its limit is drawn at 30% of the
    // tint's alpha.
    const bool canDecrease = wraps_ || value_ > minimum_;
    const bool canIncrease = wraps_ || value_ < maximum_;
    // Arms are at most 7 long; a 29-high stepper gives min(7, 9.67) = 7.
    const double arm = std::min(7.0, r.height() / 3);
    // The minus sign is centred at a quarter of the width and the plus sign at three quarters.
    const Point minus{r.minX() + r.width() / 4, r.midY()};
    const Point plus{r.minX() + r.width() * 3 / 4, r.midY()};
    Path m;
    m.moveTo({minus.x - arm, minus.y}).lineTo({minus.x + arm, minus.y});
    gc.stroke(m, canDecrease ? tint : tint.withAlpha(tint.alpha * 0.3), 1.5);
    Path p;
    p.moveTo({plus.x - arm, plus.y}).lineTo({plus.x + arm, plus.y});
    p.moveTo({plus.x, plus.y - arm}).lineTo({plus.x, plus.y + arm});
    gc.stroke(p, canIncrease ? tint : tint.withAlpha(tint.alpha * 0.3), 1.5);
    if (disabled) {
        gc.endTransparencyLayer();
    }
}

std::vector<View::AccessibleText> Stepper::accessibleTexts() const {
    // The value is spoken in formatNumber's %g form, so 2.5 reads "2.5".
    return {{"stepper", formatNumber(value_)}};
}

// DatePicker ----------------------------------------------------------------------------

namespace {

// Formatters in the device's language and time zone, made once per pattern.
std::string formatDate(base::WallTime t, const std::string& pattern) {
    // One formatter per pattern is kept for the life of the program. A failed creation stores
    // null, so it is tried again on the next call and returns an empty text meanwhile.
    static std::map<std::string, std::unique_ptr<base::DateFormatter>> formatters;
    auto& f = formatters[pattern];
    if (!f) {
        f = base::DateFormatter::create(pattern, "", "");
    }
    return f ? f->format(t) : std::string();
}

struct Wheel {
    std::string pattern;
    // Months vary in length, so a zero step sends the wheel through monthFrom instead of adding a
    // fixed time.
    std::chrono::seconds step;  // zero: months
    // The fraction of the picker's inner width this wheel's column takes; each mode's shares add
    // up to 1.
    double share;               // of the width
    TextAlignment alignment;
};

std::vector<Wheel> wheelsFor(DatePickerMode mode) {
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    // DateAndTime, and any value not listed, falls through to the three-wheel layout below.
    switch (mode) {
        case DatePickerMode::Time:
            return {{"HH", hours(1), 0.5, TextAlignment::Right}, {"mm", minutes(1), 0.5, TextAlignment::Left}};
        case DatePickerMode::Date:
            return {{"MMMM", seconds(0), 0.45, TextAlignment::Right},
                    {"d", hours(24), 0.2, TextAlignment::Center},
                    {"yyyy", hours(24 * 365), 0.35, TextAlignment::Left}};
        case DatePickerMode::CountDownTimer:
            return {{"H 'hours'", hours(1), 0.5, TextAlignment::Right},
                    {"m 'min'", minutes(1), 0.5, TextAlignment::Left}};
        case DatePickerMode::DateAndTime:
            break;
    }
    return {{"EEE d MMM", hours(24), 0.5, TextAlignment::Right},
            {"HH", hours(1), 0.25, TextAlignment::Center},
            {"mm", minutes(1), 0.25, TextAlignment::Left}};
}

// The middle of the month `offset` months from `t`'s month.
std::optional<base::WallTime> monthFrom(base::WallTime t, int offset) {
    const std::string ym = formatDate(t, "yyyy-MM");
    int year = 0;
    int month = 0;
    if (std::sscanf(ym.c_str(), "%d-%d", &year, &month) != 2) {
        return std::nullopt;
    }
    // Months are counted as one number so offsets carry into years. For example, month 11 plus 3
    // gives 10+3 = 13, which is one year on and month 13 % 12 + 1 = 2.
    int index = year * 12 + (month - 1) + offset;
    char text[32];
    // Day 15 at noon is formatted back by year and month only, far from either month's edge.
    std::snprintf(text, sizeof text, "%04d-%02d-15 12", index / 12, index % 12 + 1);
    static auto parser = base::DateFormatter::create("yyyy-MM-dd HH", "", "");
    return parser ? parser->parse(text) : std::nullopt;
}

}  // namespace

std::vector<std::vector<std::string>> DatePicker::wheelTexts(int reach) const {
    std::vector<std::vector<std::string>> wheels;
    for (const Wheel& wheel : wheelsFor(mode_)) {
        std::vector<std::string> rows;
        // Gives 2*reach + 1 rows per wheel, with the chosen value in the middle; a month that
        // cannot be worked out shows as an empty row.
        for (int k = -reach; k <= reach; ++k) {
            std::optional<base::WallTime> t;
            if (wheel.step.count() == 0) {
                t = monthFrom(date_, k);
            } else {
                t = date_ + k * wheel.step;
            }
            rows.push_back(t ? formatDate(*t, wheel.pattern) : std::string());
        }
        wheels.push_back(std::move(rows));
    }
    return wheels;
}

void DatePicker::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    if (b.isEmpty()) {
        return;
    }
    look::drawWheelSelection(gc, b);
    // Half the height in rows, rounded up, plus one more so the rows cover both edges. For
    // example, half a height of 2.5 rows gives 3 + 1 = 4.
    const int reach = static_cast<int>(std::ceil(b.height() / 2 / look::kWheelRowHeight)) + 1;
    const auto wheels = wheelsFor(mode_);
    const auto texts = wheelTexts(reach);
    // An 8-point margin on each side; the columns share the rest by their fractions, left to
    // right.
    double x = b.minX() + 8;
    const double width = b.width() - 16;
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        const Rect column{x, b.minY(), width * wheels[i].share, b.height()};
        look::drawWheelColumn(gc, column, texts[i], reach, wheels[i].alignment);
        x += column.width();
    }
}

std::vector<View::AccessibleText> DatePicker::accessibleTexts() const {
    // DateAndTime keeps this default pattern.
    const char* pattern = "EEE d MMM HH:mm";
    switch (mode_) {
        case DatePickerMode::Time:
            pattern = "HH:mm";
            break;
        case DatePickerMode::Date:
            pattern = "d MMMM yyyy";
            break;
        case DatePickerMode::CountDownTimer:
            pattern = "H 'h' mm 'min'";
            break;
        case DatePickerMode::DateAndTime:
            break;
    }
    return {{"picker", formatDate(date_, pattern)}};
}

// PickerView ----------------------------------------------------------------------------

void PickerView::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    const int components = numberOfComponents();
    // Nothing is drawn when the bounds are empty or there are no wheels.
    if (b.isEmpty() || components == 0) {
        return;
    }
    look::drawWheelSelection(gc, b);
    const int reach = static_cast<int>(std::ceil(b.height() / 2 / look::kWheelRowHeight)) + 1;
    // Every wheel gets an equal share of the width inside the 8-point margins.
    const double width = (b.width() - 16) / components;
    for (int c = 0; c < components; ++c) {
        const int selected = selectedRowInComponent(c);
        std::vector<std::string> rows;
        for (int row = selected - reach; row <= selected + reach; ++row) {
            // Rows before the first or after the last have no title and show empty; a wheel with
            // no rows shows all empty rows.
            rows.push_back(selected < 0 ? std::string() : titleForRow(row, c).value_or(""));
        }
        const Rect column{b.minX() + 8 + c * width, b.minY(), width, b.height()};
        look::drawWheelColumn(gc, column, rows, reach, TextAlignment::Center);
    }
}

std::vector<View::AccessibleText> PickerView::accessibleTexts() const {
    std::string text;
    for (int c = 0; c < numberOfComponents(); ++c) {
        const int row = selectedRowInComponent(c);
        // Wheels with no rows or no title are skipped, and the rest are joined with ", ".
        const std::string title = row < 0 ? std::string() : titleForRow(row, c).value_or("");
        if (!title.empty()) {
            text += text.empty() ? title : ", " + title;
        }
    }
    return {{"picker", text}};
}

// ActivityIndicatorView -------------------------------------------------------------------

void ActivityIndicatorView::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    const double radius = std::min(b.width(), b.height()) / 2;
    if (radius < 1) {
        return;
    }
    // The spoke position is a whole twelfth of a second taken mod 12. For example, a clock at 10.3
    // s gives floor(123.6) = 123, and 123 % 12 = 3. When stopped, the position stays at 0.
    const int step = animating_ ? static_cast<int>(static_cast<long long>(std::floor(look::clockSeconds() * 12)) % 12)
                                : 0;
    look::drawSpinner(gc, b.center(), radius, color_.value_or(Color::gray()), step);
}

// ProgressView ------------------------------------------------------------------------------

void ProgressView::draw(GraphicsContext& gc) const {
    const Rect b = bounds();
    if (b.isEmpty()) {
        return;
    }
    // The track is at most 4 points high and centred vertically in the bounds.
    const double h = std::min(b.height(), 4.0);
    const Rect track{b.minX(), b.midY() - h / 2, b.width(), h};
    gc.fill(Path::roundedRect(track, h / 2), look::track());
    // A progress of 0 draws no fill.
    if (progress_ > 0) {
        const Rect done{track.minX(), track.minY(), track.width() * progress_, h};
        gc.fill(Path::roundedRect(done, h / 2), progressTint_.value_or(tintColor()));
    }
}

std::vector<View::AccessibleText> ProgressView::accessibleTexts() const {
    // The percentage is rounded to a whole number, so 0.456 reads "46%".
    return {{"progress", std::to_string(static_cast<int>(std::lround(progress_ * 100))) + "%"}};
}

}  // namespace ridenear::ui
