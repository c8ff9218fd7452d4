import QtQuick

// A short text on a dark capsule, over a poster.
Txt {
    size: 10.5
    weight: "semibold"
    maximumLineCount: 1
    elide: Text.ElideRight
    leftPadding: 7
    rightPadding: 7
    topPadding: 3
    bottomPadding: 3
    background: Rectangle { radius: height / 2; color: Qt.rgba(0, 0, 0, 0.62) }
}
