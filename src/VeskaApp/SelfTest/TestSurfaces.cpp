/*
 * Carries out the test driver's requests on the running application. Many calls pass straight to
 * what Program lends; the rest render views, show a caption, read the focused field or deal with
 * the clipboard, timers and process. An off-screen picture takes two calls: presentOffscreen
 * builds a panel with its own models over the shared store, and finishOffscreen writes the file
 * and takes everything down. Panel and models stay in members between the two, so the event loop
 * can run and the view can settle before the picture.
 */
#include "VeskaApp/SelfTest/TestSurfaces.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "VeskaApp/Coordinator/AppModel.h"
#include "VeskaApp/Storage/DataExport.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaInput/Platform/AccessibilityLayer.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Bubble/BubblePanelController.h"
#include "VeskaUI/MicPanel/MicPanelController.h"
#include "VeskaUI/Panel/FloatingPanel.h"
#include "VeskaUI/Panel/Snapshot.h"
#include "VeskaUI/Popover/LogListModel.h"
#include "VeskaUI/Popover/PopoverModel.h"
#include "VeskaUI/Runtime/QtMainLoop.h"
#include "VeskaUI/Settings/SettingsModel.h"

namespace veska {

namespace testsurfaces_detail {

// Off every screen: pictures of views are taken without the user seeing them.
constexpr int offscreenCoordinate = -20000;

// The caption of a recorded run: one line of monospace text on paper inside a thin rule.
constexpr const char* captionQml = R"(
import QtQuick
import Veska.Ui
Rectangle {
    required property string caption
    width: label.implicitWidth + 24
    height: label.implicitHeight + 12
    radius: 4
    color: Theme.paper
    border.color: Theme.rule2
    border.width: 1
    Text {
        id: label
        x: 12
        y: 6
        text: caption
        textFormat: Text.PlainText
        font: Theme.mono(13)
        color: Theme.textBody
    }
}
)";

}  // namespace testsurfaces_detail

TestSurfaces::TestSurfaces(Program program) : program_(std::move(program)) {}

TestSurfaces::~TestSurfaces() = default;

AppStore& TestSurfaces::store() { return program_.store; }

BubbleStore& TestSurfaces::bubble() { return program_.model.bubble(); }

// The model has a single handler slot, so a new observer replaces the earlier one and an empty
// function clears it.
void TestSurfaces::setTakeObserver(std::function<void(const TakeStateChange&)> observer) {
    program_.model.onTakeChange = std::move(observer);
}

void TestSurfaces::log(const std::string& line) { program_.log(line); }

void TestSurfaces::micClicked() { program_.micClicked(); }

void TestSurfaces::focusLog(const std::string& label) { program_.focusLog(label); }

void TestSurfaces::refreshPermissions() { program_.refreshPermissions(); }

// The shell's own windows, so the run shows what a user opens (made once, then reused).
void TestSurfaces::showLog() { program_.showLog(); }

void TestSurfaces::showSettings() { program_.showSettings(); }

void TestSurfaces::exportData(const std::filesystem::path& folder,
                              std::function<void(std::optional<std::filesystem::path>)> done) {
    DataExport* exporter = program_.dataExport;
    if (exporter == nullptr) {
        done(std::nullopt);
        return;
    }
    exporter->exportData(folder, std::move(done));
}

void TestSurfaces::writeMicPicture(const std::filesystem::path& file) {
    // A program without a microphone panel gets no picture, and the run goes on.
    if (MicPanelController* mic = program_.micPanel) {
        (void)writeSnapshot(mic->panel(), file);
    }
}

bool TestSurfaces::bubbleVisible() { return program_.bubblePanel.panel().isVisible(); }

void TestSurfaces::writeBubblePicture(const std::filesystem::path& file) {
    (void)writeSnapshot(program_.bubblePanel.panel(), file);
}

