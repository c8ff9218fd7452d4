import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// One way of cutting a project; a tap makes it the start mode.
AbstractButton {
    id: card
    property string mode
    property string symbol
    property string title
    property string detail
    readonly property bool selected: App.s.startMode === mode

    objectName: "startCard-" + mode
    text: title
    checkable: false
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.description: detail

    padding: 16
    // The three cards share the row's width, whatever their texts.
    Layout.fillWidth: true
    Layout.preferredWidth: 1
    Layout.alignment: Qt.AlignTop
    implicitHeight: Math.max(156, column.implicitHeight + topPadding + bottomPadding)

    onClicked: App.tapStartCard(mode)

    contentItem: Column {
        id: column
        spacing: 8
        Rectangle {
            width: 42
            height: 42
            radius: 21
            color: card.selected ? QL.accent : QL.raisedHi
            Symbol {
                anchors.centerIn: parent
                name: card.symbol
                size: 17
                color: "white"
            }
        }
        Txt {
            objectName: "startCardTitle"
            width: column.width
            text: card.title
            size: 15.5
            weight: "bold"
            wrapMode: Text.Wrap
        }
        Txt {
            objectName: "startCardDetail"
            width: column.width
            text: card.detail
            size: 12
            color: QL.text2
            wrapMode: Text.Wrap
        }
    }

    background: Rectangle {
        radius: 16
        color: card.selected ? QL.alpha(QL.accent, 0.14) : QL.alpha(QL.raised, 0.55)
        border.color: card.visualFocus ? QL.accentInk : card.selected ? QL.accent : QL.strokeHi
        border.width: card.visualFocus ? 2 : card.selected ? 1.5 : 1
    }
}
