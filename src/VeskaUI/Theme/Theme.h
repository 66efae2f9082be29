/*
 * Gives QML one object from which to read the look and the wording of the interface. Colours are
 * properties, so views can bind to them directly; fonts and texts need an argument or are built on
 * request, so they are invokable methods. The object holds no state of its own.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace veska {

// The palette and the typefaces as the QML views see them (the singleton "Theme"). Constants only; GUI thread.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor ground READ ground CONSTANT)
    Q_PROPERTY(QColor paper READ paper CONSTANT)
    Q_PROPERTY(QColor sand READ sand CONSTANT)
    Q_PROPERTY(QColor sand2 READ sand2 CONSTANT)
    Q_PROPERTY(QColor rule READ rule CONSTANT)
    Q_PROPERTY(QColor rule2 READ rule2 CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor vermilion READ vermilion CONSTANT)
    Q_PROPERTY(QColor greyMark READ greyMark CONSTANT)
    Q_PROPERTY(QColor unsure READ unsure CONSTANT)
    Q_PROPERTY(QColor textBody READ textBody CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor textTentative READ textTentative CONSTANT)
    Q_PROPERTY(QColor textAccent READ textAccent CONSTANT)
    Q_PROPERTY(QColor bubbleSurface READ bubbleSurface CONSTANT)
    Q_PROPERTY(QColor copiedLabel READ copiedLabel CONSTANT)

public:
    using QObject::QObject;

    // These getters back the CONSTANT properties above. Such a property has no change signal, so
    // bindings are not evaluated again; a getter must therefore return the same colour for the
    // object's whole life.
    QColor ground() const;
    QColor paper() const;
    QColor sand() const;
    QColor sand2() const;
    QColor rule() const;
    QColor rule2() const;
    QColor ink() const;
    QColor vermilion() const;
    QColor greyMark() const;
    QColor unsure() const;
    QColor textBody() const;
    QColor textMuted() const;
    QColor textTentative() const;
    QColor textAccent() const;
    QColor bubbleSurface() const;
    QColor copiedLabel() const;

    // Sizes are doubles so that fractional ones such as 11.5 get through from QML unrounded.
    Q_INVOKABLE QFont font(const QString& postScriptName, double size) const;
    Q_INVOKABLE QFont serif(double size) const;
    Q_INVOKABLE QFont serifSemibold(double size) const;
    Q_INVOKABLE QFont mono(double size) const;
    // Returns the interface text for a case name, or an empty string when the name is unknown. The
    // name is only checked at run time, so renaming a case means searching the QML for it as well.
    Q_INVOKABLE QString uiText(const QString& caseName) const;

    // The chrome of menus and windows: the desktop's interface font at 13 (regular and medium) and 11.5.
    Q_INVOKABLE QFont chromeLabel() const;
    // Has the same size as chromeLabel() and differs only in weight.
    Q_INVOKABLE QFont chromeLabelStrong() const;
    Q_INVOKABLE QFont chromeHelp() const;
};

}  // namespace veska