// Builds the panel in a fixed order: initial properties before setSource, since they apply only
// while the root object is created, then the size, which needs the loaded root, and last the
// position and the showing.
void TestSurfaces::presentOffscreen(View view) {
    offscreen_ = std::make_unique<FloatingPanel>(program_.windowSystem, &program_.engine);
    // Window managers pull managed windows back until a corner shows; this one stays where it is put.
    offscreen_->setFlags(offscreen_->flags() | Qt::BypassWindowManagerHint);
    switch (view) {
        case View::popover: {
            auto model = std::make_unique<PopoverModel>(store());
            auto log = std::make_unique<LogListModel>(store());
            // The view receives plain pointers and does not own the models. Moving the unique_ptrs
            // into the members below leaves the objects at the same addresses, so these pointers
            // stay good until finishOffscreen.
            offscreen_->setInitialProperties(
                {{QStringLiteral("popover"), QVariant::fromValue(static_cast<QObject*>(model.get()))},
                 {QStringLiteral("log"), QVariant::fromValue(static_cast<QObject*>(log.get()))},
                 {QStringLiteral("bubble"), QVariant::fromValue(static_cast<QObject*>(&bubble()))}});
            offscreenModel_ = std::move(model);
            offscreenLog_ = std::move(log);
            offscreen_->setSource(QUrl(QStringLiteral("qrc:/veska/qml/PopoverView.qml")));
            break;
        }
        case View::settings: {
            auto model = std::make_unique<SettingsModel>(store());
            offscreen_->setInitialProperties(
                {{QStringLiteral("settings"), QVariant::fromValue(static_cast<QObject*>(model.get()))},
                 {QStringLiteral("scrolls"), false}});
            offscreenModel_ = std::move(model);
            offscreen_->setSource(QUrl(QStringLiteral("qrc:/veska/qml/SettingsView.qml")));
            break;
        }
        case View::log: {
            auto log = std::make_unique<LogListModel>(store());
            // The log has no fitting size of its own here: the root follows the view, and the
            // resize below gives it 520 by 420. That is why the fitting step after the switch
            // leaves this view out.
            offscreen_->setResizeMode(QQuickView::SizeRootObjectToView);
            offscreen_->setInitialProperties(
                {{QStringLiteral("log"), QVariant::fromValue(static_cast<QObject*>(log.get()))}});
            offscreenLog_ = std::move(log);
            offscreen_->setSource(QUrl(QStringLiteral("qrc:/veska/qml/DictationLogView.qml")));
            offscreen_->resize(520, 420);
            break;
        }
    }
    // The root is null when the QML could not be loaded, and the panel then keeps its size.
    // Otherwise fractions round up so that no edge is cut: a root 319.2 wide gets 320. The larger
    // of height and implicitHeight is used, so content taller than its root's set height still
    // fits.
    if (QQuickItem* root = offscreen_->rootObject(); root && view != View::log) {
        // The fitting size: what the content asks for.
        offscreen_->resize(static_cast<int>(std::ceil(root->width())),
                           static_cast<int>(std::ceil(std::max(root->height(), root->implicitHeight()))));
    }
    offscreen_->setPosition(testsurfaces_detail::offscreenCoordinate, testsurfaces_detail::offscreenCoordinate);
    offscreen_->showWithoutFocus();
}

void TestSurfaces::finishOffscreen(const std::optional<std::filesystem::path>& file) {
    // With nothing presented there is nothing to write or take down, so a repeated call does
    // nothing.
    if (!offscreen_) {
        return;
    }
    // The picture is written while the panel is still shown and its models are alive; everything
    // after this line dismantles them.
    if (file) {
        (void)writeSnapshot(*offscreen_, *file);
    }
    offscreen_->hide();
    // The view goes before the models it reads.
    offscreen_->setSource(QUrl());
    offscreen_.reset();
    offscreenModel_.reset();
    offscreenLog_.reset();
}

