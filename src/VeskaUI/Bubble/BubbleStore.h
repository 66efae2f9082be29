#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeskaUI/Bubble/LiveBodyText.h"
#include "VeskaUI/Bubble/UiClock.h"
#include "VeskaUiModel/Bubble/BubbleEffect.h"
#include "VeskaUiModel/Bubble/BubbleInput.h"
#include "VeskaUiModel/Bubble/BubbleModel.h"

namespace veska {

// The observable owner of the bubble machine. Every input goes through send(), which stamps it with the clock,
// runs the machine, republishes only the values that really changed (state, then Word busy, then the note,
// then the opacity) and only then hands the effects, in the machine's order, to onEffects.
//
// Published values announce each real change with their own signal; the view's derived values (kind, texts,
// card) change with contentChanged, which follows any of state, Word busy and note. Subscribers that must not
// run inside send() (the panel) connect queued.
//
// GUI thread only; no lock. send() never fails. Effects are dropped while onEffects is empty; the executor must
// not call send() from inside the callback.
class BubbleStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind NOTIFY contentChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(QString headerLeft READ headerLeftText WRITE setHeaderLeftText NOTIFY headerLeftChanged)
    Q_PROPERTY(QString headerRight READ headerRightText WRITE setHeaderRightText NOTIFY headerRightChanged)
    Q_PROPERTY(bool wordBusy READ wordBusy NOTIFY wordBusyChanged)
    Q_PROPERTY(QString finalNote READ finalNoteText NOTIFY finalNoteChanged)
    Q_PROPERTY(bool hasFinalNote READ hasFinalNote NOTIFY finalNoteChanged)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY opacityChanged)
    Q_PROPERTY(bool showsClose READ showsClose NOTIFY contentChanged)
    Q_PROPERTY(QString committed READ committed NOTIFY contentChanged)
    Q_PROPERTY(QString tentative READ tentative NOTIFY contentChanged)
    Q_PROPERTY(veska::LiveBodyText liveText READ liveText NOTIFY contentChanged)
    Q_PROPERTY(bool hasLiveText READ hasLiveText NOTIFY contentChanged)
    Q_PROPERTY(QString status READ status NOTIFY contentChanged)
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(QVariantList finalRuns READ finalRuns NOTIFY contentChanged)
    Q_PROPERTY(bool hasPresentation READ hasPresentation NOTIFY contentChanged)
    Q_PROPERTY(QString presentationTitle READ presentationTitle NOTIFY contentChanged)
    Q_PROPERTY(QString presentationBody READ presentationBody NOTIFY contentChanged)
    Q_PROPERTY(QVariantList presentationButtons READ presentationButtons NOTIFY contentChanged)

public:
    using EffectHandler = std::function<void(const std::vector<BubbleEffect>&)>;

    static constexpr double initialWidth = 340;

    explicit BubbleStore(UiClock::Source clock = &UiClock::nowMs, QObject* parent = nullptr);

    void send(const BubbleInput& input);

    // Set once by the take coordinator; empty drops the effects.
    EffectHandler onEffects;

    const BubbleState& state() const { return state_; }
    bool wordBusy() const { return wordBusy_; }
    const std::optional<std::string>& finalNote() const { return finalNote_; }
    double opacity() const { return opacity_; }

    double width() const { return width_; }
    void setWidth(double width);
    const std::string& headerLeft() const { return headerLeft_; }
    const std::string& headerRight() const { return headerRight_; }
    void setHeaderLeft(std::string text);
    void setHeaderRight(std::string text);

    // Derived from the machine on every read; not published.
    bool showsClose() const { return model_.showsClose(); }
    bool isCopyable() const { return model_.isCopyable(); }
    bool capReached() const { return model_.capReached(); }
    std::optional<BubblePresentation> presentation() const { return model_.presentation(); }
    std::vector<UncertainSegment> finalSegments() const { return model_.finalSegments(); }

    // What the view reads.
    QString kind() const;
    QString committed() const;
    QString tentative() const;
    // committed and tentative as one value for the BodyText item; empty outside the live state.
    LiveBodyText liveText() const;
    bool hasLiveText() const;
    QString status() const;
    QString text() const;
    QVariantList finalRuns() const;
    bool hasPresentation() const { return presentation().has_value(); }
    QString presentationTitle() const;
    QString presentationBody() const;
    QVariantList presentationButtons() const;
    QString headerLeftText() const { return QString::fromStdString(headerLeft_); }
    QString headerRightText() const { return QString::fromStdString(headerRight_); }
    void setHeaderLeftText(const QString& text) { setHeaderLeft(text.toStdString()); }
    void setHeaderRightText(const QString& text) { setHeaderRight(text.toStdString()); }
    QString finalNoteText() const { return finalNote_ ? QString::fromStdString(*finalNote_) : QString(); }
    bool hasFinalNote() const { return finalNote_.has_value(); }

    // The user's inputs from the view.
    Q_INVOKABLE void clickBody() { send(BubbleInput::bodyClicked()); }
    Q_INVOKABLE void clickClose() { send(BubbleInput::closeClicked()); }
    // `button` is a BubbleButton's value as presentationButtons lists it.
    Q_INVOKABLE void clickButton(int button);

signals:
    void stateChanged();
    void widthChanged();
    void headerLeftChanged();
    void headerRightChanged();
    void wordBusyChanged();
    void finalNoteChanged();
    void opacityChanged();
    void contentChanged();

private:
    UiClock::Source clock_;
    BubbleModel model_;
    BubbleState state_;
    double width_ = initialWidth;
    std::string headerLeft_;
    std::string headerRight_;
    bool wordBusy_ = false;
    std::optional<std::string> finalNote_;
    double opacity_ = 1;
};

}  // namespace veska
