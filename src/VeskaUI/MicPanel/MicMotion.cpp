/*
 * Turns elapsed milliseconds into pulse and spinner values, keeping no state between calls except
 * the easing curve, built once.
 */
#include "VeskaUI/MicPanel/MicMotion.h"

#include <QEasingCurve>
#include <QPointF>

namespace veska {

namespace mic_motion_detail {

// The same curve Qt Quick's Easing.Bezier builds from [0.42, 0, 0.58, 1, 1, 1].
const QEasingCurve& pulseEasing() {
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

}  // namespace mic_motion_detail

MicMotion::Pulse MicMotion::pulseAt(std::uint64_t elapsedMs) {
    // The remainder restarts each period: 2400 ms gives 800 / 1600 = 0.5, which the symmetric
    // curve keeps at 0.5, so scale is 1.16 and opacity 0.275.
    const double progress = static_cast<double>(elapsedMs % pulsePeriodMs) / static_cast<double>(pulsePeriodMs);
    const double eased = mic_motion_detail::pulseEasing().valueForProgress(progress);
    return Pulse{1 + (pulseEndScale - 1) * eased, pulseStartOpacity * (1 - eased)};
}

double MicMotion::spinnerAngleAt(std::uint64_t elapsedMs) {
    // At 1125 ms, 225 of 900 ms have passed, giving 90 degrees.
    return 360.0 * static_cast<double>(elapsedMs % spinPeriodMs) / static_cast<double>(spinPeriodMs);
}

}  // namespace veska
