/*
 * Turns runs of coloured text into lines and keeps a child strip painted over the part in view. A
 * run list and live text both end in apply(), which stores the runs, has setLayoutRuns() lay them
 * out, and so places and repaints the strip. A new width, font or line height goes through
 * relayout(), which starts from an empty layout and feeds it the same runs. Scrolling and clip
 * changes above the item end in placeCanvas() and lay nothing out again.
 */
#include "VeskaUI/Bubble/BodyTextItem.h"

#include <QPainter>
#include <QQuickPaintedItem>
#include <QVariantMap>

#include <cmath>

namespace veska {

// The painted part of a BodyText: a strip of the item over what its clipping ancestor shows, so that neither
// the painting nor the texture grows with the text.
class BodyTextCanvas final : public QQuickPaintedItem {
public:
    explicit BodyTextCanvas(BodyTextItem& text) : QQuickPaintedItem(&text), text_(text) { setAntialiasing(true); }

    void paint(QPainter* painter) override {
        // The strip's own coordinates start at its top in the item: the layout's lines are placed in the item's.
        text_.layout_.draw(*painter, QPointF(0, -y()), text_.underlineColor_, y(), y() + height());
    }

private:
    BodyTextItem& text_;
};

// The layout is built from font_ and lineHeight_, so both must stay declared before layout_. At
// width 0 it makes no lines; the first real width lays the text out through geometryChange().
BodyTextItem::BodyTextItem(QQuickItem* parent)
    : QQuickItem(parent), layout_(font_, 0, lineHeight_), canvas_(new BodyTextCanvas(*this)) {
    QAccessible::installActivationObserver(this);
    // The observer hears of later changes only, so the present state is read once here.
    accessibilityActive_ = QAccessible::isActive();
}

BodyTextItem::~BodyTextItem() { QAccessible::removeActivationObserver(this); }

QVariantList BodyTextItem::runs() const {
    QVariantList list;
    for (const BodyTextRun& run : runs_) {
        list.append(QVariantMap{{QStringLiteral("text"), run.text},
                                {QStringLiteral("color"), run.color},
                                {QStringLiteral("underline"), run.underline}});
    }
    return list;
}

void BodyTextItem::setRuns(const QVariantList& runs) {
    std::vector<BodyTextRun> next;
    next.reserve(static_cast<std::size_t>(runs.size()));
    for (const QVariant& value : runs) {
        // A missing key gives an empty text, an invalid colour or no underline; a run with empty
        // text is stored but takes no part in the layout.
        const QVariantMap run = value.toMap();
        next.push_back(BodyTextRun{run.value(QStringLiteral("text")).toString(),
                                   run.value(QStringLiteral("color")).value<QColor>(),
                                   run.value(QStringLiteral("underline")).toBool()});
    }
    apply(std::move(next));
}

void BodyTextItem::setLive(const LiveBodyText& live) {
    if (live == live_) {
        return;
    }
    live_ = live;
    applyLive();
}

void BodyTextItem::setCommittedColor(const QColor& color) {
    if (color == committedColor_) {
        return;
    }
    committedColor_ = color;
    emit liveColorsChanged();
    applyLive();
}

void BodyTextItem::setTentativeColor(const QColor& color) {
    if (color == tentativeColor_) {
        return;
    }
    tentativeColor_ = color;
    emit liveColorsChanged();
    applyLive();
}

void BodyTextItem::applyLive() {
    std::vector<BodyTextRun> next;
    if (!live_.committed.isEmpty()) {
        next.push_back(BodyTextRun{live_.committed, committedColor_, false});
    }
    if (!live_.tentative.isEmpty()) {
        // The blank belongs to the tentative run, so the committed run never ends in an added
        // space: "Hello" and "wor" become "Hello" and " wor", and "wor" alone gets no blank.
        next.push_back(BodyTextRun{(live_.committed.isEmpty() ? QString() : QStringLiteral(" ")) + live_.tentative,
                                   tentativeColor_, false});
    }
    apply(std::move(next));
}

void BodyTextItem::apply(std::vector<BodyTextRun> runs) {
    if (runs == runs_) {
        return;
    }
    runs_ = std::move(runs);
    // Marked before runsChanged goes out, so that a handler reading accessibleText gets the new
    // text.
    accessibleTextStale_ = true;
    emit runsChanged();
    setLayoutRuns();
    if (accessibilityActive_) {
        emit accessibleTextChanged();
    }
}

void BodyTextItem::setFont(const QFont& font) {
    if (font == font_) {
        return;
    }
    font_ = font;
    emit fontChanged();
    relayout();
}

void BodyTextItem::setLineHeight(qreal lineHeight) {
    if (lineHeight == lineHeight_) {
        return;
    }
    lineHeight_ = lineHeight;
    emit lineHeightChanged();
    relayout();
}

void BodyTextItem::setUnderlineColor(const QColor& color) {
    if (color == underlineColor_) {
        return;
    }
    underlineColor_ = color;
    emit underlineColorChanged();
    // The layout takes this colour only when it draws, so a repaint is enough.
    canvas_->update();
}

QString BodyTextItem::accessibleText() const {
    if (accessibleTextStale_) {
        accessibleText_.clear();
        for (const BodyTextRun& run : runs_) {
            accessibleText_ += run.text;
        }
        accessibleTextStale_ = false;
    }
    return accessibleText_;
}

void BodyTextItem::accessibilityActiveChanged(bool active) {
    accessibilityActive_ = active;
    // Changes made while no bridge listened were not announced: the new listener reads the text as it is now.
    if (active) {
        emit accessibleTextChanged();
    }
}

void BodyTextItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Line breaks depend on the width alone; a new height or position can only change which rows
    // show.
    if (newGeometry.width() != oldGeometry.width()) {
        relayout();
    } else {
        placeCanvas();
    }
}

void BodyTextItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // While QML is still building the item, parent changes are skipped; componentComplete() does
    // the first walk.
    if (change == ItemParentHasChanged && isComponentComplete()) {
        watchClippingAncestor();
    }
}

void BodyTextItem::componentComplete() {
    QQuickItem::componentComplete();
    watchClippingAncestor();
}

// The strip follows every move of the items between this one and the clipping ancestor (the Flickable's
// content moving as it scrolls) and that ancestor's size; a clip turned on or off anywhere above looks again.
void BodyTextItem::watchClippingAncestor() {
    for (const QMetaObject::Connection& connection : watched_) {
        disconnect(connection);
    }
    watched_.clear();
    bool clipped = false;
    for (QQuickItem* above = parentItem(); above != nullptr; above = above->parentItem()) {
        watched_.push_back(connect(above, &QQuickItem::clipChanged, this, &BodyTextItem::watchClippingAncestor));
        // Above the nearest clipping ancestor only the clip flags matter, since moves up there
        // shift the item and its clip together.
        if (clipped) {
            continue;
        }
        for (auto signal :
             {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged}) {
            watched_.push_back(connect(above, signal, this, &BodyTextItem::placeCanvas));
        }
        clipped = above->clip();
    }
    placeCanvas();
}

QRectF BodyTextItem::paintedArea() const {
    QRectF area = boundingRect();
    for (const QQuickItem* above = parentItem(); above != nullptr; above = above->parentItem()) {
        if (above->clip()) {
            area &= mapRectFromItem(above, above->boundingRect());
            break;
        }
    }
    if (area.isEmpty()) {
        return {};
    }
    // Whole pixel rows of the item, so the strip's pixels fall where the whole item's would.
    const double top = std::floor(area.top());
    // Rounded outwards: a visible range from 30.4 to 90.2 gives a strip at 30 with height 61. The
    // width stays the item's own, even where the ancestor cuts it off at the sides.
    return QRectF(0, top, width(), std::ceil(area.bottom()) - top);
}

void BodyTextItem::placeCanvas() {
    const QRectF area = paintedArea();
    // Scrolling that leaves the visible rows the same, as when all the text fits, costs no
    // repaint.
    if (QRectF(canvas_->position(), canvas_->size()) == area) {
        return;
    }
    canvas_->setPosition(area.topLeft());
    canvas_->setSize(area.size());
    canvas_->update();
}

void BodyTextItem::relayout() {
    layout_ = BodyTextLayout(font_, width(), lineHeight_);
    setLayoutRuns();
}

void BodyTextItem::setLayoutRuns() {
    const int before = lineCount();
    layout_.setRuns(runs_);
    // This can resize the item and so call geometryChange() from within; the width stays the same
    // there, so it only places the strip.
    setImplicitHeight(layout_.height());
    if (lineCount() != before) {
        emit layoutChanged();
    }
    placeCanvas();
    // Needed besides placeCanvas(), which repaints only when the strip moves or changes size,
    // while new text can fill the same rows.
    canvas_->update();
}

}  // namespace veska
