import QtQuick
import QtQuick.Controls.Basic

// A toggle chip: filled with the accent colour when on.
AbstractButton {
    id: chip
    property bool on: false
    checkable: false
    checked: on
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: on
    implicitHeight: 26
    implicitWidth: label.implicitWidth + 22
    leftPadding: 11
    rightPadding: 11
    focusPolicy: Qt.StrongFocus
    contentItem: Text {
        id: label
        text: chip.text
        font: QL.font(12, chip.on ? "semibold" : "medium")
        color: chip.on ? "white" : QL.text2
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: height / 2
        color: chip.on ? QL.accent : QL.raised
        border.width: chip.visualFocus ? 2 : 0
        border.color: QL.accentInk
    }
}
