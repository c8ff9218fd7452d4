import QtQuick
import QtQuick.Layouts

// A page's title and subtitle on the first baseline, the status pill at the
// end on the same baseline. The subtitle wraps unless oneLine holds it to
// one line.
RowLayout {
    property string title
    property string subtitle
    property bool oneLine: false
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
        wrapMode: Text.Wrap
        maximumLineCount: parent.oneLine ? 1 : undefined
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignBaseline
    }
    StatusPill { objectName: "statusPill"; Layout.alignment: Qt.AlignBaseline }
}
