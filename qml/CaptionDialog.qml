import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls
import QtQuick.Layouts
import Quillora.Link

// The phone's question when captions are not bound to their clips. Shown
// while the question is set; Escape or a click outside sends nothing.
Popup {
    id: dialog
    readonly property var question: App.s.captionQuestion
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 40 : 460)
    modal: true
    focus: true
    onQuestionChanged: question !== undefined ? open() : close()
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    // Dismissed by the platform: the question goes, nothing is sent.
    onClosed: if (App.s.captionQuestion !== undefined) App.answerCaption("")

    background: Rectangle {
        radius: 14
        color: QL.raised
        border.color: QL.strokeHi
        border.width: 1
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    contentItem: ColumnLayout {
        spacing: 12
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        Txt {
            id: title
            objectName: "captionTitle"
            text: "ซับไม่ได้ผูกกับคลิป (โซ่ซับปิดอยู่)"
            size: 15
            weight: "semibold"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Txt {
            objectName: "captionText"
            text: dialog.question ? dialog.question.text : ""
            size: 13
            color: QL.text2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        QLPrimary {
            objectName: "captionFollow"
            text: "เลื่อนซับตาม และผูกซับกับคลิป (แนะนำ)"
            Layout.fillWidth: true
            onClicked: App.answerCaption("follow")
        }
        QLQuiet {
            objectName: "captionStay"
            text: "ไม่เลื่อนซับ"
            Layout.fillWidth: true
            onClicked: App.answerCaption("stay")
        }
        QLQuiet {
            objectName: "captionCancel"
            text: "ยกเลิก"
            Layout.fillWidth: true
            onClicked: App.answerCaption("")
        }
    }
}
