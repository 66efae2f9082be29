// A stand-in for the user's application in the focus tests: one window with a focused line edit. It prints
// "ready" once shown; for each "state" line on standard input it answers
//   focus=<0|1> active=<0|1> text=<the field's text>
// and it ends on "quit" or at the end of its input.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Veska focus probe"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(QStringLiteral("typed by the user"));
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    window.resize(360, 80);
    window.move(40, 40);
    window.show();
    window.activateWindow();
    field->setFocus();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "quit") {
                QApplication::quit();
            } else if (line == "state") {
                const bool active = QApplication::activeWindow() == &window;
                std::printf("focus=%d active=%d text=%s\n", field->hasFocus() ? 1 : 0, active ? 1 : 0,
                            field->text().toUtf8().constData());
                std::fflush(stdout);
            }
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
