#include "VeskaUI/Bubble/BodyTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace veska {

namespace bodytext_detail {

int lineEnd(const QTextLine& line) { return line.textStart() + line.textLength(); }

// The length of the longest common prefix. Whole blocks go through memcmp first: the texts compared share all but
// their last words, and a character-by-character walk over a long transcript would cost more than the layout.
int commonPrefix(const QString& a, const QString& b) {
    constexpr qsizetype kBlock = 256;
    const qsizetype common = std::min(a.size(), b.size());
    const QChar* left = a.constData();
    const QChar* right = b.constData();
    qsizetype at = 0;
    while (at + kBlock <= common && std::memcmp(left + at, right + at, kBlock * sizeof(QChar)) == 0) {
        at += kBlock;
    }
    while (at < common && left[at] == right[at]) {
        ++at;
    }
    return static_cast<int>(at);
}

}  // namespace bodytext_detail

BodyTextLayout::BodyTextLayout(const QFont& font, double width, double lineHeight)
    : font_(font), width_(width), lineHeight_(lineHeight) {}

BodyTextLayout::BodyTextLayout(const std::vector<BodyTextRun>& runs, const QFont& font, double width, double lineHeight)
    : BodyTextLayout(font, width, lineHeight) {
    setRuns(runs);
}

void BodyTextLayout::setRuns(const std::vector<BodyTextRun>& runs) {
    QString text;
    std::vector<Span> spans;
    for (const BodyTextRun& run : runs) {
        if (run.text.isEmpty()) {
            continue;
        }
        const int start = static_cast<int>(text.size());
        spans.push_back(Span{start, start + static_cast<int>(run.text.size()), run.color, run.underline});
        text += run.text;
    }
    // Line breaks in the text stay line breaks; QTextLayout wants them as the paragraph separator.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // The direction the whole text would take on its own, given to every piece: a piece that starts in a word
    // of the other script must not turn its lines around.
    const bool rightToLeft = text.isRightToLeft();
    const int stableEnd = spans.size() > 1 ? spans.back().start : 0;

    const int same = unchangedPrefix(text, spans, rightToLeft);
    int keptPieces = keptPieces_;
    while (keptPieces > 0 && pieces_[static_cast<std::size_t>(keptPieces) - 1].guard > same) {
        --keptPieces;
    }
    text_ = std::move(text);
    spans_ = std::move(spans);
    rightToLeft_ = rightToLeft;
    layOutFrom(keptPieces, stableEnd);
}

// Where the new text first differs from the laid-out one, in its characters, colours or direction.
int BodyTextLayout::unchangedPrefix(const QString& text, const std::vector<Span>& spans, bool rightToLeft) const {
    if (rightToLeft != rightToLeft_ || pieces_.empty()) {
        return 0;
    }
    int same = bodytext_detail::commonPrefix(text_, text);
    for (std::size_t i = 0; i < spans.size() && i < spans_.size(); ++i) {
        const Span& was = spans_[i];
        const Span& now = spans[i];
        if (was.start != now.start || was.color != now.color || was.underline != now.underline) {
            return std::min({same, was.start, now.start});
        }
        if (was.end != now.end) {
            return std::min({same, was.end, now.end});
        }
    }
    return same;
}

