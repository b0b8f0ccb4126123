/*
 * Builds a label in a given font, colour and alignment, with a clear, non-opaque background so
 * whatever lies under it shows through.
 */
#include "app/screens/base/Views.h"

namespace ridenear::app {

std::shared_ptr<ui::Label> makeLabel(const ui::Font& font, const ui::Color& color,
                                     ui::TextAlignment alignment) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    return label;
}

}  // namespace ridenear::app
