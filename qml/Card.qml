import QtQuick
import QtQuick.Layouts

// The common card of the pages: a header row (symbol, title, optional tag
// and done mark) above the content, which goes in as children.
Rectangle {
    id: card
    property string symbol
    property string title
    property string tag: ""
    // undefined: no mark; true or false: the done or the dashed mark.
    property var done: undefined
    default property alias content: column.data
    property alias spacing: column.spacing

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    implicitWidth: column.implicitWidth + 32
    radius: 14
    color: QL.surface
    border.color: QL.alpha(QL.strokeHi, 0.7)
    border.width: 1

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Symbol {
                name: card.symbol
                size: 14
                color: QL.accentInk
                Layout.preferredWidth: 20
            }
            Txt {
                text: card.title
                size: 15
                weight: "semibold"
            }
            Txt {
                visible: card.tag !== ""
                text: card.tag
                size: 10
                weight: "semibold"
                color: QL.text2
                leftPadding: 6
                rightPadding: 6
                topPadding: 2
                bottomPadding: 2
                background: Rectangle { radius: height / 2; color: QL.raisedHi }
            }
            Item { Layout.fillWidth: true }
            Symbol {
                objectName: "doneMark"
                visible: card.done !== undefined
                name: card.done === true ? "checkmark.circle.fill" : "circle.dashed"
                color: card.done === true ? QL.ok : QL.text3
                size: 14
            }
        }
    }
}
