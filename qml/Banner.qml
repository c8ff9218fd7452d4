import QtQuick
import QtQuick.Layouts

// The framed notice row of the pages: a symbol, a text, and what the caller
// adds after the space. The text wraps onto as many lines as it needs unless
// lines caps it.
Rectangle {
    id: banner
    property string symbol
    property color symbolColor: QL.accentInk
    property string text
    // The most lines the text takes; 0: no limit.
    property int lines: 0
    default property alias trailing: row.data
    Layout.fillWidth: true
    implicitHeight: Math.max(row.implicitHeight, label.implicitHeight) + 20
    radius: 12
    color: QL.alpha(QL.accent, 0.1)
    border.color: QL.alpha(QL.accent, 0.35)
    border.width: 1
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10
        Symbol { name: banner.symbol; color: banner.symbolColor; size: 14 }
        Txt {
            id: label
            objectName: "bannerText"
            text: banner.text
            size: 12.5
            weight: "medium"
            wrapMode: Text.Wrap
            maximumLineCount: banner.lines > 0 ? banner.lines : undefined
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
