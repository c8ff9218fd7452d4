import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// Who does the AI thinking: two segments bound to useComputer. Written only
// on a click, so showing it never changes the model.
RowLayout {
    id: picker
    spacing: 0
    Layout.maximumWidth: 320
    readonly property var choices: [
        { label: "แผนรายเดือนบนคอม", value: true },
        { label: "คีย์ API ในมือถือ", value: false }
    ]
    Repeater {
        model: picker.choices
        AbstractButton {
            id: segment
            required property var modelData
            required property int index
            objectName: "aiSource-" + (modelData.value ? "computer" : "phone")
            readonly property bool on: App.s.useComputer === modelData.value
            text: modelData.label
            checkable: false
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.checkable: true
            Accessible.checked: on
            Layout.fillWidth: true
            implicitHeight: 26
            leftPadding: 10
            rightPadding: 10
            onClicked: App.s.useComputer = modelData.value
            contentItem: Text {
                text: segment.text
                font: QL.font(12, segment.on ? "semibold" : "medium")
                color: segment.on ? "white" : QL.text2
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            background: Rectangle {
                color: segment.on ? QL.tint : QL.raised
                radius: 7
                border.width: segment.visualFocus ? 2 : 0
                border.color: QL.accentInk
            }
        }
    }
}
