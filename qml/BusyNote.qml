import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// While an action runs: a small spinner and what the model says it does.
RowLayout {
    objectName: "busyNote"
    visible: App.s.busy !== undefined
    spacing: 6
    BusyIndicator {
        running: parent.visible
        implicitWidth: 16
        implicitHeight: 16
        Accessible.ignored: true
    }
    Txt {
        text: App.s.busy !== undefined ? App.s.busy : ""
        size: 12.5
        color: QL.text2
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
}
