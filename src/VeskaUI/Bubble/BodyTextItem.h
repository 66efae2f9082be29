#pragma once

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QQuickItem>
#include <QVariantList>

#include <vector>

#include "VeskaUI/Bubble/BodyTextLayout.h"
#include "VeskaUI/Bubble/LiveBodyText.h"

namespace veska {

class BodyTextCanvas;

// The QML item "BodyText": runs of plain text on a fixed line pitch, uncertain runs underlined. Its lineCount
// and implicitHeight come from the same layout it paints. runs is a list of {text, color, underline}; text is
// never interpreted as markup. Live text comes instead as `live` with its two colours, which makes the same runs
// without passing the transcript through the script engine. GUI thread.
//
// Text that grows at its end (every run but the last kept, the last changing) is laid out only where it changed,
// and only the part inside the nearest clipping ancestor (the Flickable around it) is painted: a long live text
// costs each update what a short one does. accessibleText is the runs' text joined, made when it is read; it
// announces a change only while an accessibility bridge listens, so that without one no update builds it.
class BodyTextItem : public QQuickItem, private QAccessible::ActivationObserver {
    Q_OBJECT
    Q_PROPERTY(QVariantList runs READ runs WRITE setRuns NOTIFY runsChanged)
    Q_PROPERTY(veska::LiveBodyText live READ live WRITE setLive NOTIFY runsChanged)
    Q_PROPERTY(QColor committedColor READ committedColor WRITE setCommittedColor NOTIFY liveColorsChanged)
    Q_PROPERTY(QColor tentativeColor READ tentativeColor WRITE setTentativeColor NOTIFY liveColorsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
    Q_PROPERTY(QColor underlineColor READ underlineColor WRITE setUnderlineColor NOTIFY underlineColorChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY layoutChanged)
    Q_PROPERTY(QString accessibleText READ accessibleText NOTIFY accessibleTextChanged)

public:
    explicit BodyTextItem(QQuickItem* parent = nullptr);
    ~BodyTextItem() override;

    QVariantList runs() const;
    void setRuns(const QVariantList& runs);
    LiveBodyText live() const { return live_; }
    // The runs of live text: the committed text in committedColor, then the tentative text after a blank in
    // tentativeColor; either left out when empty.
    void setLive(const LiveBodyText& live);
    QColor committedColor() const { return committedColor_; }
    void setCommittedColor(const QColor& color);
    QColor tentativeColor() const { return tentativeColor_; }
    void setTentativeColor(const QColor& color);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    qreal lineHeight() const { return lineHeight_; }
    void setLineHeight(qreal lineHeight);
    QColor underlineColor() const { return underlineColor_; }
    void setUnderlineColor(const QColor& color);
    int lineCount() const { return layout_.lineCount(); }
    QString accessibleText() const;

    const BodyTextLayout& layout() const { return layout_; }
    // The part of the item that is painted, in its own coordinates: whole pixel rows around what the nearest
    // clipping ancestor shows.
    QRectF paintedArea() const;

signals:
    void runsChanged();
    void liveColorsChanged();
    void fontChanged();
    void lineHeightChanged();
    void underlineColorChanged();
    void layoutChanged();
    void accessibleTextChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    friend class BodyTextCanvas;

    void relayout();
    void apply(std::vector<BodyTextRun> runs);
    void applyLive();
    void setLayoutRuns();
    void watchClippingAncestor();
    void placeCanvas();
    void accessibilityActiveChanged(bool active) override;

    std::vector<BodyTextRun> runs_;
    LiveBodyText live_;
    QColor committedColor_;
    QColor tentativeColor_;
    QFont font_;
    qreal lineHeight_ = 20;
    QColor underlineColor_;
    BodyTextLayout layout_;
    BodyTextCanvas* canvas_ = nullptr;
    std::vector<QMetaObject::Connection> watched_;
    bool accessibilityActive_ = false;  // as the platform last told the observers
    mutable QString accessibleText_;
    mutable bool accessibleTextStale_ = true;
};

}  // namespace veska
