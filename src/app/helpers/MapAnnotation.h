/*
 * A map pin holding an optional title and subtitle and a coordinate, each readable through the
 * annotation interface and replaceable by its setter.
 */
#pragma once

#include <optional>
#include <string>

#include "ui/MapView.h"

namespace ridenear::app {

// A pin on a map: a title (the app sets no subtitle) at a point.
class MapAnnotation : public ui::Annotation {
  public:
    MapAnnotation() = default;
    MapAnnotation(std::optional<std::string> title, ui::Coordinate coordinate)
        : title_(std::move(title)), coordinate_(coordinate) {}

    ui::Coordinate coordinate() const override { return coordinate_; }
    void setCoordinate(ui::Coordinate coordinate) { coordinate_ = coordinate; }
    std::optional<std::string> title() const override { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    // Stays empty unless setSubtitle is called; neither constructor takes one.
    std::optional<std::string> subtitle() const override { return subtitle_; }
    void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }

  private:
    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    ui::Coordinate coordinate_;
};

}  // namespace ridenear::app