// Builds the caption from the QML text above, sizes a panel to it and keeps that panel in
// caption_, so it stays up after this call. A later caption replaces the panel.
void TestSurfaces::showCaption(const std::string& text) {
    QQmlEngine& engine = program_.engine;
    auto panel = std::make_unique<FloatingPanel>(program_.windowSystem, &engine);
    // The view keeps the component; the panel owns both.
    auto* component = new QQmlComponent(&engine, panel.get());
    // The text is compiled from memory; the URL names no file to load but serves as the base for
    // relative references and as the name in error messages.
    component->setData(testsurfaces_detail::captionQml, QUrl(QStringLiteral("qrc:/veska/test/Caption.qml")));
    QObject* object =
        component->createWithInitialProperties({{QStringLiteral("caption"), QString::fromStdString(text)}});
    auto* item = qobject_cast<QQuickItem*>(object);
    // Reached when the component did not compile or its root is not a QQuickItem. Deleting a null
    // object is harmless, and the component goes with the panel on return, so its error text is
    // read first.
    if (item == nullptr) {
        program_.log("caption unavailable: " + component->errorString().toStdString());
        delete object;
        return;
    }
    panel->setContent(QUrl(), component, item);
    const QSize size(static_cast<int>(std::ceil(item->width())), static_cast<int>(std::ceil(item->height())));
    panel->resize(size);
    // 16 points right of and above the lower-left corner of the main screen's free area.
    QPoint origin(16, 16);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::bottom() is the last row inside the area, hence the + 1. With an area of rows 0
        // to 1039 and a caption 28 high, y is 1039 + 1 - 16 - 28 = 996; the caption covers rows
        // 996 to 1023 and leaves 16 free below.
        origin = QPoint(area.left() + 16, area.bottom() + 1 - 16 - size.height());
    }
    panel->setPosition(origin);
    panel->showWithoutFocus();
    caption_ = std::move(panel);
}

// Asks for the focused element, then probes its text, as a task on the GUI loop's executor. The
// layer's pointer and the callback are copied into the coroutine's frame, so they survive each
// suspension after this function has returned.
void TestSurfaces::focusedFieldLength(std::function<void(std::optional<std::int64_t>)> done) {
    // A coroutine function with by-value parameters: no closure lives inside a co_await.
    struct Reader {
        static Awaitable<void> read(AccessibilityLayer* accessibility,
                                    std::function<void(std::optional<std::int64_t>)> done) {
            // A layer that fails reads as no field, so the driver still reaches its verdict.
            std::optional<std::int64_t> length;
            try {
                const std::optional<AccessibleElementRef> element = co_await accessibility->focusedElement();
                if (element) {
                    const AXTextProbe probe = co_await accessibility->probe(*element);
                    length = probe.count;
                }
            } catch (const std::exception&) {
                length.reset();
            }
            // Called outside the try block, so an exception thrown by the callback is not mistaken
            // for a failed read.
            done(length);
        }
    };
    Task::spawn(program_.mainLoop.executor(), Reader::read(&program_.accessibility, std::move(done)));
}

void TestSurfaces::clearClipboard() { QGuiApplication::clipboard()->clear(); }

std::optional<std::string> TestSurfaces::clipboardText() {
    const QString text = QGuiApplication::clipboard()->text();
    // A null QString means the clipboard offers no text and is reported as nothing; a text that is
    // empty but not null comes back as an empty string.
    if (text.isNull()) {
        return std::nullopt;
    }
    return text.toStdString();
}

// timers_ is the context object, so steps still pending when it is destroyed never run. Precise
// timers keep the steps near their moments, where a coarse one may be 5 percent off, 250 ms on a 5
// s delay.
void TestSurfaces::after(std::chrono::milliseconds delay, std::function<void()> step) {
    QTimer::singleShot(delay, Qt::PreciseTimer, &timers_, std::move(step));
}

const VeskaClock& TestSurfaces::clock() { return program_.clock; }

std::optional<std::string> TestSurfaces::environment(const std::string& name) {
    // Read afresh on each call and copied at once, because a later change to the environment may
    // invalidate the pointer getenv returns.
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

std::filesystem::path TestSurfaces::temporaryFolder() {
    std::error_code failed;
    // The error_code overload reports failure without throwing, for example when TMPDIR names no
    // directory; /tmp is used then.
    auto folder = std::filesystem::temp_directory_path(failed);
    return failed ? std::filesystem::path("/tmp") : folder;
}

void TestSurfaces::exitProcess(int status) {
    // At once: no static destructors or exit handlers run while the toolkit and the I/O thread are still
    // alive.
    std::fflush(stderr);
    // _exit does not write out stdio buffers, so text still held for a file or pipe would be lost
    // without these flushes.
    std::fflush(stdout);
    ::_exit(status);
}

}  // namespace veska
