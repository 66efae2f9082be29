/*
 * Exposes the bubble's layout numbers to QML as read-only properties, each getter forwarding to
 * BubbleMetrics, so the object holds no state of its own. The properties are CONSTANT and have no
 * notify signal: a binding reads them once and is not told of a later change, so the values have
 * to stay the same while the view lives.
 */
#pragma once

#include <QObject>

#include "VeskaUI/Bubble/BubbleMetrics.h"

namespace veska {

// BubbleMetrics as the QML singleton "BubbleMetrics", so the view and the C++ layout share one set of numbers.
class BubbleMetricsObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal bodySize READ bodySize CONSTANT)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(qreal metaSize READ metaSize CONSTANT)
    Q_PROPERTY(int liveLines READ liveLines CONSTANT)
    Q_PROPERTY(int finalLines READ finalLines CONSTANT)
    Q_PROPERTY(qreal paddingTop READ paddingTop CONSTANT)
    Q_PROPERTY(qreal paddingLeading READ paddingLeading CONSTANT)
    Q_PROPERTY(qreal paddingBottom READ paddingBottom CONSTANT)
    Q_PROPERTY(qreal paddingTrailing READ paddingTrailing CONSTANT)
    Q_PROPERTY(qreal closeSpace READ closeSpace CONSTANT)
    Q_PROPERTY(qreal shadowMargin READ shadowMargin CONSTANT)
    Q_PROPERTY(qreal bodySpacing READ bodySpacing CONSTANT)

public:
    using QObject::QObject;

    qreal bodySize() const { return BubbleMetrics::bodySize; }
    qreal lineHeight() const { return BubbleMetrics::lineHeight; }
    qreal metaSize() const { return BubbleMetrics::metaSize; }
    int liveLines() const { return BubbleMetrics::liveLines; }
    int finalLines() const { return BubbleMetrics::finalLines; }
    qreal paddingTop() const { return BubbleMetrics::paddingTop; }
    qreal paddingLeading() const { return BubbleMetrics::paddingLeading; }
    qreal paddingBottom() const { return BubbleMetrics::paddingBottom; }
    qreal paddingTrailing() const { return BubbleMetrics::paddingTrailing; }
    qreal closeSpace() const { return BubbleMetrics::closeSpace; }
    qreal shadowMargin() const { return BubbleMetrics::shadowMargin; }
    // Unlike the other getters this one computes its value, from the body font, on each call, so
    // it must not be read before the font database is available.
    qreal bodySpacing() const { return BubbleMetrics::bodySpacing(); }
};

}  // namespace veska
