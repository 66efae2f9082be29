// A Qt Widgets window with a line edit, a password line edit and a text edit, for the accessibility tests.
//
// Usage: veska-qt-fields line|password|edit [initial text]
// Focuses the named field (with the initial text and the caret at its end), prints "ready <pid>" once the window
// is active and the field has the focus, then answers each line "text" on standard input with the field's text
// as one JSON string. Needs QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 to appear on the accessibility bus.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QString which = QString::fromLocal8Bit(argv[1]);
    const QString initial = argc > 2 ? QString::fromUtf8(argv[2]) : QString();

    QWidget window;
    window.setWindowTitle("veska-qt-fields");
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(&window);
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    auto* edit = new QTextEdit(&window);
    layout->addWidget(line);
    layout->addWidget(password);
    layout->addWidget(edit);

    QWidget* target = which == "password" ? static_cast<QWidget*>(password)
                      : which == "edit"   ? static_cast<QWidget*>(edit)
                                          : static_cast<QWidget*>(line);
    const auto textOf = [&]() -> QString {
        if (target == edit) {
            return edit->toPlainText();
        }
        return static_cast<QLineEdit*>(target)->text();
    };
    if (target == edit) {
        edit->setPlainText(initial);
        edit->moveCursor(QTextCursor::End);
    } else {
        static_cast<QLineEdit*>(target)->setText(initial);
    }

    window.show();
    window.activateWindow();
    target->setFocus();

    bool announced = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!announced && window.isActiveWindow() && target->hasFocus()) {
            announced = true;
            poll.stop();
            std::cout << "ready " << getpid() << std::endl;
        } else if (!window.isActiveWindow()) {
            window.activateWindow();
            target->setFocus();
        }
    });
    poll.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command)) {
            QApplication::quit();
            return;
        }
        if (command == "text") {
            const QByteArray json = QJsonDocument(QJsonArray{textOf()}).toJson(QJsonDocument::Compact);
            // The array's only element, as a JSON string.
            std::cout << json.mid(1, json.size() - 2).toStdString() << std::endl;
        }
    });
    return QApplication::exec();
}
