#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <QTextLine>

#include <memory>
#include <vector>

class QPainter;

namespace veska {

// One run of body text: plain text in a colour, optionally underlined (uncertain words).
struct BodyTextRun {
    QString text;
    QColor color;
    bool underline = false;

    friend bool operator==(const BodyTextRun&, const BodyTextRun&) = default;
};

// Lays body text out on a fixed line pitch at a width: the one layout behind both drawing and the line count,
// so the box the view reserves always fits what it draws. The runs are plain text, never markup. GUI thread.
//
// Made for text that grows at its end, as live speech does, so that an update costs the same early and late in
// a long take: setRuns keeps the lines of the last text that the new text cannot move and lays out only the
// rest. Every run but the last is taken to be the part that stays (the live text's committed words); a line
// wholly inside it is kept once the line after it is too, since where a line breaks depends on nothing past
// the first word of the next line. That the kept lines still hold is checked against each new text, never
// assumed: where the text or its colours changed before a kept line's next line, the layout starts over there.
class BodyTextLayout {
public:
    BodyTextLayout(const QFont& font, double width, double lineHeight);
    BodyTextLayout(const std::vector<BodyTextRun>& runs, const QFont& font, double width, double lineHeight);

    void setRuns(const std::vector<BodyTextRun>& runs);

    // 0 for empty text or a width that is not positive.
    int lineCount() const { return lineCount_; }
    double height() const { return lineCount_ * lineHeight_; }

    // Draws at origin (the top-left of the first line); underlines in underlineColor, letters in their run's
    // colour.
    void draw(QPainter& painter, QPointF origin, const QColor& underlineColor) const;
    // Draws only the lines that reach into [top, bottom) of the layout's own height (0 is the top of the first
    // line), and the line on either side, whose descenders and accents may reach in.
    void draw(QPainter& painter, QPointF origin, const QColor& underlineColor, double top, double bottom) const;

    // What the last setRuns laid out anew and the last draw drew, in lines: the work an update and a frame did.
    int linesLaidOutByLastUpdate() const { return linesLaidOut_; }
    int linesDrawnByLastDraw() const { return linesDrawn_; }

private:
    // [start, end) of the whole text in UTF-16 units, in one colour.
    struct Span {
        int start = 0;
        int end = 0;
        QColor color;
        bool underline = false;
    };
    // Consecutive lines of one QTextLayout, which holds the text from `start` on.
    struct Piece {
        std::shared_ptr<const QTextLayout> layout;
        int start = 0;       // text position of the layout's first character
        int localFirst = 0;  // the layout's index of the piece's first line
        int firstLine = 0;   // the whole text's index of it
        int lines = 0;
        int guard = 0;  // kept pieces: the end of the line after the piece, up to which the text must stay
    };

    int unchangedPrefix(const QString& text, const std::vector<Span>& spans, bool rightToLeft) const;
    void layOutFrom(int keptPieces, int stableEnd);
    void underline(QPainter& painter, QPointF origin, const QColor& underlineColor, const Piece& piece,
                   const QTextLine& line) const;

    QFont font_;
    double width_;
    double lineHeight_;
    QString text_;  // line ends as QChar::LineSeparator, as QTextLayout wants them
    std::vector<Span> spans_;
    bool rightToLeft_ = false;
    std::vector<Piece> pieces_;  // kept pieces first, then the lines laid out by the last update
    int keptPieces_ = 0;
    int lineCount_ = 0;
    int linesLaidOut_ = 0;
    mutable int linesDrawn_ = 0;
};

}  // namespace veska
