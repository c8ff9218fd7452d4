import QtQuick
import QtQuick.Controls.Basic

// The filled accent button.
Button {
    id: control
    implicitHeight: 32
    implicitWidth: contentItem.implicitWidth + 32
    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    contentItem: Text {
        text: control.text
        font: QL.font(13, "semibold")
        color: "white"
        opacity: control.enabled ? 1 : 0.55
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 10
        color: QL.accent
        opacity: !control.enabled ? 0.4 : control.down ? 0.8 : 1
        border.width: control.visualFocus ? 2 : 0
        border.color: QL.accentInk
    }
}
