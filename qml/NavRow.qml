import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// One sidebar row: selecting it writes its page into the page setting.
AbstractButton {
    id: nav
    property string page
    property string symbol
    property string badge: ""
    // A dot colour, or undefined for no dot.
    property var dot: undefined
    readonly property bool selected: App.page === page

    objectName: "nav-" + page
    Layout.fillWidth: true
    implicitHeight: 34
    leftPadding: 10
    rightPadding: 10
    focusPolicy: Qt.StrongFocus
    Accessible.description: badge
    onClicked: App.select(page)

    contentItem: RowLayout {
        spacing: 10
        Symbol {
            name: nav.symbol
            size: 14
            color: nav.selected ? QL.accentInk : QL.text2
            Layout.preferredWidth: 22
        }
        Text {
            text: nav.text
            font: QL.font(13.5, nav.selected ? "semibold" : "medium")
            color: nav.selected ? QL.text : QL.text2
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
        Text {
            objectName: "badge"
            visible: nav.badge !== ""
            text: nav.badge
            font: QL.font(11, "medium")
            color: QL.text3
            textFormat: Text.PlainText
        }
        Rectangle {
            objectName: "dot"
            visible: nav.dot !== undefined
            width: 7; height: 7; radius: 3.5
            color: nav.dot !== undefined ? nav.dot : "transparent"
        }
    }
    background: Rectangle {
        radius: 9
        color: nav.selected ? QL.alpha(QL.accent, 0.22) : "transparent"
        border.width: nav.visualFocus ? 2 : 0
        border.color: QL.accentInk
    }
}
