import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The editing command, bound to the model's command both ways. It grows with
// its text from 76 to 130 high and then scrolls. The hint lies over it only
// while the command is exactly empty: blanks hide it.
Rectangle {
    id: frame
    objectName: "commandFrame"
    readonly property string placeholder: "พิมพ์คำสั่งแก้ เช่น ใส่หัวข้อเปิดเรื่อง แล้วตัดช่วงที่พูดซ้ำออก"
    property alias editor: editor

    Layout.fillWidth: true
    implicitHeight: scroller.height + 16
    radius: 10
    color: QL.base
    border.color: editor.activeFocus ? QL.accentInk : QL.strokeHi
    border.width: editor.activeFocus ? 2 : 1

    ScrollView {
        id: scroller
        x: 8
        y: 8
        width: frame.width - 16
        height: Math.min(130, Math.max(76, editor.implicitHeight))
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: editor
            objectName: "commandEditor"
            // The text sits where the hint does, 13 and 16 in from the frame.
            leftPadding: 5
            rightPadding: 5
            topPadding: 8
            bottomPadding: 8
            text: App.s.command
            // Typing keeps the binding; writing back the same text is a no-op
            // on both sides, so there is no loop.
            onTextChanged: if (text !== App.s.command) App.s.command = text
            font: QL.font(14)
            color: QL.text
            wrapMode: TextArea.Wrap
            selectByMouse: true
            persistentSelection: true
            selectionColor: QL.alpha(QL.accent, 0.6)
            selectedTextColor: "white"
            background: null
            Accessible.name: frame.placeholder
        }
    }

    Txt {
        objectName: "commandPlaceholder"
        visible: App.s.command === ""
        text: frame.placeholder
        size: 14
        color: QL.text3
        leftPadding: 13
        rightPadding: 13
        topPadding: 16
        bottomPadding: 16
        width: frame.width
        wrapMode: Text.Wrap
        // Only a hint: the screen reader has it as the editor's name.
        Accessible.ignored: true
    }
}
