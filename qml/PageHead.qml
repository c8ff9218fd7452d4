import QtQuick
import QtQuick.Layouts

// A page's title and subtitle on one baseline, the status pill at the end.
RowLayout {
    property string title
    property string subtitle
    Layout.fillWidth: true
    spacing: 12
    Txt {
        objectName: "pageTitle"
        text: parent.title
        size: 22
        weight: "bold"
        Layout.alignment: Qt.AlignBaseline
    }
    Txt {
        objectName: "pageSubtitle"
        text: parent.subtitle
        size: 12.5
        color: QL.text2
        elide: Text.ElideRight
        maximumLineCount: 1
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignBaseline
    }
    StatusPill { Layout.alignment: Qt.AlignVCenter }
}