void BodyTextLayout::layOutFrom(int keptPieces, int stableEnd) {
    pieces_.resize(static_cast<std::size_t>(keptPieces));
    keptPieces_ = keptPieces;
    lineCount_ = pieces_.empty() ? 0 : pieces_.back().firstLine + pieces_.back().lines;
    linesLaidOut_ = 0;
    if (text_.isEmpty() || !(width_ > 0)) {
        pieces_.clear();
        keptPieces_ = 0;
        lineCount_ = 0;
        return;
    }
    int start = 0;
    if (!pieces_.empty()) {
        const Piece& last = pieces_.back();
        start = last.start + bodytext_detail::lineEnd(last.layout->lineAt(last.localFirst + last.lines - 1));
    }
    auto layout = std::make_shared<QTextLayout>();
    layout->setText(text_.mid(start));
    layout->setFont(font_);
    QList<QTextLayout::FormatRange> formats;
    for (const Span& span : spans_) {
        if (span.end <= start) {
            continue;
        }
        QTextLayout::FormatRange range;
        range.start = std::max(span.start, start) - start;
        range.length = span.end - start - range.start;
        range.format.setForeground(span.color);
        formats.append(range);
    }
    layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
    layout->setTextOption(option);
    layout->beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, (lineCount_ + lines) * lineHeight_));
        ++lines;
    }
    layout->endLayout();
    linesLaidOut_ = lines;

    // Kept: the first lines whose next line lies wholly in the stable text.
    int kept = 0;
    while (kept + 1 < lines && start + bodytext_detail::lineEnd(layout->lineAt(kept + 1)) <= stableEnd) {
        ++kept;
    }
    if (kept > 0) {
        pieces_.push_back(
            Piece{layout, start, 0, lineCount_, kept, start + bodytext_detail::lineEnd(layout->lineAt(kept))});
        ++keptPieces_;
    }
    if (kept < lines) {
        pieces_.push_back(Piece{layout, start, kept, lineCount_ + kept, lines - kept, 0});
    }
    lineCount_ += lines;
}

void BodyTextLayout::draw(QPainter& painter, QPointF origin, const QColor& underlineColor) const {
    draw(painter, origin, underlineColor, -std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity());
}

void BodyTextLayout::draw(QPainter& painter, QPointF origin, const QColor& underlineColor, double top,
                          double bottom) const {
    linesDrawn_ = 0;
    if (lineCount_ == 0 || !(bottom > top)) {
        return;
    }
    const double firstShown = std::max(0.0, std::floor(top / lineHeight_) - 1);
    const double lastShown = std::min(static_cast<double>(lineCount_ - 1), std::ceil(bottom / lineHeight_));
    if (firstShown > lastShown) {
        return;
    }
    const int first = static_cast<int>(firstShown);
    const int last = static_cast<int>(lastShown);
    // All letters first, then the underlines over them, as one whole layout would draw them.
    const bool anyUnderlined = std::any_of(spans_.begin(), spans_.end(), [](const Span& s) { return s.underline; });
    for (const bool underlines : {false, true}) {
        if (underlines && !anyUnderlined) {
            break;
        }
        auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), first,
                                      [](int line, const Piece& p) { return line < p.firstLine; }) -
                     1;
        for (int line = first; line <= last; ++line) {
            while (line >= piece->firstLine + piece->lines) {
                ++piece;
            }
            const QTextLine shown = piece->layout->lineAt(piece->localFirst + line - piece->firstLine);
            if (underlines) {
                underline(painter, origin, underlineColor, *piece, shown);
            } else {
                shown.draw(&painter, origin);
                ++linesDrawn_;
            }
        }
    }
}

void BodyTextLayout::underline(QPainter& painter, QPointF origin, const QColor& underlineColor, const Piece& piece,
                               const QTextLine& line) const {
    const QFontMetricsF metrics(font_);
    // Whole pixels: a hairline between two pixel rows would blur into a faint smear of both.
    const double thickness = std::max(1.0, std::round(metrics.lineWidth()));
    const int lineStart = piece.start + line.textStart();
    const int lineEnd = lineStart + line.textLength();
    const double y = std::round(origin.y() + line.y() + line.ascent() + metrics.underlinePos());
    for (const Span& span : spans_) {
        if (!span.underline || span.end <= lineStart || span.start >= lineEnd) {
            continue;
        }
        const int from = std::max(span.start, lineStart);
        int to = std::min(span.end, lineEnd);
        // A trailing space at a wrap belongs to the line but is not drawn: keep the line under the word.
        while (to > from && text_.at(to - 1).isSpace()) {
            --to;
        }
        if (from >= to) {
            continue;
        }
        const double x1 = origin.x() + line.cursorToX(from - piece.start);
        const double x2 = origin.x() + line.cursorToX(to - piece.start);
        painter.fillRect(QRectF(std::min(x1, x2), y, std::abs(x2 - x1), thickness), underlineColor);
    }
}

}  // namespace veska
