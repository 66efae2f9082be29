#pragma once

#include <QMetaType>
#include <QString>

namespace veska {

// The live text as one value, handed by QML from the store to the BodyText item as it is: read as plain strings,
// a long transcript would be copied into the script engine's heap on every update, and its collector would run
// the more often the longer the take. Plain value.
struct LiveBodyText {
    QString committed;
    QString tentative;

    friend bool operator==(const LiveBodyText&, const LiveBodyText&) = default;
};

}  // namespace veska

Q_DECLARE_METATYPE(veska::LiveBodyText)
