#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <vector>

class QPainter;

namespace veska {

// One run of body text: plain text in a colour, optionally underlined (uncertain words).
struct BodyTextRun {
    QString text;
    QColor color;
    bool underline = false;
};

// Lays body text out on a fixed line pitch at a width: the one layout behind both drawing and the line count,
// so the box the view reserves always fits what it draws. The runs are plain text, never markup. GUI thread.
class BodyTextLayout {
public:
    BodyTextLayout(const std::vector<BodyTextRun>& runs, const QFont& font, double width, double lineHeight);

    // 0 for empty text or a width that is not positive.
    int lineCount() const { return lineCount_; }
    double height() const { return lineCount_ * lineHeight_; }

    // Draws at origin (the top-left of the first line); underlines in underlineColor, letters in their run's
    // colour.
    void draw(QPainter& painter, QPointF origin, const QColor& underlineColor) const;

private:
    QTextLayout layout_;
    std::vector<std::pair<int, int>> underlined_;  // [start, end) in UTF-16 units
    double lineHeight_;
    int lineCount_ = 0;
};

}  // namespace veska
