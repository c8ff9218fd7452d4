import QtQuick
import QtQuick.Controls.Basic

// The quiet button; danger gives its label the destructive colour.
Button {
    id: control
    property bool danger: false
    implicitHeight: 28
    implicitWidth: contentItem.implicitWidth + 24
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    contentItem: Text {
        text: control.text
        font: QL.font(12.5, "medium")
        color: control.danger ? QL.danger : QL.text
        opacity: control.enabled ? 1 : 0.4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 8
        color: control.down ? QL.strokeHi : QL.raisedHi
        border.width: control.visualFocus ? 2 : 0
        border.color: QL.accentInk
    }
}
