// The default window icon: a 32 x 32 picture drawn once from code (a
// rounded dark-blue square with a white "v"), set on every window so the
// window manager shows it (_NET_WM_ICON).

#include "shell/gtk/extras_gtk.h"

#include <algorithm>
#include <cmath>

namespace shell::gtk {
namespace {

constexpr int side = 32;

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

std::vector<unsigned char> draw()
{
    std::vector<unsigned char> px(side * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double cx = x + 0.5, cy = y + 0.5;
            // Rounded square: corner radius 7, edge softened over a pixel.
            double qx = std::max(std::abs(cx - 16) - 9.0, 0.0), qy = std::max(std::abs(cy - 16) - 9.0, 0.0);
            double outside = std::hypot(qx, qy) - 7.0;
            double fill = std::clamp(0.5 - outside, 0.0, 1.0);
            // The "v": two strokes 3.2 pixels wide.
            double d = std::min(segment_distance(cx, cy, 9, 9, 16, 24), segment_distance(cx, cy, 16, 24, 23, 9));
            double ink = std::clamp(1.6 - d + 0.5, 0.0, 1.0) * fill;
            unsigned char* p = &px[(y * side + x) * 4];
            p[0] = static_cast<unsigned char>(std::lround(31 * (1 - ink) + 255 * ink));
            p[1] = static_cast<unsigned char>(std::lround(42 * (1 - ink) + 255 * ink));
            p[2] = static_cast<unsigned char>(std::lround(68 * (1 - ink) + 255 * ink));
            p[3] = static_cast<unsigned char>(std::lround(255 * fill));
        }
    }
    return px;
}

} // namespace

std::vector<unsigned char> const& default_icon_rgba()
{
    static std::vector<unsigned char> const pixels = draw();
    return pixels;
}

void set_default_icon(GtkWidget* window)
{
    auto const& pixels = default_icon_rgba();
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
}

} // namespace shell::gtk
