import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The picked project, with the way back to the projects page.
RowLayout {
    Layout.fillWidth: true
    spacing: 8
    Symbol { name: "film"; color: QL.accentInk; size: 13 }
    Txt {
        objectName: "pickedText"
        text: App.pickedText
        size: 12.5
        weight: "medium"
        wrapMode: Text.Wrap
        // As wide as the name, wrapping when the row has less room.
        Layout.fillWidth: true
        Layout.maximumWidth: Math.ceil(implicitWidth)
    }
    QLQuiet {
        objectName: "changePicked"
        text: "เปลี่ยน"
        onClicked: App.select("projects")
    }
    Item { Layout.fillWidth: true }
}
