import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The connection pill of the page headers; its baseline is its text's.
Rectangle {
    implicitHeight: 26
    baselineOffset: row.y + label.y + label.baselineOffset
    implicitWidth: row.implicitWidth + 20
    radius: 13
    color: QL.raised
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            objectName: "statusDot"
            width: 7; height: 7; radius: 3.5
            color: App.linked ? QL.ok : QL.warn
        }
        Txt {
            id: label
            objectName: "statusText"
            text: App.statusText
            size: 12
            weight: "medium"
            color: QL.text2
        }
    }
}
