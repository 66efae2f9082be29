#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace veska::testkit {

// A target application started by a test: one of the field helpers (a GTK 3 window through python3-gi, or the
// Qt Widgets helper), which prints "ready <pid>" once its field has the focus and answers "text" with the
// field's content as a JSON string. Stopped when the object goes.
class FieldsApp {
public:
    enum class Toolkit { gtk, qt };

    FieldsApp(Toolkit toolkit, const std::string& field, const std::string& initialText = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList arguments{QString::fromStdString(field), QString::fromStdString(initialText)};
        if (toolkit == Toolkit::gtk) {
            process_.start("/usr/bin/python3",
                           QStringList{QString(VESKA_SOURCE_DIR) + "/tests/VeskaLinux/helpers/gtk_fields.py"} +
                               arguments);
        } else {
            process_.start(VESKA_QT_FIELDS_HELPER, arguments);
        }
    }
    ~FieldsApp() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    FieldsApp(const FieldsApp&) = delete;
    FieldsApp& operator=(const FieldsApp&) = delete;

    // Waits for "ready <pid>"; the helper's process id, none when it did not get ready in time.
    std::optional<std::int32_t> waitReady(int timeoutMs = 20000) {
        const auto line = readLine(timeoutMs);
        if (!line || line->rfind("ready ", 0) != 0) {
            return std::nullopt;
        }
        pid_ = std::stoi(line->substr(6));
        return pid_;
    }

    // The field's content as the application itself sees it.
    std::optional<std::string> text() {
        process_.write("text\n");
        process_.waitForBytesWritten(2000);
        const auto line = readLine(5000);
        if (!line) {
            return std::nullopt;
        }
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + *line + "]"));
        if (!document.isArray() || document.array().size() != 1 || !document.array().at(0).isString()) {
            return std::nullopt;
        }
        return document.array().at(0).toString().toStdString();
    }

    std::optional<std::int32_t> pid() const { return pid_; }

private:
    std::optional<std::string> readLine(int timeoutMs) {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(timeoutMs)) {
                return std::nullopt;
            }
        }
        QByteArray line = process_.readLine();
        if (line.endsWith('\n')) {
            line.chop(1);
        }
        return line.toStdString();
    }

    QProcess process_;
    std::optional<std::int32_t> pid_;
};

}  // namespace veska::testing
