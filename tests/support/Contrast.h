// SPDX-License-Identifier: GPL-3.0-or-later
// Contrast between two colours as accessibility guidelines measure it: the
// ratio of their relative luminances, each plus 0.05, from 1 (the same) to
// 21 (black on white). 3:1 is the least for what must be seen, such as a
// focus indication or a chart's shading.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace qm37::test
{

inline double relativeLuminance(const QColor& colour)
{
    auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of the area differ between two pictures of the same
// place by at least the ratio.
inline int pixelsDifferingBy(const QImage& a, const QImage& b, const QRect& area, double ratio)
{
    int count = 0;
    const QRect inside = area & a.rect() & b.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (contrastRatio(a.pixelColor(x, y), b.pixelColor(x, y)) >= ratio)
                ++count;
    return count;
}

} // namespace qm37::test
