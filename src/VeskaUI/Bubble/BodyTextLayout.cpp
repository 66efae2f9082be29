#include "VeskaUI/Bubble/BodyTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace veska {

BodyTextLayout::BodyTextLayout(const std::vector<BodyTextRun>& runs, const QFont& font, double width, double lineHeight)
    : lineHeight_(lineHeight) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const BodyTextRun& run : runs) {
        if (run.text.isEmpty()) {
            continue;
        }
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(text.size());
        range.length = static_cast<int>(run.text.size());
        range.format.setForeground(run.color);
        formats.append(range);
        if (run.underline) {
            underlined_.emplace_back(range.start, range.start + range.length);
        }
        text += run.text;
    }
    if (text.isEmpty() || !(width > 0)) {
        return;
    }
    // Line breaks in the text stay line breaks; QTextLayout wants them as the paragraph separator.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_.setText(text);
    layout_.setFont(font);
    layout_.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.beginLayout();
    for (;;) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lineCount_ * lineHeight_));
        ++lineCount_;
    }
    layout_.endLayout();
}

void BodyTextLayout::draw(QPainter& painter, QPointF origin, const QColor& underlineColor) const {
    if (lineCount_ == 0) {
        return;
    }
    layout_.draw(&painter, origin);
    if (underlined_.empty()) {
        return;
    }
    const QFontMetricsF metrics(layout_.font());
    // Whole pixels: a hairline between two pixel rows would blur into a faint smear of both.
    const double thickness = std::max(1.0, std::round(metrics.lineWidth()));
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const int lineStart = line.textStart();
        const int lineEnd = lineStart + line.textLength();
        const double y = std::round(origin.y() + line.y() + line.ascent() + metrics.underlinePos());
        for (const auto& [start, end] : underlined_) {
            const int from = std::max(start, lineStart);
            int to = std::min(end, lineEnd);
            // A trailing space at a wrap belongs to the line but is not drawn: keep the line under the word.
            while (to > from && layout_.text().at(to - 1).isSpace()) {
                --to;
            }
            if (from >= to) {
                continue;
            }
            const double x1 = origin.x() + line.cursorToX(from);
            const double x2 = origin.x() + line.cursorToX(to);
            painter.fillRect(QRectF(std::min(x1, x2), y, std::abs(x2 - x1), thickness), underlineColor);
        }
    }
}

}  // namespace veska
