/*
 * Runs the bubble machine and turns its results into change signals and values QML can read. An
 * input enters through send(), which updates the cached state, busy flag, note and opacity one
 * after another, signals those that changed, and passes the effects on last. The getters below
 * translate the cached state or the machine's card into strings, lists and maps. Clicks on the
 * card's buttons come back as integers and go through the same send().
 */
#include "VeskaUI/Bubble/BubbleStore.h"

#include <QVariantMap>

#include <cmath>
#include <utility>

#include "VeskaUiModel/Bubble/BubbleButton.h"

namespace veska {

namespace {

constexpr double kOpacityStep = 0.01;

// Compares with the last published value, not the last target, so small steps add up: from 0.5, a
// target of 0.505 is held back but 0.52 goes out.
bool opacityWorthPublishing(double published, double target) {
    if (target == published) {
        return false;
    }
    // The ends are always reached exactly, so a fade ends fully gone and a hover is fully solid.
    return std::abs(target - published) >= kOpacityStep || target == 0.0 || target == 1.0;
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

BubbleStore::BubbleStore(UiClock::Source clock, QObject* parent) : QObject(parent), clock_(std::move(clock)) {}

void BubbleStore::send(const BubbleInput& input) {
    const std::uint64_t now = clock_();
    std::vector<BubbleEffect> effects = model_.handle(input, now);

    bool contentMoved = false;
    // Each cached value is replaced just before its own signal. A direct subscriber to
    // stateChanged can therefore still read the old wordBusy and finalNote, while getters that ask
    // the machine already give new answers; contentChanged comes once all three are current.
    if (model_.state() != state_) {
        state_ = model_.state();
        contentMoved = true;
        emit stateChanged();
    }
    if (model_.wordBusy() != wordBusy_) {
        wordBusy_ = model_.wordBusy();
        contentMoved = true;
        emit wordBusyChanged();
    }
    if (model_.finalNote() != finalNote_) {
        finalNote_ = model_.finalNote();
        contentMoved = true;
        emit finalNoteChanged();
    }
    if (contentMoved) {
        emit contentChanged();
    }

    // Opacity is evaluated only here, with a fresh clock reading, so a change that depends on time
    // alone is not published until another input arrives.
    const double target = model_.opacity(clock_());
    if (opacityWorthPublishing(opacity_, target)) {
        opacity_ = target;
        emit opacityChanged();
    }

    if (!effects.empty() && onEffects) {
        onEffects(effects);
    }
}

void BubbleStore::setWidth(double width) {
    // The panel's layout sets the width on every pass; the exact comparison keeps an unchanged one
    // from waking the view's bindings.
    if (width == width_) {
        return;
    }
    width_ = width;
    emit widthChanged();
}

void BubbleStore::setHeaderLeft(std::string text) {
    if (text == headerLeft_) {
        return;
    }
    headerLeft_ = std::move(text);
    emit headerLeftChanged();
}

void BubbleStore::setHeaderRight(std::string text) {
    if (text == headerRight_) {
        return;
    }
    headerRight_ = std::move(text);
    emit headerRightChanged();
}

QString BubbleStore::kind() const {
    return std::visit(
        [](const auto& shown) -> QString {
            using T = std::decay_t<decltype(shown)>;
            if constexpr (std::is_same_v<T, BubbleState::Live>) {
                return QStringLiteral("live");
            } else if constexpr (std::is_same_v<T, BubbleState::Final>) {
                return QStringLiteral("final");
            } else if constexpr (std::is_same_v<T, BubbleState::Copied>) {
                return QStringLiteral("copied");
            } else if constexpr (std::is_same_v<T, BubbleState::Inserted>) {
                return QStringLiteral("inserted");
            } else if constexpr (std::is_same_v<T, BubbleState::NoText>) {
                return QStringLiteral("noText");
            } else if constexpr (std::is_same_v<T, BubbleState::Problem>) {
                return QStringLiteral("problem");
            } else {
                // Catches every alternative not named above, so a state added to the variant reads
                // as hidden until it gets its own branch.
                return QStringLiteral("hidden");
            }
        },
        state_.value());
}

QString BubbleStore::committed() const {
    const auto* live = std::get_if<BubbleState::Live>(&state_.value());
    return live != nullptr ? fromStd(live->committed) : QString();
}

QString BubbleStore::tentative() const {
    const auto* live = std::get_if<BubbleState::Live>(&state_.value());
    return live != nullptr ? fromStd(live->tentative) : QString();
}

LiveBodyText BubbleStore::liveText() const {
    const auto* live = std::get_if<BubbleState::Live>(&state_.value());
    return live != nullptr ? LiveBodyText{fromStd(live->committed), fromStd(live->tentative)} : LiveBodyText{};
}

bool BubbleStore::hasLiveText() const {
    const auto* live = std::get_if<BubbleState::Live>(&state_.value());
    // Tests the stored strings directly, which avoids converting both to QString just to see
    // whether they are empty. A live state with only a status counts as having no text.
    return live != nullptr && (!live->committed.empty() || !live->tentative.empty());
}

QString BubbleStore::status() const {
    if (const auto* live = std::get_if<BubbleState::Live>(&state_.value())) {
        return fromStd(live->status);
    }
    if (const auto* inserted = std::get_if<BubbleState::Inserted>(&state_.value())) {
        return fromStd(inserted->status);
    }
    // The states other than live and inserted give an empty status, so the view can bind to it
    // whatever is shown.
    return {};
}

QString BubbleStore::text() const {
    if (const auto* shown = std::get_if<BubbleState::Final>(&state_.value())) {
        return fromStd(shown->text);
    }
    if (const auto* shown = std::get_if<BubbleState::Copied>(&state_.value())) {
        return fromStd(shown->text);
    }
    if (const auto* shown = std::get_if<BubbleState::Inserted>(&state_.value())) {
        return fromStd(shown->text);
    }
    return {};
}

QVariantList BubbleStore::finalRuns() const {
    QVariantList runs;
    for (const UncertainSegment& segment : finalSegments()) {
        // The keys "text" and "uncertain" are what QML reads from each entry, so renaming one here
        // means renaming it in the view as well.
        runs.append(QVariantMap{{QStringLiteral("text"), fromStd(segment.text)},
                                {QStringLiteral("uncertain"), segment.uncertain}});
    }
    return runs;
}

QString BubbleStore::presentationTitle() const {
    const auto shown = presentation();
    // Empty both when there is no card and when the card has no title; hasPresentation tells the
    // two apart.
    return shown && shown->title ? fromStd(*shown->title) : QString();
}

QString BubbleStore::presentationBody() const {
    const auto shown = presentation();
    return shown ? fromStd(shown->body) : QString();
}

QVariantList BubbleStore::presentationButtons() const {
    QVariantList buttons;
    const auto shown = presentation();
    if (!shown) {
        return buttons;
    }
    // May hold no value; the comparison below is then false for every button, and none is marked
    // destructive.
    const std::optional<BubbleButton> destructive = shown->destructiveButton();
    for (std::size_t i = 0; i < shown->buttons.size(); ++i) {
        const BubbleButton button = shown->buttons[i];
        // Only a leading retry is drawn filled: the card's safe way forward, never a discard.
        const bool primary = i == 0 && (button == BubbleButton::retry || button == BubbleButton::retryNow);
        // The integer is the button's identity for the view, which hands it back to clickButton().
        buttons.append(QVariantMap{{QStringLiteral("button"), static_cast<int>(button)},
                                   {QStringLiteral("label"), fromStd(BubbleButtons::label(button))},
                                   {QStringLiteral("primary"), primary},
                                   {QStringLiteral("destructive"), destructive == button}});
    }
    return buttons;
}

void BubbleStore::clickButton(int button) {
    // The number comes from QML, so it is checked before the cast, and one outside the range is
    // ignored. The check relies on retry being the lowest enumerator and cancel the highest; a
    // button added outside those two would have its clicks dropped.
    if (button < static_cast<int>(BubbleButton::retry) || button > static_cast<int>(BubbleButton::cancel)) {
        return;
    }
    send(BubbleInput::button(static_cast<BubbleButton>(button)));
}

}  // namespace veska
