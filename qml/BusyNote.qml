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
        objectName: "busySpinner"
        running: parent.visible
        implicitWidth: 16
        implicitHeight: 16
        // The style's own inset would leave a dot of 4, drawn in the
        // palette's dark shade, which the window sets to its background.
        padding: 0
        palette.dark: QL.text2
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
